// The text scrambler: round trips, pads, the key escape and text-mode safety.
#include <gtest/gtest.h>

#include "common/scramble.h"

namespace vyr {
namespace {

std::string Key() {
  return std::string(1, static_cast<char>(kScrambleKey));
}

TEST(ScrambleTest, RoundTripsInBothPadModes) {
  const std::string texts[] = {"",
                               "a",
                               "ab",
                               "abc",
                               "C:\\Program Files\\x.exe",
                               "name\x01value\x03"
                               "data",
                               Key(),
                               "x" + Key() + "y",
                               std::string("\xff\xfe\x80 high", 9)};
  for (const std::string& t : texts) {
    for (PadMode pad : {PadMode::kSpace, PadMode::kDel}) {
      EXPECT_EQ(DescrambleText(ScrambleText(t, pad)), t) << t;
    }
  }
}

TEST(ScrambleTest, PadsOnlyOddLengths) {
  struct Case {
    std::string plain;
    PadMode pad;
    std::size_t scrambledSize;
  };
  const Case cases[] = {{"ab", PadMode::kSpace, 2},
                        {"ab", PadMode::kDel, 2},
                        {"abc", PadMode::kSpace, 4},
                        {"abc", PadMode::kDel, 8}};
  for (const Case& c : cases) {
    const std::string s = ScrambleText(c.plain, c.pad);
    EXPECT_EQ(s.size(), c.scrambledSize) << c.plain;
    EXPECT_EQ(s.find('\0'), std::string::npos);
  }
  // The pad itself scrambled: one space, or "&DEL&".
  EXPECT_EQ(ScrambleText("abc", PadMode::kSpace).back(), static_cast<char>(' ' ^ kScrambleKey));
  std::string del;
  for (char c : std::string("&DEL&")) del += static_cast<char>(c ^ kScrambleKey);
  EXPECT_TRUE(ScrambleText("abc", PadMode::kDel).ends_with(del));
}

TEST(ScrambleTest, KeyByteIsEscaped) {
  const std::string s = ScrambleText("a" + Key(), PadMode::kSpace);
  EXPECT_EQ(s.substr(1), "$E_00$");
  EXPECT_EQ(DescrambleText(s), "a" + Key());
}

TEST(ScrambleTest, ACutEscapeIsPlainBytes) {
  // "$E_00" without its final "$" is five ordinary bytes.
  std::string expected;
  for (char c : std::string("$E_00")) expected += static_cast<char>(c ^ kScrambleKey);
  EXPECT_EQ(DescrambleText("$E_00"), expected);
  EXPECT_EQ(DescrambleText("$E_00$"), Key());
}

TEST(ScrambleTest, WhiteSpaceAtTheEndsAndOneDelPadAreRemoved) {
  EXPECT_EQ(DescrambleText(ScrambleText("  padded  ", PadMode::kSpace)), "padded");
  EXPECT_EQ(DescrambleText(ScrambleText("x&DEL&", PadMode::kSpace)), "x");
  EXPECT_EQ(DescrambleText(ScrambleText("x&DEL&&DEL&", PadMode::kSpace)), "x&DEL&");
  EXPECT_EQ(DescrambleText(ScrambleText("in ner", PadMode::kSpace)), "in ner");
}

TEST(ScrambleTest, StopsAtTheFirstNul) {
  std::string s = ScrambleText("ab", PadMode::kSpace);
  s += '\0';
  s += ScrambleText("cd", PadMode::kSpace);
  EXPECT_EQ(DescrambleText(s), "ab");
}

// Fix scripts are read in text mode: no byte of a path, a registry name or
// registry data may scramble to LF, CR or the end-of-file byte 0x1A.
TEST(ScrambleTest, TextBytesNeverScrambleToLineOrFileEnds) {
  for (int b = 0; b < 256; ++b) {
    const bool inTexts = b >= 0x20 || b == '\t' || b == 0x01 || b == 0x03;
    if (!inTexts) continue;
    const std::string s = ScrambleText(std::string(2, static_cast<char>(b)), PadMode::kDel);
    for (char c : s) {
      EXPECT_NE(c, '\n') << "byte " << b;
      EXPECT_NE(c, '\r') << "byte " << b;
      EXPECT_NE(c, '\x1a') << "byte " << b;
    }
  }
}

}  // namespace
}  // namespace vyr
