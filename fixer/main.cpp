// fixer.exe <script name>: carries out the repairs the engine had to defer.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fixer/fixer_main.h"
#include "vyr/version.h"

int main(int argc, char** argv) {
  std::vector<std::string> args;
  if (argv != nullptr) args.assign(argv, argv + argc);
  // No host is named so: a host name is a program's name.
  if (args.size() == 2 && args[1] == "--version") {
    std::printf("fixer %s\n", VYR_VERSION_TEXT);
    return 0;
  }
  return vyr::fixer::FixerMain(GetModuleHandleA(nullptr), args, stdout, stderr);
}
