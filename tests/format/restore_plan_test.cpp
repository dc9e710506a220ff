// What a restore may put back, decided from an archive's directory and
// control files alone: the registry file parser and the screening of a
// manifest, a folder list and the copies' names.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/backup_format.h"
#include "common/registry_roots.h"
#include "engine/repair/reg_file.h"
#include "engine/repair/restore_plan.h"

namespace vyr::restore {
namespace {

// Tests the steps from an archive's control files to a restore plan. regfile::Parse turns registry
// text into keys and values, and MakePlan checks these, the manifest or folder list and the entry
// names against a Judge, sorting them into steps and refusals. With a manifest, what it names
// decides; without one, the plan is drawn from the copies' own names. TestJudge replaces the
// system's answers with fixed rules, so the results do not depend on the machine.
TEST(RegFile, ReadsEveryFormTheBackupWrites) {
  const regfile::File file = regfile::Parse(
      "Windows Registry Editor Version 5.00\r\n"
      "\r\n[HKEY_CURRENT_USER\\Software\\A]\r\n"
      "\"Text\"=\"C:\\\\x \\\"q\\\"\"\r\n"
      "\"Number\"=dword:000000ff\r\n"
      "\"Bytes\"=hex:01,ab\r\n"
      "@=hex(2):41,00,00,00\r\n"
      "\"Long\"=hex:01,\\\r\n  02,03\r\n"
      "\"Gone\"=-\r\n"
      "; a comment\r\n"
      "Windows Registry Editor Version 5.00\r\n"
      "[-HKEY_CURRENT_USER\\Software\\B\\]\r\n"
      "not a line\r\n");
  EXPECT_TRUE(file.headerOk);
  EXPECT_EQ(file.badLines, std::vector<std::size_t>{14});
  ASSERT_EQ(file.keys.size(), 2u);
  const regfile::Key& a = file.keys[0];
  EXPECT_EQ(a.rootName, "HKEY_CURRENT_USER");
  EXPECT_EQ(a.path, "Software\\A");
  ASSERT_EQ(a.values.size(), 6u);
  EXPECT_TRUE(a.values[0].quoted);
  EXPECT_EQ(a.values[0].data, "C:\\x \"q\"");
  EXPECT_EQ(a.values[1].type, regfile::kDword);
  // A dword is kept as its four bytes, lowest first. The length is given because the literal holds
  // NULs.
  EXPECT_EQ(a.values[1].data, std::string("\xff\0\0\0", 4));
  EXPECT_EQ(a.values[2].data, "\x01\xab");
  EXPECT_TRUE(a.values[3].isDefault);
  // The number in hex(2) is the value's type.
  EXPECT_EQ(a.values[3].type, 2u);
  EXPECT_EQ(a.values[4].data, "\x01\x02\x03");
  EXPECT_TRUE(a.values[5].deletion);
  EXPECT_TRUE(file.keys[1].deletion);
  // The trailing backslash in the text is dropped from the path.
  EXPECT_EQ(file.keys[1].path, "Software\\B");
}

TEST(RegFile, RefusesWhatIsNoneOfItsForms) {
  // One fault in each text: no header, a value without a key, nine dword digits, single hex
  // digits, an open quote, a backslash before an ordinary letter, an empty key name. A bad line
  // leaves headerOk true if the header itself was good.
  const struct {
    const char* text;
    bool headerOk;
    std::size_t bad;
  } cases[] = {
      {"[HKEY_CURRENT_USER\\A]\r\n", false, 1},  // no header
      {"REGEDIT4\r\n\"v\"=\"x\"\r\n", true, 1},  // a value before any key
      {"REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"v\"=dword:123456789\r\n", true, 1},
      {"REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"v\"=hex:1,2\r\n", true, 1},
      {"REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"v\"=\"open\r\n", true, 1},
      {"REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"v\"=\"a\\x\"\r\n", true, 1},
      {"REGEDIT4\r\n[]\r\n", true, 1},
  };
  for (const auto& c : cases) {
    const regfile::File file = regfile::Parse(c.text);
    EXPECT_EQ(file.headerOk, c.headerOk) << c.text;
    EXPECT_EQ(file.badLines.size(), c.bad) << c.text;
  }
}

TEST(RegFile, Utf16RoundTrips) {
  // Characters of one, two and four bytes; the last needs a surrogate pair in UTF-16, so the
  // pairing is tested both ways.
  const std::string utf8 = "a\xC4\x8D\xF0\x9F\x98\x80";  // a, U+010D, U+1F600
  EXPECT_EQ(regfile::Utf8OfUtf16(regfile::Utf16OfUtf8(utf8)), utf8);
  // The UTF-16 is held as bytes, low byte first, so U+FFFD appears as FD FF.
  EXPECT_EQ(regfile::Utf16OfUtf8("\xFF"), "\xFD\xFF");                          // no UTF-8: U+FFFD
  EXPECT_EQ(regfile::Utf8OfUtf16(std::string("\x00\xD8", 2)), "\xEF\xBF\xBD");  // lone surrogate
}

TEST(ManifestField, EscapesRoundTrip) {
  const std::string text = "a%b\tc\r\nd";
  // TAB separates the fields of a manifest and CR LF ends its lines, so these are escaped, and the
  // percent sign too, or a literal "%09" would read back as a TAB.
  EXPECT_EQ(EscapeField(text), "a%25b%09c%0D%0Ad");
  EXPECT_EQ(UnescapeField(EscapeField(text)), text);
  EXPECT_FALSE(UnescapeField("a%2"));
  EXPECT_FALSE(UnescapeField("a%zz"));
}

// ASCII code page; C:\Windows and what lies above it are protected, as are
// files named svchost.exe, and C:\Windows\System32\drivers\etc\hosts is the
// hosts file.
class TestJudge final : public Judge {
 public:
  std::optional<std::string> Utf8OfCodePage(std::string_view text) const override {
    // The bit test works whether char is signed or not. Any byte above 0x7F has no UTF-8 form
    // here, which lets the older-archive test tell flagged names from unflagged ones.
    if (std::any_of(text.begin(), text.end(), [](char c) { return c & 0x80; })) {
      return std::nullopt;
    }
    return std::string(text);
  }
  bool IsProtectedFile(std::string_view path) const override {
    // The hosts file counts as protected as well, yet the plans below still take it up, as a hosts
    // step and not as a file.
    return path.ends_with("\\svchost.exe") || IsHostsFile(path);
  }
  bool IsProtectedFolder(std::string_view path) const override {
    return path == "C:\\Windows" || path == "C:";
  }
  bool IsHostsFile(std::string_view path) const override {
    return path == "C:\\Windows\\System32\\drivers\\etc\\hosts";
  }
};

std::vector<Entry> Entries(const std::vector<std::string>& names) {
  std::vector<Entry> entries;
  for (const std::string& name : names) entries.push_back({name, false, false, 1});
  return entries;
}

// Flattens each refusal to its reason's number and its object, so the expected texts depend on the
// order of the enumerators. In the cases below 0 goes with protected paths, 1 with what the
// manifest does not cover, 2 with deletions, 3 with a relative path and 4 with a copy that is
// absent or named twice.
std::vector<std::string> Refused(const Plan& plan) {
  std::vector<std::string> out;
  for (const Refusal& r : plan.refusals)
    out.push_back(std::to_string(int(r.reason)) + " " + r.object);
  return out;
}

TEST(RestorePlan, AManifestNamesWhatGoesBack) {
  const TestJudge judge;
  Control control;
  control.manifest =
      std::string(kManifestHeader) +
      "\r\nfolder\tC:\\T\r\n"
      "folder\tC:\\Windows\r\n"
      "folder\tT\\relative\r\n"
      "file\tone\t00000003\tC:\\T\\a.txt\r\n"
      "file\tmissing\t00000020\tC:\\T\\b.txt\r\n"
      "file\ttwo\t00000020\tC:\\Windows\\System32\\svchost.exe\r\n"
      "hosts\tthree\tC:\\Windows\\System32\\drivers\\etc\\hosts\t1.2.3.4\tad.example\r\n"
      "hosts\tthree\tC:\\T\\hosts\t1.2.3.4\tad.example\r\n"
      "value\tRegistry.reg\tHKEY_CURRENT_USER\tSoftware\\A\tV%09x\r\n"
      "key\tRegistry64.reg\tHKEY_LOCAL_MACHINE\tSoftware\\K\r\n"
      "unknown\tline\r\n";
  // Index 0 holds Registry.reg and index 1 Registry64.reg. The TAB in the name "V x" is raw here
  // and "%09" in the manifest, so the two match only after unescaping.
  control.registry[0] = regfile::Parse(
      "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\A]\r\n\"V\tx\"=\"1\"\r\n\"W\"=\"2\"\r\n"
      "[HKEY_CURRENT_USER\\Software\\K]\r\n\"V\"=\"3\"\r\n");
  control.registry[1] = regfile::Parse(
      "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Software\\K\\Sub]\r\n\"V\"=\"4\"\r\n\"D\"=-\r\n");
  const Plan plan = MakePlan(
      Entries({"Manifest.txt", "one", "two", "three", "stray", "Registry.reg", "Registry64.reg"}),
      control, judge);

  EXPECT_TRUE(plan.byManifest);
  ASSERT_EQ(plan.folders.size(), 1u);
  EXPECT_EQ(plan.folders[0].path, "C:\\T");
  ASSERT_EQ(plan.files.size(), 1u);
  EXPECT_EQ(plan.files[0].path, "C:\\T\\a.txt");
  EXPECT_EQ(plan.files[0].attributes, 3u);
  ASSERT_EQ(plan.hosts.size(), 1u);
  // The copy is an index into the entries: "three" stands at position 3, counted from 0.
  EXPECT_EQ(plan.hosts[0].copy, 3u);
  EXPECT_FALSE(plan.hosts[0].everyPairOfCopy);
  ASSERT_EQ(plan.registry.size(), 2u);  // V<TAB>x; Sub's value, with Sub itself
  EXPECT_EQ(plan.registry[0].value->name, "V\tx");
  EXPECT_EQ(plan.registry[1].keyPath, "Software\\K\\Sub");
  // The manifest's key line names Software\K, and that covers the key Sub below it, which may
  // therefore be created along with its value.
  EXPECT_TRUE(plan.registry[1].createKey);
  EXPECT_EQ(plan.registry[1].value->name, "V");
  const std::vector<std::string> refused = Refused(plan);
  // The search ignores order and further refusals, so this list need not be complete.
  for (const char* expected :
       {"0 C:\\Windows", "3 T\\relative", "4 C:\\T\\b.txt", "0 C:\\Windows\\System32\\svchost.exe",
        "1 C:\\T\\hosts: 1.2.3.4 ad.example", "1 [HKEY_CURRENT_USER\\Software\\A] \"W\"",
        "1 [HKEY_CURRENT_USER\\Software\\K] \"V\"",
        "2 [HKEY_LOCAL_MACHINE\\Software\\K\\Sub] \"D\" (64-bit)", "1 stray"}) {
    EXPECT_NE(std::find(refused.begin(), refused.end(), expected), refused.end()) << expected;
  }
}

TEST(RestorePlan, AnOlderArchiveIsReadByItsNames) {
  const TestJudge judge;
  Control control;
  control.folderList =
      std::string("C:\\T\\\r\nrelative\r\n\\\\?\\C:\\T\\x\r\nC:\\T\\..\\u\r\n\r\nC:\\After\r\n");
  control.registry[0] = regfile::Parse(
      "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\"
      "CurrentVersion\\Run]\r\n\"Ad\"=\"x\"\r\n[-HKEY_CURRENT_USER\\Software\\Z]\r\n");
  // In a copy's name "%dir%" stands for a backslash, and the first one also supplies the drive's
  // colon: C%dir%T%dir%a.txt means C:\T\a.txt.
  std::vector<Entry> entries = Entries({"Folder.dat", "Registry.reg", "C%dir%T%dir%a.txt",
                                        "C%dir%Windows%dir%System32%dir%drivers%dir%etc%dir%hosts",
                                        "C%dir%T%dir%..%dir%x", "folder.dat", "C%dir%T%dir%a.txt"});
  // With the flag set the name is read as UTF-8 directly; through the code page TestJudge would
  // give no answer for these bytes.
  entries.push_back({"C%dir%T%dir%\xC4\x8D.txt", true, false, 1});  // the UTF-8 name flag
  const Plan plan = MakePlan(entries, control, judge);

  EXPECT_FALSE(plan.byManifest);
  ASSERT_EQ(plan.folders.size(), 1u);  // up to the first empty line, full paths only
  EXPECT_EQ(plan.folders[0].path, "C:\\T");
  std::vector<std::string> files;
  for (const FileStep& f : plan.files) files.push_back(f.path);
  // "folder.dat" is a copy like any other, but names no path; the twice
  // named copy is refused.
  EXPECT_EQ(files, std::vector<std::string>{"C:\\T\\\xC4\x8D.txt"});
  ASSERT_EQ(plan.hosts.size(), 1u);
  // Without a manifest no single pair is named, so the step covers all pairs of the copy.
  EXPECT_TRUE(plan.hosts[0].everyPairOfCopy);
  ASSERT_EQ(plan.registry.size(), 1u);  // the Run value, not the Run key
  EXPECT_FALSE(plan.registry[0].createKey);
  EXPECT_EQ(plan.registry[0].value->name, "Ad");
  const std::vector<std::string> refused = Refused(plan);
  EXPECT_NE(std::find(refused.begin(), refused.end(), "2 [HKEY_CURRENT_USER\\Software\\Z]"),
            refused.end());
  EXPECT_NE(std::find(refused.begin(), refused.end(), "4 C:\\T\\a.txt"), refused.end());
}

TEST(RestorePlan, DamageAndEmptiness) {
  const TestJudge judge;
  Control damaged;
  // A manifest whose first line is not the known header marks the plan as damaged; it is not
  // treated as an older archive without one.
  damaged.manifest = "Vyr backup manifest 9\r\n";
  EXPECT_TRUE(MakePlan(Entries({"Manifest.txt"}), damaged, judge).damaged);
  EXPECT_TRUE(MakePlan({}, Control{}, judge).Empty());
  // Control names are compared with their letter case: the same name twice is a duplicate, while
  // "folder.dat" beside "Folder.dat" is an ordinary copy.
  EXPECT_TRUE(FindControlEntries(Entries({"Folder.dat", "Folder.dat"})).duplicate);
  EXPECT_FALSE(FindControlEntries(Entries({"Folder.dat", "folder.dat"})).duplicate);
}

}  // namespace
}  // namespace vyr::restore
