// fixer.exe <script name>: carries out the repairs the engine had to defer.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fixer/fixer_main.h"

int main(int argc, char** argv) {
  std::vector<std::string> args;
  if (argv != nullptr) args.assign(argv, argv + argc);
  return vyr::fixer::FixerMain(GetModuleHandleA(nullptr), args, stdout, stderr);
}
