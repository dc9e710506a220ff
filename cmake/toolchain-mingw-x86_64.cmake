# Cross toolchain: 64-bit Windows through MinGW-w64's posix thread model.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VYR_MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
