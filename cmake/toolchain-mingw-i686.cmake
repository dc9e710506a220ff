# Cross toolchain: 32-bit Windows through MinGW-w64's posix thread model.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VYR_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
