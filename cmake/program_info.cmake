# What every program carries besides its code: the version text its
# --version prints (one header, from the project's version), and on Windows
# its icon, application manifest and version resource.
#
# The manifest asks for common controls 6, says the program is DPI aware and
# names its execution level. Any requestedExecutionLevel also ends UAC's
# virtualisation of a 32-bit program's writes to HKLM\Software and the
# Windows folder: without it a removal there could "succeed" into the user's
# VirtualStore while the real object stays.
configure_file(${PROJECT_SOURCE_DIR}/resources/version.h.in
               ${CMAKE_BINARY_DIR}/generated/vyr/version.h @ONLY)
add_library(vyr_version INTERFACE)
target_include_directories(vyr_version INTERFACE ${CMAKE_BINARY_DIR}/generated)

# vyr_program_info(TARGET DESCRIPTION LEVEL): LEVEL is asInvoker,
# highestAvailable or requireAdministrator.
function(vyr_program_info target description level)
  target_link_libraries(${target} PRIVATE vyr_version)
  if(NOT WIN32)
    return()
  endif()
  set(VYR_RC_NAME ${target})
  set(VYR_RC_DESCRIPTION ${description})
  set(VYR_RC_LEVEL ${level})
  set(VYR_RC_ICON ${PROJECT_SOURCE_DIR}/resources/vyr.ico)
  set(VYR_RC_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/resources/program.manifest.in ${VYR_RC_MANIFEST} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/resources/program.rc.in
                 ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  set_property(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc APPEND PROPERTY OBJECT_DEPENDS
               ${VYR_RC_MANIFEST} ${VYR_RC_ICON})
endfunction()
