// The listing of the 64-bit helper: what it writes reads back exactly, and
// anything else is refused as a whole, however little of it is wrong.
#include "common/process_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vyr {
namespace {

// Round-trips sample process lists through WriteProcessListing and ReadProcessListing, then feeds
// the reader texts that break its rules. Sample supplies the awkward values for the round trip and
// the truncation test, and ExpectSame compares the result field by field. The reader returns an
// optional, so a refusal is an empty result and no partial list comes back. Path lengths and entry
// counts are tested in pairs: the largest accepted and the first refused.
std::vector<ListedProcess> Sample() {
  ListedProcess explorer;
  explorer.processId = 4242;
  // This has 18 digits; a start time of 19 digits is among the refused cases below.
  explorer.startTime = 134434661515208330ull;
  explorer.imagePath = "C:\\windows\\explorer.exe";
  explorer.longImagePath = "c:\\windows\\explorer.exe";
  explorer.modules = {{"C:\\windows\\explorer.exe", "C:\\windows\\explorer.exe"},
                      {"C:\\windows\\system32\\SHELL~1.DLL", ""}};
  ListedProcess bare;  // no start time, no modules
  // The largest 32-bit id; 4294967296, one more, is refused below.
  bare.processId = 4294967295u;
  bare.imagePath = "\\??\\C:\\windows\\system32\\a b.exe";
  // A name may hold what the listing uses as separators.
  ListedProcess odd;
  odd.processId = 7;
  odd.startTime = 1;
  // The path holds line feeds and text shaped like a module line. It survives because the length
  // in front says how many bytes belong to it, whatever they are.
  odd.imagePath = "C:\\x\nm 3:abc 0:\n.exe";
  odd.modules = {{"C:\\y\nend 0\n", "C:\\y:z 1:"}};
  return {explorer, bare, odd};
}

// Has to return void, because a failing ASSERT_EQ leaves the function with a plain return. That
// keeps the indexing in range but ends this helper alone: the calling test goes on.
void ExpectSame(const std::vector<ListedProcess>& a, const std::vector<ListedProcess>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE("process " + std::to_string(i));
    EXPECT_EQ(a[i].processId, b[i].processId);
    EXPECT_EQ(a[i].startTime, b[i].startTime);
    EXPECT_EQ(a[i].imagePath, b[i].imagePath);
    EXPECT_EQ(a[i].longImagePath, b[i].longImagePath);
    ASSERT_EQ(a[i].modules.size(), b[i].modules.size());
    for (std::size_t m = 0; m < a[i].modules.size(); ++m) {
      EXPECT_EQ(a[i].modules[m].path, b[i].modules[m].path);
      EXPECT_EQ(a[i].modules[m].longPath, b[i].modules[m].longPath);
    }
  }
}

TEST(ProcessListingTest, WhatIsWrittenReadsBackExactly) {
  for (const std::vector<ListedProcess>& processes : {Sample(), std::vector<ListedProcess>{}}) {
    const std::string text = WriteProcessListing(processes);
    const auto read = ReadProcessListing(text);
    ASSERT_TRUE(read.has_value()) << text;
    ExpectSame(*read, processes);
  }
  // Pins the exact bytes of the empty listing, so a format change shows even when writer and
  // reader change together.
  EXPECT_EQ(WriteProcessListing({}), "vyr process listing 1\nend 0\n");
}

TEST(ProcessListingTest, AListingCutShortAnywhereIsRefused) {
  const std::string text = WriteProcessListing(Sample());
  // The cuts run from the empty text to the listing without its last line feed. One falls right
  // after the module path that contains "end 0" and so ends in what looks like a closing line.
  for (std::size_t n = 0; n < text.size(); ++n) {
    EXPECT_FALSE(ReadProcessListing(text.substr(0, n)).has_value()) << "first " << n << " bytes";
  }
}

