// The text scrambler: round trips, pads, the key escape and text-mode safety.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "common/scramble.h"

namespace vyr {
namespace {

// Checks that DescrambleText undoes ScrambleText, which XORs bytes with kScrambleKey, pads odd
// lengths and writes the key byte as the six-byte escape "$E_00$", since its XOR would be a NUL
// and a NUL ends the descrambler's input. The first tests pin one rule each with short literal
// texts. After them DescrambleText and DescrambleTextInto are compared with DescrambleByteByByte,
// a plain reference reading, with special bytes put at every offset. The last test goes through
// byte values to see which ones may reach a script.
std::string Key() {
  return std::string(1, static_cast<char>(kScrambleKey));
}

TEST(ScrambleTest, RoundTripsInBothPadModes) {
  // The literal after \x03 is split because 'd' and 'a' are hex digits and would join the escape.
  // The count 9 in the last text takes in the literal's closing NUL, so a plain NUL is tried too:
  // it scrambles to the key byte, not to a NUL.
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
    // A text with white space at an end or a final "&DEL&" could not stand in this list:
    // descrambling takes those off together with the pad.
    for (PadMode pad : {PadMode::kSpace, PadMode::kDel}) {
      EXPECT_EQ(DescrambleText(ScrambleText(t, pad)), t) << t;
    }
  }
}

TEST(ScrambleTest, PadsOnlyOddLengths) {
  struct Case {
    std::string plain;
    PadMode pad;
    // Counts the pad: "abc" grows from 3 to 4 with one space and to 8 with the five bytes of
    // "&DEL&". Both pads are of odd length, so the result is even.
    std::size_t scrambledSize;
  };
  const Case cases[] = {{"ab", PadMode::kSpace, 2},
                        {"ab", PadMode::kDel, 2},
                        {"abc", PadMode::kSpace, 4},
                        {"abc", PadMode::kDel, 8}};
  for (const Case& c : cases) {
    const std::string s = ScrambleText(c.plain, c.pad);
    EXPECT_EQ(s.size(), c.scrambledSize) << c.plain;
    // A NUL in the output would make the descrambler stop there and lose the rest.
    EXPECT_EQ(s.find('\0'), std::string::npos);
  }
  // The pad itself scrambled: one space, or "&DEL&".
  EXPECT_EQ(ScrambleText("abc", PadMode::kSpace).back(), static_cast<char>(' ' ^ kScrambleKey));
  // Built by hand because ScrambleText("&DEL&") would add a pad of its own to these five bytes.
  std::string del;
  for (char c : std::string("&DEL&")) del += static_cast<char>(c ^ kScrambleKey);
  EXPECT_TRUE(ScrambleText("abc", PadMode::kDel).ends_with(del));
}

TEST(ScrambleTest, KeyByteIsEscaped) {
  // The pad goes by the plain length: "a" and the key byte are two bytes, so no pad follows
  // although the scrambled text has seven.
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

// White space goes first, then a single "&DEL&". "x&DEL&" has six bytes and gets no pad, yet its
// own ending is taken for one; "x&DEL&&DEL&" has eleven, so its space pad is trimmed and then one
// of the two endings.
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

// The descrambler reads whole machine words where it can: a NUL, a "$" or an
// escape at any place of a word, or cut by a word's end, must give what the
// byte-by-byte reading gives.
std::string DescrambleByteByByte(std::string_view s) {
  // Without a NUL, find gives npos and min picks the whole size.
  const std::size_t n = std::min(s.find('\0'), s.size());
  std::string out;
  for (std::size_t i = 0; i < n;) {
    // The escape's last byte, at i + 5, must lie before n. An escape cut by the end or by a NUL
    // therefore falls through to the plain XOR, one byte at a time.
    if (s[i] == '$' && i + 5 < n && s.substr(i + 1, 5) == "E_00$") {
      out += static_cast<char>(kScrambleKey);
      i += 6;
    } else {
      out += static_cast<char>(static_cast<unsigned char>(s[i]) ^ kScrambleKey);
      ++i;
    }
  }
  // Trimming must come before the pad check, or a space after "&DEL&" would hide it. Nothing is
  // trimmed afterwards, so "a &DEL&" leaves "a " with its space.
  const std::size_t first = out.find_first_not_of(" \t\n\v\f\r");
  if (first == std::string::npos) return "";
  out = out.substr(first, out.find_last_not_of(" \t\n\v\f\r") + 1 - first);
  if (out.ends_with("&DEL&")) out.resize(out.size() - 5);
  return out;
}

TEST(ScrambleTest, WordsAndBytesDescrambleAlike) {
  // XOR alone, without the pad and escape of ScrambleText, so that the test decides every byte of
  // the input.
  const auto scrambled = [](std::string_view plain) {
    std::string s;
    for (const char c : plain) s += static_cast<char>(static_cast<unsigned char>(c) ^ kScrambleKey);
    return s;
  };
  // "$$E_00$" puts a lone "$" right before a true escape. The literal with the NUL is split
  // because "\00" would be read as one octal escape and swallow the '0'.
  const std::string inserts[] = {std::string(1, '\0'),
                                 "$",
                                 "$E_00$",
                                 "$E_00",
                                 "$E_0",
                                 "$$E_00$",
                                 std::string("$E_\0"
                                             "0$",
                                             6),
                                 Key(),
                                 scrambled(" "),
                                 scrambled("&DEL&"),
                                 scrambled("\t&DEL&  ")};
  // Bases of 2 to 22 bytes with the insert at each offset put it at every place of an eight-byte
  // word, with short and long remainders behind it.
  for (std::size_t length = 0; length <= 20; ++length) {
    const std::string base = scrambled(std::string(length, 'a') + "bc");
    for (std::size_t at = 0; at <= base.size(); ++at) {
      for (const std::string& insert : inserts) {
        const std::string text = base.substr(0, at) + insert + base.substr(at);
        const std::string expected = DescrambleByteByByte(text);
        EXPECT_EQ(DescrambleText(text), expected) << "length " << length << ", at " << at;
        std::string reused(100, 'z');  // a longer text before: nothing of it may show
        DescrambleTextInto(text, reused);
        EXPECT_EQ(reused, expected) << "length " << length << ", at " << at << ", reused";
      }
    }
  }
}

// Fix scripts are read in text mode: no byte of a path, a registry name or
// registry data may scramble to LF, CR or the end-of-file byte 0x1A.
TEST(ScrambleTest, TextBytesNeverScrambleToLineOrFileEnds) {
  for (int b = 0; b < 256; ++b) {
    // XOR with one key is one-to-one, so some byte does turn into LF, another into CR and another
    // into 0x1A. The test demands that all three are among the control bytes skipped here.
    const bool inTexts = b >= 0x20 || b == '\t' || b == 0x01 || b == 0x03;
    if (!inTexts) continue;
    // Two copies make an even length, so no pad mixes with the byte under test.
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
