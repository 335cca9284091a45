/*
 * Tests TDateTime, a count of days held as a double whose day zero is 1899-12-30, against Unix
 * seconds and civil date parts.
 */
#include "common/datetime.h"

#include <gtest/gtest.h>

namespace kvr {
namespace {

TEST(DateTime, UnixRoundTripWithoutZoneShift) {
  const TDateTime value = EncodeDateTime(2018, 1, 1, 12, 0, 0);
  // Noon on 2018-01-01 maps to the same number of seconds that UTC gives, so no local zone offset
  // is applied.
  EXPECT_EQ(DateTimeToUnix(value), 1514808000);
  EXPECT_EQ(DateTimeToUnix(UnixToDateTime(1514808000)), 1514808000);
  // UnixDateDelta is the TDateTime of the Unix epoch.
  EXPECT_EQ(DateTimeToUnix(UnixDateDelta), 0);
}

TEST(DateTime, BeforeEpochIsNegativeAndTruncatesTowardZero) {
  EXPECT_EQ(DateTimeToUnix(0.0), -2209161600);  // 1899-12-30
  // Half a second more than one second before the epoch gives -1, not -2, so the fraction is cut
  // toward zero rather than floored.
  EXPECT_EQ(DateTimeToUnix(UnixDateDelta - 1.5 / 86400), -1);
  EXPECT_EQ(DateTimeToUnix(UnixDateDelta + 1.5 / 86400), 1);
}

TEST(DateTime, DecodeGivesCivilParts) {
  const TDateParts parts = DecodeDateTime(EncodeDateTime(2019, 12, 31, 23, 59, 58, 250));
  EXPECT_EQ(parts.year, 2019);
  EXPECT_EQ(parts.month, 12);
  EXPECT_EQ(parts.day, 31);
  EXPECT_EQ(parts.hour, 23);
  EXPECT_EQ(parts.minute, 59);
  EXPECT_EQ(parts.second, 58);
  EXPECT_EQ(parts.millisecond, 250);
  EXPECT_EQ(YearOf(EncodeDateTime(1899, 12, 30)), 1899);
  EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 30), 0.0);
}

}  // namespace
}  // namespace kvr

namespace kvr {
namespace {

// Decoding seconds into parts and encoding those parts again gives the same TDateTime. The values
// include negative seconds and the largest signed 32-bit value.
TEST(DateTime, EncodedTimeEqualsTimeReadFromStoredSeconds) {
  for (int64_t seconds : {0LL, 1577865600LL, 1514808000LL, -86399LL, 2147483647LL}) {
    const TDateParts p = DecodeDateTime(UnixToDateTime(seconds));
    EXPECT_EQ(EncodeDateTime(p.year, p.month, p.day, p.hour, p.minute, p.second),
              UnixToDateTime(seconds))
        << seconds;
  }
}

}  // namespace
}  // namespace kvr
