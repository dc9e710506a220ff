# Every build option of the project, in one place.
option(VYR_WERROR "Treat compiler warnings as errors" ON)
option(VYR_TESTS "Build the tests" ON)
option(VYR_SANITIZE "Native tree: build with AddressSanitizer and UBSan" ON)
option(VYR_FUZZ "Native tree: build the libFuzzer targets (needs clang)" ON)
set(VYR_SCRAMBLE_KEY "0x1F" CACHE STRING
    "One-byte key of the text scrambler shared by databases, skip data and fix scripts")
set(VYR_WINE_CPU "0" CACHE STRING "CPU that the Wine tests and their wineserver are pinned to")
set(VYR_FUZZ_SECONDS "10" CACHE STRING "Seconds each fuzz target runs in the test suite")
set(VYR_GTEST_SOURCE "/usr/src/googletest" CACHE PATH "GoogleTest source tree")
