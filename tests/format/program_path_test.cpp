// The program path taken out of a command line.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/probes/program_path.h"

namespace vyr {
namespace {

// ExtractProgramPath is expected to lower the case, remove quotes, collapse doubled backslashes
// and then add components one at a time, each with its backslash, until one holds a program
// extension. Blanks separate nothing: in "rundll32.exe C:\Evil\evil.dll,Go" the first component is
// "rundll32.exe C:", which is cut after ".exe", so the library never comes into the result.
TEST(ProgramPathTest, TakesComponentsUpToTheFirstProgramExtension) {
  struct Case {
    const char* what;
    std::string commandLine;
    std::string expected;
  };
  // The rows pin the order of the steps. ".exe" cuts first and the rest is searched again, so
  // "b.dll.exe z" becomes "b.dll.exe" and then "b.dll", while "a.exe.bat" becomes "a.exe" with no
  // ".bat" left to find. An empty component ends the path: after "c:" it leaves "c:\", and at the
  // very start it leaves the empty text.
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

// The launcher is taken from the start of the line only, and the payload is then found by that
// launcher's own syntax: up to the comma for rundll32, the first argument after the switches for
// regsvr32 and the script hosts, the command after /c or /k for cmd.
TEST(ProgramPathTest, LaunchersLeadToThePayloadTheyAreToldToRun) {
  struct Case {
    const char* what;
    std::string commandLine;
    // No value means the line does not start with a launcher. A value with an empty payload means
    // it does, but names no file, as with bare cmd.exe, an address or an inline script.
    std::optional<LauncherCall> expected;
  };
  const auto call = [](std::string launcher, std::string payload) {
    return std::optional<LauncherCall>(LauncherCall{std::move(launcher), std::move(payload)});
  };
  // Launchers written without an extension come back with ".exe", and payloads in lower case. When
  // cmd runs rundll32, the launcher stays the outer cmd.exe while the payload is the inner
  // library. The run.vbs row needs more than ExtractProgramPath, which ends a path without a
  // program extension in a backslash.
  const Case cases[] = {
      {"rundll32 with a library", "rundll32.exe C:\\Bad\\Adware.dll,Start",
       call("rundll32.exe", "c:\\bad\\adware.dll")},
      {"rundll32 with its folder, quoted",
       "\"C:\\WINDOWS\\system32\\rundll32.exe\" \"C:\\Bad Dir\\a.dll\",Go",
       call("c:\\windows\\system32\\rundll32.exe", "c:\\bad dir\\a.dll")},
      {"rundll32 reads blanks up to the comma", "rundll32 C:\\Program Files\\Bad\\a.dll ,Go x",
       call("rundll32.exe", "c:\\program files\\bad\\a.dll")},
      {"rundll32 of an address", "rundll32.exe javascript:\"\\..\\mshtml,RunHTMLApplication\"",
       call("rundll32.exe", "")},
      {"regsvr32 after its switches", "regsvr32 /s /i:x C:\\Bad\\x.ocx",
       call("regsvr32.exe", "c:\\bad\\x.ocx")},
      {"wscript script", "wscript.exe //B //Nologo \"C:\\Bad\\run.vbs\" arg",
       call("wscript.exe", "c:\\bad\\run.vbs")},
      {"cscript script", "cscript C:\\Bad\\run.js", call("cscript.exe", "c:\\bad\\run.js")},
      {"mshta file", "mshta.exe C:\\Bad\\page.hta", call("mshta.exe", "c:\\bad\\page.hta")},
      {"mshta address", "mshta http://ads.example/x.hta", call("mshta.exe", "")},
      {"mshta inline script", "mshta vbscript:Execute(\"x\")", call("mshta.exe", "")},
      {"cmd /c program", "cmd.exe /c C:\\Bad\\run.exe /silent",
       call("cmd.exe", "c:\\bad\\run.exe")},
      {"cmd /c a script without a program extension", "cmd /c C:\\Bad\\run.vbs",
       call("cmd.exe", "c:\\bad\\run.vbs")},
      {"cmd /k start with switches and a title",
       "cmd /q /k start /min \"title\" \"C:\\Bad\\a b.exe\" x",
       call("cmd.exe", "c:\\bad\\a b.exe")},
      {"cmd /c through rundll32", "cmd /c rundll32 C:\\Bad\\x.dll,Go",
       call("cmd.exe", "c:\\bad\\x.dll")},
      {"cmd without a command", "cmd.exe", call("cmd.exe", "")},
      {"powershell -File", "powershell.exe -ExecutionPolicy Bypass -File C:\\Bad\\x.ps1",
       call("powershell.exe", "c:\\bad\\x.ps1")},
      {"powershell script named alone", "powershell -NoProfile C:\\Bad\\x.ps1",
       call("powershell.exe", "c:\\bad\\x.ps1")},
      {"powershell inline command", "powershell -Command \"iex C:\\Bad\\x.ps1\"",
       call("powershell.exe", "")},
      {"doubled backslashes of an export", "rundll32.exe C:\\\\Bad\\\\x.dll,Go",
       call("rundll32.exe", "c:\\bad\\x.dll")},
      {"not a launcher", "C:\\Prog\\app.exe /x", std::nullopt},
      {"a launcher's name only inside the line", "C:\\Prog\\app.exe rundll32.exe x.dll,Y",
       std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<LauncherCall> got = ParseLauncherCall(c.commandLine);
    // This has to be an ASSERT: the lines below dereference both optionals, which is undefined
    // when one of them is empty.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.what;
    if (!got) continue;
    EXPECT_EQ(got->launcher, c.expected->launcher) << c.what;
    EXPECT_EQ(got->payload, c.expected->payload) << c.what;
  }
}

// One "cmd /c" in front of a program yields that program, but a thousand of them must end with cmd
// still recognised and no payload, so the unwrapping has to give up at some depth below that.
TEST(ProgramPathTest, NestedCommandsEndWithoutAPayload) {
  std::string line = "C:\\Bad\\x.exe";
  for (int i = 0; i < 1000; ++i) line = "cmd /c " + line;
  const std::optional<LauncherCall> got = ParseLauncherCall(line);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->payload, "");
}

}  // namespace
}  // namespace vyr
