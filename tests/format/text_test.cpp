// The shared text helpers: white space and blanks, trimming, tails and the
// two decimal readers.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "common/text.h"

namespace vyr {
namespace {

// Pins the shared text helpers with tables of inputs and exact results. The two number readers are
// deliberately unlike: ParseLeadingDecimal skips white space, takes a sign, gives 0 without digits
// and stops at the int32_t limits, while ParseDigits accepts nothing but digits and answers
// nullopt otherwise. The tests share no state.
TEST(TextTest, WhiteSpaceIsTheSixControlsAndSpaceBlanksOnlySpaceAndTab) {
  for (int b = 0; b < 256; ++b) {
    // Values from 0x80 up become negative where char is signed; none of them may count as white,
    // blank or digit.
    const char c = static_cast<char>(b);
    const bool white = b == ' ' || b == '\t' || b == '\n' || b == '\v' || b == '\f' || b == '\r';
    EXPECT_EQ(IsWhite(c), white) << "byte " << b;
    EXPECT_EQ(IsBlank(c), b == ' ' || b == '\t') << "byte " << b;
    EXPECT_EQ(IsDigit(c), b >= '0' && b <= '9') << "byte " << b;
  }
}

TEST(TextTest, TrimmingTakesOnlyTheEnds) {
  struct Case {
    std::string_view text, white, blanks;
  };
  // TrimBlanks stops at the first byte that is neither space nor tab, so the CR and LF at the end
  // also shield the space before them.
  const Case cases[] = {
      {" \t a b \r\n", "a b", "a b \r\n"},
      {"\v\fx\f", "x", "\v\fx\f"},
      {"  ", "", ""},
      {"", "", ""},
      {"\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0"},  // code-page bytes are text
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrimWhite(c.text), c.white) << c.text;
    EXPECT_EQ(TrimBlanks(c.text), c.blanks) << c.text;
  }
}

TEST(TextTest, TailIsEmptyPastTheEnd) {
  EXPECT_EQ(Tail("2260000a.exe", 7), "a.exe");
  EXPECT_EQ(Tail("2260000", 7), "");
  // The offset lies past the end, where string_view::substr would throw.
  EXPECT_EQ(Tail("22", 7), "");
  EXPECT_EQ(Tail("", 0), "");
}

TEST(TextTest, LeadingDecimalsSaturate) {
  struct Case {
    std::string_view text;
    int32_t value;
  };
  // A sign counts only directly before a digit, so "- 5" gives 0. The minimum is written as a
  // difference because 2147483648 does not fit an int.
  const Case cases[] = {
      {"42", 42},
      {" \t\r\n\v\f7x", 7},
      {"-3", -3},
      {"+5", 5},
      {"", 0},
      {"- 5", 0},
      {"2147483647", 2147483647},
      {"2147483648", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"-99999999999999999999", -2147483647 - 1},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseLeadingDecimal(c.text), c.value) << c.text;
}

TEST(TextTest, DigitsAreReadOnlyWhenTheyAreTheWholeText) {
  struct Case {
    std::string_view text;
    std::size_t maxDigits;
    std::optional<int64_t> value;
  };
  // Nineteen nines pass the digit limit of 19 but exceed the int64_t maximum 9223372036854775807,
  // so they are refused, not cut to the maximum.
  const Case cases[] = {
      {"0", 12, 0},
      {"007", 12, 7},
      {"123456789012", 12, 123456789012},
      {"1234567890123", 12, std::nullopt},
      {"999999999999999999", 18, 999999999999999999},
      {"9999999999999999999", 19, std::nullopt},  // never more than fits
      {"", 12, std::nullopt},
      {"-1", 12, std::nullopt},
      {"+1", 12, std::nullopt},
      {" 1", 12, std::nullopt},
      {"1e3", 12, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseDigits(c.text, c.maxDigits), c.value) << c.text;
}

}  // namespace
}  // namespace vyr
