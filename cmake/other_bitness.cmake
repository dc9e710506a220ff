# Programs of the other bitness, built inside a Windows tree: the 32-bit tree
# needs procs64.exe beside Engine.dll, and each tree's tests need a process of
# the other bitness. One compile-and-link command per program, with the other
# MinGW-w64 toolchain and the flags of vyr_flags; nothing of the tree's own
# libraries goes in, so such a program compiles its few sources itself.

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(VYR_OTHER_MINGW_PREFIX i686-w64-mingw32)
  set(VYR_OTHER_BITS 32)
else()
  set(VYR_OTHER_MINGW_PREFIX x86_64-w64-mingw32)
  set(VYR_OTHER_BITS 64)
endif()
find_program(VYR_OTHER_CC ${VYR_OTHER_MINGW_PREFIX}-gcc-posix REQUIRED)
find_program(VYR_OTHER_CXX ${VYR_OTHER_MINGW_PREFIX}-g++-posix REQUIRED)

# vyr_other_bitness_binary(TARGET OUTPUT <file name> [SHARED]
#                          [INCLUDE_ROOT <dir>] SOURCES <files relative to the
#                          source root>... [LIBS <lib>...])
# Builds ${CMAKE_BINARY_DIR}/bin/<file name> and a target TARGET for it. C++
# when any source ends in .cpp. It is rebuilt when a source or a header of
# the sources' folders changes.
function(vyr_other_bitness_binary target)
  cmake_parse_arguments(B "SHARED" "OUTPUT;INCLUDE_ROOT" "SOURCES;LIBS" ${ARGN})
  set(output ${CMAKE_BINARY_DIR}/bin/${B_OUTPUT})
  set(compiler ${VYR_OTHER_CC})
  set(flags -O2 -Wall -Wextra)
  if(VYR_WERROR)
    list(APPEND flags -Werror)
  endif()
  list(APPEND flags -DWIN32_LEAN_AND_MEAN -DNOMINMAX -D_WIN32_WINNT=0x0501
       -DVYR_SCRAMBLE_KEY=${VYR_SCRAMBLE_KEY} -static -static-libgcc)
  set(sources)
  set(depends)
  foreach(source IN LISTS B_SOURCES)
    if(source MATCHES "\\.cpp$")
      set(compiler ${VYR_OTHER_CXX})
    endif()
    list(APPEND sources ${PROJECT_SOURCE_DIR}/${source})
    get_filename_component(folder ${PROJECT_SOURCE_DIR}/${source} DIRECTORY)
    file(GLOB headers CONFIGURE_DEPENDS ${folder}/*.h)
    list(APPEND depends ${PROJECT_SOURCE_DIR}/${source} ${headers})
  endforeach()
  if(compiler STREQUAL VYR_OTHER_CXX)
    list(APPEND flags -std=c++20 -Wno-restrict -static-libstdc++)
  endif()
  if(B_INCLUDE_ROOT)
    list(APPEND flags -I${B_INCLUDE_ROOT})
  endif()
  if(B_SHARED)
    list(APPEND flags -shared)
  endif()
  set(libs)
  foreach(lib IN LISTS B_LIBS)
    list(APPEND libs -l${lib})
  endforeach()
  list(REMOVE_DUPLICATES depends)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bin
    COMMAND ${compiler} ${flags} ${sources} -o ${output} ${libs}
    DEPENDS ${depends}
    COMMENT "Building the ${VYR_OTHER_BITS}-bit ${B_OUTPUT}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output})
endfunction()
