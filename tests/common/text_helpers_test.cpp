#include "common/text_helpers.h"

#include <gtest/gtest.h>

namespace kvr {
namespace {

TEST(TextCRC32, KnownValues) {
  EXPECT_EQ(TextCRC32(""), 0u);
  EXPECT_EQ(TextCRC32("abc"), 3395655888u);
}

TEST(TextCRC32, OnlyLowByteOfEachUnitCounts) {
  // U+0161 and U+0261 share the low byte 0x61 with "a".
  EXPECT_EQ(TextCRC32("\u0161bc"), TextCRC32("abc"));
  EXPECT_EQ(TextCRC32("\u0261bc"), TextCRC32("abc"));
}

TEST(MaskReservedDeviceName, OnlyTheLastApplicableRuleShows) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"con.jpg", "_con_.jpg"},
      {"a.con", "a._con_"},
      {"Con.jpg", "Con.jpg"},
      {"con.x.con", "_con_.x.con"},
      {"a.con.b", "a._con_.b"},
      {"plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskReservedDeviceName(c.in), c.out) << c.in;
}

TEST(CleanMediaURL, DecodesAmpersandAndDropsQuotes) {
  EXPECT_EQ(CleanMediaURL("'http://x/a?b=1&amp;c=\"2\"'"), "http://x/a?b=1&c=2");
}

}  // namespace
}  // namespace kvr
