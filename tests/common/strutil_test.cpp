/*
 * Tests number formatting, strict integer parsing and line splitting.
 */
#include "common/strutil.h"

#include <gtest/gtest.h>

namespace kvr {
namespace {

TEST(FormatFloat, ShortestFixedFormUpToFifteenDigits) {
  struct Case {
    double in;
    std::string_view out;
  };
  // Pi keeps fifteen significant digits, so 3.141592653589793 shows as 3.14159265358979. Very
  // small or large values switch to an "E" exponent written with no plus sign or padding.
  const Case cases[] = {
      {0, "0"},
      {180, "180"},
      {100, "100"},
      {52.5, "52.5"},
      {-13.4049, "-13.4049"},
      {0.1, "0.1"},
      {0.000012345, "0.000012345"},
      {123456789012345.0, "123456789012345"},
      {3.141592653589793, "3.14159265358979"},
      {1e-7, "1E-7"},
      {1.5e20, "1.5E20"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFloat(c.in), c.out) << c.in;
}

TEST(FormatFloat, ReadsBackWhenFifteenDigitsSuffice) {
  for (double value : {52.520008, -0.1278, 13.404954, 48.8566140, -33.8688197}) {
    EXPECT_EQ(ParseFloat(FormatFloat(value)), value) << value;
  }
}

TEST(ParseInteger, StrictDecimalOnly) {
  EXPECT_EQ(ParseInt32("-12"), -12);
  EXPECT_EQ(ParseInt32("+7"), 7);
  EXPECT_FALSE(ParseInt32(" 7"));
  EXPECT_FALSE(ParseInt32("7x"));
  EXPECT_FALSE(ParseInt32(""));
  // 2147483648 is one past the largest int32, so it is refused rather than wrapped.
  EXPECT_FALSE(ParseInt32("2147483648"));
  EXPECT_EQ(ParseUInt32("4294967295"), 4294967295u);
  EXPECT_FALSE(ParseUInt32("-1"));
  EXPECT_EQ(ParseInt64("-9223372036854775808"), INT64_MIN);
}

TEST(SplitLines, AnyBreakEndsALine) {
  const std::vector<std::string> expected = {"a", "b", "", "c"};
  // "\r\n" is one break, while "\r\r" gives an empty line; the final "\n" adds no empty last line.
  EXPECT_EQ(SplitLines("a\r\nb\r\rc\n"), expected);
}

}  // namespace
}  // namespace kvr