TEST(ProcessListingTest, AnyBrokenRuleRefusesTheWholeListing) {
  const std::string head = "vyr process listing 1\n";
  // Process 12, start time 34, a path of 5 bytes and an empty long path, which is written as "0:".
  const std::string p = "p 12 34 5:a.exe 0:\n";
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"another version", "vyr process listing 2\n" + p + "end 1\n"},
      {"no header", p + "end 1\n"},
      {"lines ending in CR LF", "vyr process listing 1\r\np 12 34 5:a.exe 0:\r\nend 1\r\n"},
      {"bytes after the end", head + p + "end 1\nx"},
      {"a second end", head + p + "end 1\nend 1\n"},
      {"a count that is not the number of processes", head + p + "end 2\n"},
      {"a module before any process", head + "m 5:a.dll 0:\n" + p + "end 1\n"},
      {"an unknown line", head + p + "q 1\nend 1\n"},
      {"a path longer than its length", head + "p 12 34 4:a.exe 0:\nend 1\n"},
      {"a path shorter than its length", head + "p 12 34 6:a.exe 0:\nend 1\n"},
      {"a NUL in a path", head + "p 12 34 5:a" + std::string(1, '\0') + "exe 0:\nend 1\n"},
      {"a path beyond the limit", head + "p 12 34 260:" + std::string(260, 'a') + " 0:\nend 1\n"},
      {"a long path beyond its limit",
       head + "p 12 34 1:a 1024:" + std::string(1024, 'a') + "\nend 1\n"},
      {"a length of five digits", head + "p 12 34 00005:a.exe 0:\nend 1\n"},
      {"a number with a leading zero", head + "p 012 34 5:a.exe 0:\nend 1\n"},
      {"a length with a leading zero", head + "p 12 34 05:a.exe 0:\nend 1\n"},
      {"a signed number", head + "p +12 34 5:a.exe 0:\nend 1\n"},
      {"a negative number", head + "p 12 -34 5:a.exe 0:\nend 1\n"},
      {"two blanks", head + "p 12  34 5:a.exe 0:\nend 1\n"},
      {"a missing field", head + "p 12 5:a.exe 0:\nend 1\n"},
      {"an id beyond 32 bits", head + "p 4294967296 34 5:a.exe 0:\nend 1\n"},
      {"a start time of 19 digits", head + "p 12 1234567890123456789 5:a.exe 0:\nend 1\n"},
      {"a module without its long path", head + p + "m 5:a.dll\nend 1\n"},
  };
  for (const Case& k : cases) {
    EXPECT_FALSE(ReadProcessListing(k.text).has_value()) << k.what;
  }
  // The same lines, well formed, are read.
  EXPECT_TRUE(ReadProcessListing(head + p + "m 5:a.dll 5:a.dll\nend 1\n").has_value());
  // One byte below the refused lengths: 259 against 260 for the path, 1023 against 1024 for the
  // long path.
  EXPECT_TRUE(ReadProcessListing(head + "p 12 34 259:" + std::string(259, 'a') +
                                 " 1023:" + std::string(1023, 'a') + "\nend 1\n")
                  .has_value());
}

TEST(ProcessListingTest, TheCountsAndTheSizeAreBounded) {
  // The entries are all default-constructed, so neither repeated ids nor empty paths are a reason
  // to refuse.
  std::vector<ListedProcess> processes(kListedProcesses);
  EXPECT_TRUE(ReadProcessListing(WriteProcessListing(processes)).has_value());
  processes.emplace_back();
  EXPECT_FALSE(ReadProcessListing(WriteProcessListing(processes)).has_value());

  std::vector<ListedProcess> one(1);
  one[0].modules.resize(kListedModulesPerProcess, {"a.dll", ""});
  EXPECT_TRUE(ReadProcessListing(WriteProcessListing(one)).has_value());
  one[0].modules.emplace_back();
  EXPECT_FALSE(ReadProcessListing(WriteProcessListing(one)).has_value());

  // Past the size limit nothing is read, not even a valid beginning.
  std::string big = WriteProcessListing({});
  // "end 0" and its line feed are 6 bytes, so the filler lands between the header and the end
  // line. The text becomes kListingBytes + 28 bytes long.
  big.insert(big.size() - 6, kListingBytes, 'x');
  EXPECT_FALSE(ReadProcessListing(big).has_value());
}

}  // namespace
}  // namespace vyr
