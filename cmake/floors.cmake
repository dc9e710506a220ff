# The floors of the code, from the ground up. A floor may include its own
# headers and those of the floors below it, never those of a floor above.
# The build enforces it: the sources of a floor see an include root of their
# own, a folder of links to exactly those headers, so an include that runs
# up a floor does not compile. docs/architecture.md says what each floor
# holds.
#
#   common    platform-free facts and grammars both deliverables share
#   win       the Windows toolkit of both deliverables and the tools
#   zip       our ZIP archives
#   platform  the engine's thin layer over the Windows API
#   system    well-known folders, the user's key
#   model     findings, report, seen sets, the engine state
#   probes    what looks at the machine and records evidence
#   patterns  the record grammar and the sub-pattern kinds
#   db        database format, loaders, scan passes
#   repair    repair, backup, restore
#   api       the exports
set(VYR_FLOORS common win zip platform system model probes patterns db repair api)
set(VYR_FLOOR_FOLDER_common common)
set(VYR_FLOOR_FOLDER_win common/win)
set(VYR_FLOOR_FOLDER_zip engine/repair/zip)
set(VYR_FLOOR_FOLDER_platform engine/platform)
set(VYR_FLOOR_FOLDER_system engine/system)
set(VYR_FLOOR_FOLDER_model engine/model)
set(VYR_FLOOR_FOLDER_probes engine/probes)
set(VYR_FLOOR_FOLDER_patterns engine/patterns)
set(VYR_FLOOR_FOLDER_db engine/db)
set(VYR_FLOOR_FOLDER_repair engine/repair)
set(VYR_FLOOR_FOLDER_api engine/api)

# Links the headers of one folder (not of its subfolders) into `root`.
function(_vyr_link_headers root folder)
  file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.h)
  file(MAKE_DIRECTORY ${root}/${folder})
  foreach(header IN LISTS headers)
    get_filename_component(name ${header} NAME)
    file(CREATE_LINK ${header} ${root}/${folder}/${name} SYMBOLIC)
  endforeach()
endfunction()

# vyr_include_root(NAME FOLDERS...): a folder of links to the public host
# header ("vyr/engine.h") and to the headers of exactly these folders; its
# path is left in VYR_ROOT_<NAME>.
function(vyr_include_root name)
  set(root ${CMAKE_BINARY_DIR}/include_roots/${name})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/vyr)
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/include/vyr/engine.h ${root}/vyr/engine.h SYMBOLIC)
  foreach(folder IN LISTS ARGN)
    _vyr_link_headers(${root} ${folder})
  endforeach()
  set(VYR_ROOT_${name} ${root} PARENT_SCOPE)
endfunction()

# The root of every floor holds its own headers and those of all the floors
# below it.
set(_below)
foreach(floor IN LISTS VYR_FLOORS)
  list(APPEND _below ${VYR_FLOOR_FOLDER_${floor}})
  vyr_include_root(${floor} ${_below})
  set(VYR_FLOOR_ROOT_${floor} ${VYR_ROOT_${floor}})
endforeach()

# vyr_floor(FLOOR TARGET SOURCES... [WINDOWS_SOURCES...] [DEPENDS lib...])
# The library of one floor. WINDOWS_SOURCES build in the cross tree only;
# DEPENDS names the libraries of lower floors (and outside libraries) it uses.
function(vyr_floor floor target)
  cmake_parse_arguments(F "" "" "SOURCES;WINDOWS_SOURCES;DEPENDS" ${ARGN})
  set(sources ${F_SOURCES})
  if(WIN32)
    list(APPEND sources ${F_WINDOWS_SOURCES})
  endif()
  if(NOT sources)
    return()
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${VYR_FLOOR_ROOT_${floor}})
  target_link_libraries(${target} PUBLIC ${F_DEPENDS} vyr_flags)
endfunction()
