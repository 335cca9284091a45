/*
 * Tests formatTimestampUTC, which turns a TDateTime into a short date, a 24-hour time and a
 * trailing " UTC". With the classic locale the date is mm/dd/yy and milliseconds are dropped
 * without rounding. At exactly midnight the time is left out. The second test uses the
 * default-locale call and checks that neither the C nor the C++ global locale is changed by it.
 */
#include "records/timestamp_format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace kvr {
namespace {

TEST(formatTimestampUTC, ShortDateLongTimeAndUtcInTheClassicLocale) {
  struct Case {
    TDateTime value;
    std::string_view text;
  };
  // A value of 0.0 prints as 12/30/99, and 23:59:59.999 stays on March 1 instead of rounding into
  // the next day.
  const Case cases[] = {
      {EncodeDateTime(2023, 12, 31, 23, 59, 58), "12/31/23 23:59:58 UTC"},
      {EncodeDateTime(2024, 1, 1, 0, 0, 1), "01/01/24 00:00:01 UTC"},
      {EncodeDateTime(2024, 2, 29, 0, 0, 0, 400), "02/29/24 00:00:00 UTC"},
      {EncodeDateTime(2023, 12, 31), "12/31/23 UTC"},
      {EncodeDateTime(1969, 7, 20, 20, 17, 40), "07/20/69 20:17:40 UTC"},
      {0.0, "12/30/99 UTC"},
      {EncodeDateTime(2024, 3, 1, 23, 59, 59, 999), "03/01/24 23:59:59 UTC"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatTimestampUTC(c.value, std::locale::classic()), c.text) << c.value;
  }
}

TEST(formatTimestampUTC, UserLocaleFormEndsWithUtcAndLeavesGlobalStateAlone) {
  const std::string globalBefore = std::setlocale(LC_ALL, nullptr);
  const std::string cppBefore = std::locale().name();
  const std::string midnight = formatTimestampUTC(EncodeDateTime(2023, 12, 31));
  const std::string evening = formatTimestampUTC(EncodeDateTime(2023, 12, 31, 18, 30));
  EXPECT_TRUE(midnight.ends_with(" UTC")) << midnight;
  EXPECT_TRUE(evening.ends_with(" UTC")) << evening;
  // Midnight leaves the time out, so its text is the evening's date part.
  EXPECT_TRUE(evening.starts_with(midnight.substr(0, midnight.size() - 4) + " ")) << evening;
  EXPECT_EQ(std::setlocale(LC_ALL, nullptr), globalBefore);
  EXPECT_EQ(std::locale().name(), cppBefore);
}

}  // namespace
}  // namespace kvr
