#include "common/protected_table.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "common/registry_roots.h"
#include "common/text.h"

namespace vyr {
namespace {

struct SystemProgram {
  std::string_view name;  // lower-case
  LauncherRule launcher;
};

constexpr LauncherRule kNo = LauncherRule::kNone;

// The system's own programs, libraries and drivers that a database may name
// by mistake or a command line may start: the launchers, the shell, session,
// service and logon programs, the core libraries, the core drivers and the
// files beside the hosts file. Wine's service programs stand in for the
// system's under Wine. Sorted, for the binary search.
constexpr std::array kSystemPrograms = std::to_array<SystemProgram>({
    {"acpi.sys", kNo},
    {"actxprxy.dll", kNo},
    {"advapi32.dll", kNo},
    {"afd.sys", kNo},
    {"alg.exe", kNo},
    {"at.exe", kNo},
    {"audiodg.exe", kNo},
    {"browseui.dll", kNo},
    {"cabinet.dll", kNo},
    {"cfgmgr32.dll", kNo},
    {"classpnp.sys", kNo},
    {"cmd.exe", LauncherRule::kCommand},
    {"cng.sys", kNo},
    {"comctl32.dll", kNo},
    {"comdlg32.dll", kNo},
    {"command.com", LauncherRule::kCommand},
    {"conhost.exe", kNo},
    {"control.exe", LauncherRule::kFirstArgument},
    {"crypt32.dll", kNo},
    {"cryptbase.dll", kNo},
    {"cscript.exe", LauncherRule::kFirstArgument},
    {"csrss.exe", kNo},
    {"ctfmon.exe", kNo},
    {"dbghelp.dll", kNo},
    {"disk.sys", kNo},
    {"dllhost.exe", kNo},
    {"dnsapi.dll", kNo},
    {"dwm.exe", kNo},
    {"dwmapi.dll", kNo},
    {"explorer.exe", kNo},
    {"explorerframe.dll", kNo},
    {"fltmgr.sys", kNo},
    {"fontdrvhost.exe", kNo},
    {"gdi32.dll", kNo},
    {"gdiplus.dll", kNo},
    {"hal.dll", kNo},
    {"hh.exe", LauncherRule::kFirstArgument},
    {"hosts", kNo},
    {"http.sys", kNo},
    {"ieframe.dll", kNo},
    {"imagehlp.dll", kNo},
    {"imm32.dll", kNo},
    {"iphlpapi.dll", kNo},
    {"jscript.dll", kNo},
    {"kernel32.dll", kNo},
    {"kernelbase.dll", kNo},
    {"krnl386.exe", kNo},
    {"ksecdd.sys", kNo},
    {"lmhosts.sam", kNo},
    {"logonui.exe", kNo},
    {"lsass.exe", kNo},
    {"lsm.exe", kNo},
    {"mmc.exe", kNo},
    {"mountmgr.sys", kNo},
    {"mpr.dll", kNo},
    {"mprexe.exe", kNo},
    {"msasn1.dll", kNo},
    {"msconfig.exe", kNo},
    {"msctf.dll", kNo},
    {"msdtc.exe", kNo},
    {"msgsrv32.exe", kNo},
    {"mshta.exe", LauncherRule::kFirstArgument},
    {"mshtml.dll", kNo},
    {"msi.dll", kNo},
    {"msiexec.exe", LauncherRule::kFirstArgument},
    {"msimg32.dll", kNo},
    {"msvcp60.dll", kNo},
    {"msvcrt.dll", kNo},
    {"mswsock.dll", kNo},
    {"msxml3.dll", kNo},
    {"msxml6.dll", kNo},
    {"ndis.sys", kNo},
    {"net.exe", kNo},
    {"net1.exe", kNo},
    {"netapi32.dll", kNo},
    {"netsh.exe", kNo},
    {"networks", kNo},
    {"normaliz.dll", kNo},
    {"notepad.exe", kNo},
    {"ntdll.dll", kNo},
    {"ntfs.sys", kNo},
    {"ntoskrnl.exe", kNo},
    {"ole32.dll", kNo},
    {"oleacc.dll", kNo},
    {"oleaut32.dll", kNo},
    {"olepro32.dll", kNo},
    {"partmgr.sys", kNo},
    {"pci.sys", kNo},
    {"plugplay.exe", kNo},
    {"powershell.exe", LauncherRule::kScriptFile},
    {"propsys.dll", kNo},
    {"protocol", kNo},
    {"psapi.dll", kNo},
    {"rasapi32.dll", kNo},
    {"rdpclip.exe", kNo},
    {"reg.exe", kNo},
    {"regedit.exe", LauncherRule::kFirstArgument},
    {"regedt32.exe", kNo},
    {"regsvr32.exe", LauncherRule::kFirstArgument},
    {"riched20.dll", kNo},
    {"rpcrt4.dll", kNo},
    {"rpcss.exe", kNo},
    {"rsaenh.dll", kNo},
    {"rundll.exe", LauncherRule::kUpToComma},
    {"rundll32.exe", LauncherRule::kUpToComma},
    {"runonce.exe", kNo},
    {"sc.exe", kNo},
    {"schtasks.exe", kNo},
    {"scrrun.dll", kNo},
    {"searchindexer.exe", kNo},
    {"sechost.dll", kNo},
    {"secur32.dll", kNo},
    {"services", kNo},
    {"services.exe", kNo},
    {"setupapi.dll", kNo},
    {"shdocvw.dll", kNo},
    {"shell32.dll", kNo},
    {"shlwapi.dll", kNo},
    {"shutdown.exe", kNo},
    {"sihost.exe", kNo},
    {"smss.exe", kNo},
    {"spoolsv.exe", kNo},
    {"sspicli.dll", kNo},
    {"start.exe", kNo},
    {"svchost.exe", kNo},
    {"systray.exe", kNo},
    {"taskeng.exe", kNo},
    {"taskhost.exe", kNo},
    {"taskhostw.exe", kNo},
    {"taskmgr.exe", kNo},
    {"tcpip.sys", kNo},
    {"urlmon.dll", kNo},
    {"user32.dll", kNo},
    {"userenv.dll", kNo},
    {"userinit.exe", kNo},
    {"usp10.dll", kNo},
    {"uxtheme.dll", kNo},
    {"vbscript.dll", kNo},
    {"version.dll", kNo},
    {"volmgr.sys", kNo},
    {"win.com", kNo},
    {"win32k.sys", kNo},
    {"wineboot.exe", kNo},
    {"winedevice.exe", kNo},
    {"winhttp.dll", kNo},
    {"wininet.dll", kNo},
    {"wininit.exe", kNo},
    {"winlogon.exe", kNo},
    {"winmgmt.exe", kNo},
    {"winmm.dll", kNo},
    {"winspool.drv", kNo},
    {"wintrust.dll", kNo},
    {"wldap32.dll", kNo},
    {"wmiprvse.exe", kNo},
    {"ws2_32.dll", kNo},
    {"wscript.exe", LauncherRule::kFirstArgument},
    {"wshom.ocx", kNo},
    {"wsock32.dll", kNo},
    {"wuauclt.exe", kNo},
    {"zipfldr.dll", kNo},
});

static_assert(std::is_sorted(kSystemPrograms.begin(), kSystemPrograms.end(),
                             [](const SystemProgram& a, const SystemProgram& b) {
                               return a.name < b.name;
                             }));

const SystemProgram* FindProgram(std::string_view fileName) {
  while (!fileName.empty() && (fileName.back() == '.' || fileName.back() == ' ')) {
    fileName.remove_suffix(1);
  }
  const std::string name = ToLower(fileName);
  const auto it = std::lower_bound(
      kSystemPrograms.begin(), kSystemPrograms.end(), name,
      [](const SystemProgram& program, const std::string& n) { return program.name < n; });
  return it != kSystemPrograms.end() && it->name == name ? &*it : nullptr;
}

// ---- standard keys ----------------------------------------------------------

// Below "Software" (also "Software\Wow6432Node") of the machine and of every
// user hive. The keys above each entry are standard too.
constexpr std::string_view kSoftwareKeys[] = {
    "microsoft\\active setup\\clsidfeature",
    "microsoft\\active setup\\installed components",
    "microsoft\\code store database\\distribution units",
    "microsoft\\internet explorer\\activex compatibility",
    "microsoft\\internet explorer\\explorer bars",
    "microsoft\\internet explorer\\extensions\\cmdmapping",
    "microsoft\\internet explorer\\main",
    "microsoft\\internet explorer\\menuext",
    "microsoft\\internet explorer\\search",
    "microsoft\\internet explorer\\searchscopes",
    "microsoft\\internet explorer\\toolbar\\shellbrowser",
    "microsoft\\internet explorer\\toolbar\\webbrowser",
    "microsoft\\internet explorer\\urlsearchhooks",
    "microsoft\\windows\\currentversion\\app management\\arpcache",
    "microsoft\\windows\\currentversion\\app paths",
    "microsoft\\windows\\currentversion\\explorer\\browser helper objects",
    "microsoft\\windows\\currentversion\\explorer\\sharedtaskscheduler",
    "microsoft\\windows\\currentversion\\explorer\\shell folders",
    "microsoft\\windows\\currentversion\\explorer\\shellexecutehooks",
    "microsoft\\windows\\currentversion\\explorer\\user shell folders",
    "microsoft\\windows\\currentversion\\ext\\settings",
    "microsoft\\windows\\currentversion\\ext\\stats",
    "microsoft\\windows\\currentversion\\internet settings\\zones",
    "microsoft\\windows\\currentversion\\moduleusage",
    "microsoft\\windows\\currentversion\\policies\\explorer\\run",
    "microsoft\\windows\\currentversion\\policies\\ext\\clsid",
    "microsoft\\windows\\currentversion\\policies\\system",
    "microsoft\\windows\\currentversion\\run",
    "microsoft\\windows\\currentversion\\runonce\\setup",
    "microsoft\\windows\\currentversion\\runonceex",
    "microsoft\\windows\\currentversion\\runservices",
    "microsoft\\windows\\currentversion\\runservicesonce",
    "microsoft\\windows\\currentversion\\shareddlls",
    "microsoft\\windows\\currentversion\\shell extensions\\approved",
    "microsoft\\windows\\currentversion\\shell extensions\\blocked",
    "microsoft\\windows\\currentversion\\shellserviceobjectdelayload",
    "microsoft\\windows\\currentversion\\uninstall",
    "microsoft\\windows\\shellnoroam\\muicache",
    "microsoft\\windows nt\\currentversion\\drivers32",
    "microsoft\\windows nt\\currentversion\\image file execution options",
    "microsoft\\windows nt\\currentversion\\svchost",
    "microsoft\\windows nt\\currentversion\\windows",
    "microsoft\\windows nt\\currentversion\\winlogon\\notify",
    "policies\\microsoft\\windows",
};

// Below HKCR, "Software\Classes" of the machine and of every user hive, a
// user's "_Classes" hive, and the Wow6432Node branches of these.
constexpr std::string_view kClassesKeys[] = {
    "*\\shellex\\contextmenuhandlers",
    "*\\shellex\\propertysheethandlers",
    ".bat",
    ".cmd",
    ".com",
    ".dll",
    ".exe",
    ".htm",
    ".html",
    ".js",
    ".lnk",
    ".pif",
    ".reg",
    ".scr",
    ".txt",
    ".url",
    ".vbs",
    "allfilesystemobjects\\shellex\\contextmenuhandlers",
    "appid",
    "batfile\\shell\\open\\command",
    "clsid",
    "cmdfile\\shell\\open\\command",
    "comfile\\shell\\open\\command",
    "directory\\background\\shellex\\contextmenuhandlers",
    "directory\\shellex\\contextmenuhandlers",
    "directory\\shellex\\copyhookhandlers",
    "drive\\shellex\\contextmenuhandlers",
    "exefile\\shell\\open\\command",
    "folder\\shellex\\contextmenuhandlers",
    "htmlfile\\shell\\open\\command",
    "http\\shell\\open\\command",
    "https\\shell\\open\\command",
    "interface",
    "mime\\database\\content type",
    "piffile\\shell\\open\\command",
    "protocols\\filter",
    "protocols\\handler",
    "scrfile\\shell\\open\\command",
    "software\\microsoft\\windows\\currentversion\\explorer\\browser helper objects",
    "typelib",
};

// Below HKLM\System (and HKCC\System).
constexpr std::string_view kSystemKeys[] = {
    "controlset001\\control\\safeboot",
    "controlset001\\control\\session manager",
    "controlset001\\enum",
    "controlset001\\services",
    "controlset002\\control\\safeboot",
    "controlset002\\control\\session manager",
    "controlset002\\enum",
    "controlset002\\services",
    "controlset003\\control\\safeboot",
    "controlset003\\control\\session manager",
    "controlset003\\enum",
    "controlset003\\services",
    "currentcontrolset\\control\\safeboot",
    "currentcontrolset\\control\\session manager",
    "currentcontrolset\\enum",
    "currentcontrolset\\hardware profiles",
    "currentcontrolset\\services",
    "mounteddevices",
    "select",
    "setup",
};

// The keys directly under HKLM, and directly under a user's hive (HKCU, or
// one hive under HKU).
constexpr std::string_view kMachineTopKeys[] = {"bcd00000000", "hardware", "sam",
                                                "security",    "software", "system"};
constexpr std::string_view kUserTopKeys[] = {
    "appevents", "console",  "control panel",   "environment", "eudc",   "identities",
    "network",   "printers", "keyboard layout", "software",    "system", "volatile environment"};

using Components = std::vector<std::string>;

Components Split(std::string_view keyPath) {
  Components parts;
  std::size_t start = 0;
  while (start <= keyPath.size()) {
    const std::size_t end = std::min(keyPath.find('\\', start), keyPath.size());
    if (end > start) parts.push_back(ToLower(keyPath.substr(start, end - start)));
    start = end + 1;
  }
  return parts;
}

bool Is(const Components& c, std::size_t i, std::string_view name) {
  return i < c.size() && c[i] == name;
}

template <std::size_t N>
bool OneOf(const std::string& name, const std::string_view (&names)[N]) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// c[from..] equal to an entry of `keys`, or above one (the empty rest: the
// branch the entries lie in).
template <std::size_t N>
bool AtOrAbove(const Components& c, std::size_t from, const std::string_view (&keys)[N]) {
  std::string rest;
  for (std::size_t i = from; i < c.size(); ++i) {
    if (i > from) rest += '\\';
    rest += c[i];
  }
  if (rest.empty()) return true;
  for (std::string_view key : keys) {
    if (key.size() >= rest.size() && key.substr(0, rest.size()) == rest &&
        (key.size() == rest.size() || key[rest.size()] == '\\')) {
      return true;
    }
  }
  return false;
}

bool InClasses(const Components& c, std::size_t i) {
  if (Is(c, i, "wow6432node")) ++i;
  return AtOrAbove(c, i, kClassesKeys);
}

// c[i..] below a "Software" key.
bool InSoftware(const Components& c, std::size_t i) {
  if (Is(c, i, "wow6432node")) ++i;
  if (Is(c, i, "classes")) return InClasses(c, i + 1);
  return AtOrAbove(c, i, kSoftwareKeys);
}

// c[i..] below the top of a user's hive.
bool InUserHive(const Components& c, std::size_t i) {
  if (c.size() <= i) return true;
  if (c.size() == i + 1) return OneOf(c[i], kUserTopKeys);
  if (c[i] == "software") return InSoftware(c, i + 1);
  return false;
}

}  // namespace

bool IsSystemProgramName(std::string_view fileName) {
  return FindProgram(fileName) != nullptr;
}

LauncherRule LauncherRuleFor(std::string_view fileName) {
  if (const SystemProgram* program = FindProgram(fileName)) return program->launcher;
  if (fileName.find('.') != std::string_view::npos) return LauncherRule::kNone;
  for (std::string_view extension : {".exe", ".com"}) {
    const SystemProgram* program = FindProgram(std::string(fileName) + std::string(extension));
    if (program && program->launcher != LauncherRule::kNone) return program->launcher;
  }
  return LauncherRule::kNone;
}

namespace {

constexpr std::size_t kLongestProgramName = [] {
  std::size_t longest = 0;
  for (const SystemProgram& program : kSystemPrograms)
    longest = std::max(longest, program.name.size());
  return longest;
}();

// The mask in a form that matches the same names of the table and cannot make
// the match costly, whatever its length: "*" runs made one, a "?" beside a
// "*" dropped and "?" runs cut to the longest name, since no name of the table
// can use more. Nothing when the mask holds more plain characters than the
// longest name: then it matches none.
std::optional<std::string> ShortMask(std::string_view mask) {
  std::string out;
  std::size_t plain = 0, questions = 0;
  for (const char c : mask) {
    if (c == '*') {
      while (!out.empty() && out.back() == '?') out.pop_back();
      if (out.empty() || out.back() != '*') out += '*';
      questions = 0;
    } else if (c == '?') {
      if ((out.empty() || out.back() != '*') && questions++ < kLongestProgramName) out += '?';
    } else {
      if (++plain > kLongestProgramName) return std::nullopt;
      out += LowerAscii(c);
      questions = 0;
    }
  }
  return out;
}

// "*" any run of characters, "?" one character or none (a listing lets a "?"
// before the end or a dot match nothing): the wider reading, so that a mask
// is never thought narrower than it is. `reach[j]`: the mask read so far can
// match the first j characters of the name.
bool Matches(std::string_view mask, std::string_view name) {
  std::array<bool, kLongestProgramName + 1> reach{}, next{};
  reach[0] = true;
  for (const char m : mask) {
    next.fill(false);
    for (std::size_t j = 0; j <= name.size(); ++j) {
      if (!reach[j]) continue;
      if (m == '*') {
        std::fill(next.begin() + static_cast<std::ptrdiff_t>(j),
                  next.begin() + static_cast<std::ptrdiff_t>(name.size()) + 1, true);
        break;
      }
      if (m == '?') next[j] = true;
      if (j < name.size() && (m == '?' || m == name[j])) next[j + 1] = true;
    }
    reach = next;
  }
  return reach[name.size()];
}

}  // namespace

bool MaskMatchesSystemProgram(std::string_view mask) {
  // A listing of "*.*" also shows names without a dot, and so does any mask
  // ending in ".*".
  std::string wide(mask);
  if (wide.ends_with(".*")) {
    wide.resize(wide.size() - 2);
    wide += '*';
  }
  const std::optional<std::string> shortMask = ShortMask(wide);
  if (!shortMask) return false;
  // The plain text before the first wildcard begins every name the mask
  // matches: the sorted table narrows the names to try (most masks name a
  // threat's own files and none of the system's).
  const std::string_view lead =
      std::string_view(*shortMask).substr(0, shortMask->find_first_of("*?"));
  auto it = std::lower_bound(
      kSystemPrograms.begin(), kSystemPrograms.end(), lead,
      [](const SystemProgram& program, std::string_view l) { return program.name < l; });
  for (; it != kSystemPrograms.end() && it->name.starts_with(lead); ++it) {
    if (Matches(*shortMask, it->name)) return true;
  }
  return false;
}

bool IsProtectedKey(uint32_t root, std::string_view keyPath) {
  const Components c = Split(keyPath);
  switch (root) {
    case kClassesRoot:
      return InClasses(c, 0);
    case kCurrentUser:
      return InUserHive(c, 0);
    case kLocalMachine:
      if (c.size() <= 1) return c.empty() || OneOf(c[0], kMachineTopKeys);
      if (c[0] == "software") return InSoftware(c, 1);
      if (c[0] == "system") return AtOrAbove(c, 1, kSystemKeys);
      return false;
    case kUsers:
      // Every key directly under HKU is a user's hive.
      if (c.size() <= 1) return true;
      if (c[0].ends_with("_classes")) return InClasses(c, 1);
      return InUserHive(c, 1);
    case kCurrentConfig:
      if (c.size() <= 1) return true;
      if (c[0] == "software") return InSoftware(c, 1);
      if (c[0] == "system") return AtOrAbove(c, 1, kSystemKeys);
      return false;
    default:
      return true;
  }
}

}  // namespace vyr
