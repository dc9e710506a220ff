#include "fixer/fixer_main.h"

#include <exception>
#include <string_view>

#include "fixer/run_fix_script.h"

namespace vyr::fixer {
namespace {

// All the start-up the program needs: a module handle that names a loaded
// module (the program's own, in a real start).
bool InitializeFramework(HMODULE module) {
  char name[MAX_PATH];
  return module != nullptr && GetModuleFileNameA(module, name, sizeof name) != 0;
}

void PrintLine(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

}  // namespace

int FixerMain(HMODULE module, std::span<const std::string> args, std::FILE* out, std::FILE* err) {
  if (!InitializeFramework(module)) {
    PrintLine(err, kFatalErrorLine);
    return 1;
  }
  if (args.size() < 2) return 1;
  const std::string& scriptName = args[1];
  PrintLine(out, scriptName);
  PrintLine(out, kFixingLine);
  PrintLine(out, kWaitLine);
  try {
    // Its result does not change what the host sees; what it leaves in place
    // goes to standard error, so that the output stays as the host reads it.
    RunFixScript(scriptName, err);
  } catch (const std::exception&) {
    // Out of memory in the middle of the script: the script is kept for the
    // next run, and the program ends as usual.
  }
  PrintLine(out, kCompleteLine);
  return 0;
}

}  // namespace vyr::fixer
