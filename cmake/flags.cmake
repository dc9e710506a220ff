# One INTERFACE target carries the compile flags every project target uses.
add_library(vyr_flags INTERFACE)
target_compile_features(vyr_flags INTERFACE cxx_std_20)
target_compile_options(vyr_flags INTERFACE -Wall -Wextra $<$<BOOL:${VYR_WERROR}>:-Werror>)
target_compile_definitions(vyr_flags INTERFACE VYR_SCRAMBLE_KEY=${VYR_SCRAMBLE_KEY})
# GCC 12 reports std::string concatenation as overlapping memcpy at -O2 and
# above (GCC bug 105329), a false positive.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(vyr_flags INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
endif()

if(WIN32)
  target_compile_definitions(vyr_flags INTERFACE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0501)
  # Nothing of the MinGW runtime may be needed beside the binaries.
  target_link_options(vyr_flags INTERFACE -static -static-libgcc -static-libstdc++)
elseif(VYR_SANITIZE)
  target_compile_options(vyr_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                             -fno-sanitize-recover=undefined)
  target_link_options(vyr_flags INTERFACE -fsanitize=address,undefined)
endif()
