// Every program carries its icon, its version resource and an application
// manifest (common controls 6, DPI awareness, its execution level), and says
// its version with --version.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "run_program.h"
#include "vyr/version.h"

namespace {

// The programs are looked for beside the running test executable, so the result doesn't depend on
// the current directory. A null module asks for this process's own path, and the cut drops the
// last backslash too: C:\out\tests.exe gives C:\out.
std::string BinFolder() {
  char path[MAX_PATH + 1] = {};
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string self(path, n);
  return self.substr(0, self.find_last_of('\\'));
}

// Every failure gives an empty string, which the caller's comparisons then report. Only the
// 040904b0 string table is asked, so strings stored under another key count as absent.
std::string VersionString(const std::string& file, const char* name) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(file.c_str(), &ignored);
  if (size == 0) return {};
  std::string block(size, '\0');
  if (!GetFileVersionInfoA(file.c_str(), 0, size, block.data())) return {};
  void* value = nullptr;
  UINT length = 0;
  const std::string query = std::string("\\StringFileInfo\\040904b0\\") + name;
  if (!VerQueryValueA(block.data(), query.c_str(), &value, &length) || length == 0) return {};
  // The value points into block, so it is copied before block is destroyed.
  return std::string(static_cast<const char*>(value));
}

// The length comes from SizeofResource because resource data need not end in a null. The returned
// copy stays valid after the module is freed.
std::string Manifest(HMODULE module) {
  const HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
  if (!found) return {};
  const HGLOBAL loaded = LoadResource(module, found);
  if (!loaded) return {};
  return std::string(static_cast<const char*>(LockResource(loaded)), SizeofResource(module, found));
}

// What the program writes on its standard output for --version.
std::string VersionOutput(const std::string& program) {
  const vyr::test::ProgramRun run = vyr::test::RunProgram(program, {"--version"}, {}, 30000);
  if (!run.started) return "cannot start";
  // Both streams are joined, so stray error output also breaks the exact comparison in the test.
  std::string out = run.out + run.err;
  std::erase(out, '\r');  // text-mode output ends its lines with CR LF
  // A failing exit code becomes part of the text, for example "(exit 3)", so one comparison checks
  // output and exit code together.
  if (run.exitCode != 0) out += " (exit " + std::to_string(run.exitCode) + ")";
  return out;
}

TEST(ProgramInfo, EveryProgramHasItsVersionIconManifestAndVersionFlag) {
  const struct {
    const char* name;
    const char* level;
  } programs[] = {
      {"vyrscan", "asInvoker"},
      {"vyrgui", "highestAvailable"},
      {"vyrdb", "asInvoker"},
      {"fixer", "asInvoker"},
  };
  for (const auto& p : programs) {
    SCOPED_TRACE(p.name);
    const std::string file = BinFolder() + "\\" + p.name + ".exe";
    EXPECT_EQ(VersionString(file, "ProductVersion"), VYR_VERSION_TEXT);
    EXPECT_EQ(VersionString(file, "FileVersion"), VYR_VERSION_TEXT);
    EXPECT_EQ(VersionString(file, "OriginalFilename"), std::string(p.name) + ".exe");
    EXPECT_NE(VersionString(file, "FileDescription"), "");

    // Mapped as data, the program's resources can be read without running any of its code.
    const HMODULE module = LoadLibraryExA(
        file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    // Unlike the EXPECT checks, this ends the whole test, because the resource lookups below need
    // a module.
    ASSERT_NE(module, nullptr);
    EXPECT_NE(FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(14)), nullptr)
        << "no icon";
    const std::string manifest = Manifest(module);
    FreeLibrary(module);
    EXPECT_NE(manifest.find(std::string("requestedExecutionLevel level=\"") + p.level + "\""),
              std::string::npos)
        << manifest;
    EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos);
    EXPECT_NE(manifest.find("version=\"6.0.0.0\""), std::string::npos);
    EXPECT_NE(manifest.find("<dpiAware"), std::string::npos);

    EXPECT_EQ(VersionOutput(file), std::string(p.name) + " " + VYR_VERSION_TEXT + "\n");
  }
}

}  // namespace
