# Windows tests run under Wine, in one prefix that belongs to this build tree.
# scripts/wine-run.sh creates the prefix on first use and starts the Wine
# session detached from the caller's pipes (Wine's services would otherwise
# keep CTest's output pipes open and hang it).
find_program(VYR_WINE wine REQUIRED)
set(VYR_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "Wine prefix of the tests")
set(VYR_WINE_RUN ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VYR_WINE_RUN} ${VYR_WINEPREFIX} ${VYR_WINE_CPU})
