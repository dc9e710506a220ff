// The program path taken out of a command line.
#include <gtest/gtest.h>

#include <string>

#include "engine/probes/program_path.h"

namespace vyr {
namespace {

TEST(ProgramPathTest, TakesComponentsUpToTheFirstProgramExtension) {
  struct Case {
    const char* what;
    std::string commandLine;
    std::string expected;
  };
  const Case cases[] = {
      {"plain program", "C:\\Windows\\Notepad.EXE", "c:\\windows\\notepad.exe"},
      {"arguments dropped", "C:\\Prog\\app.exe /silent -x", "c:\\prog\\app.exe"},
      {"quoted program with spaces", "\"C:\\Program Files\\My App\\app.exe\" /x",
       "c:\\program files\\my app\\app.exe"},
      {"quotes anywhere removed", "c:\\pro\"g\\a\"pp.exe", "c:\\prog\\app.exe"},
      {"rundll32 with a library", "C:\\WINDOWS\\system32\\rundll32.exe c:\\x\\evil.dll,Start",
       "c:\\windows\\system32\\rundll32.exe"},
      {"bare rundll32 with a library", "rundll32.exe C:\\Evil\\evil.dll,Go", "rundll32.exe"},
      {"batch file", "c:\\a\\run.bat arg", "c:\\a\\run.bat"},
      {"com file", "c:\\a\\tool.com", "c:\\a\\tool.com"},
      {"library", "c:\\a\\lib.dll,Entry", "c:\\a\\lib.dll"},
      {"extension inside a folder name stops there", "c:\\x.exe.d\\y.exe", "c:\\x.exe"},
      {"exe found, then dll in the cut component", "c:\\a\\b.dll.exe z", "c:\\a\\b.dll"},
      {"exe found, then com in the cut component", "c:\\a\\b.com.exe", "c:\\a\\b.com"},
      {"dll before exe: exe cut first, dll cuts further", "c:\\a.dll x.exe", "c:\\a.dll"},
      {"bat not in the component cut after exe", "c:\\a.exe.bat", "c:\\a.exe"},
      {"first occurrence of the extension", "c:\\a.exeb.exe", "c:\\a.exe"},
      {"no extension: all components, trailing backslash", "C:\\Some\\Folder",
       "c:\\some\\folder\\"},
      {"no extension, single component", "notepad", "notepad\\"},
      {"trailing backslash ends the path", "c:\\some\\", "c:\\some\\"},
      {"doubled backslashes collapsed", "c:\\\\prog\\\\app.exe", "c:\\prog\\app.exe"},
      {"three backslashes: one pair collapsed, then an empty component", "c:\\\\\\app.exe", "c:\\"},
      {"quote between backslashes removed first", "c:\\\"\\app.exe", "c:\\app.exe"},
      {"leading backslash", "\\windows\\app.exe", ""},
      {"leading doubled backslash becomes one", "\\\\server\\share\\app.exe", ""},
      {"empty", "", ""},
      {"only quotes", "\"\"", ""},
      {"upper-case extension", "C:\\A\\B.DLL", "c:\\a\\b.dll"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractProgramPath(c.commandLine), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace vyr
