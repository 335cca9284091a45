#pragma once

#include <cstdint>

namespace kvr {

// Date-times in memory count days since 1899-12-30; the fraction is the time of day.
using TDateTime = double;

inline constexpr TDateTime UnixDateDelta = 25569.0;  // 1970-01-01 as a TDateTime
inline constexpr int64_t SecondsPerDay = 86400;

// Whole seconds since 1970-01-01 00:00, the value taken as UTC: rounded to milliseconds
// first, then truncated toward zero (values before 1970 give negative numbers).
int64_t DateTimeToUnix(TDateTime value);
TDateTime UnixToDateTime(int64_t seconds);

// Stored date-times are the local wall-clock time read as if it were UTC.
TDateTime NowLocal();
int64_t NowLocalUnix();

TDateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                         int millisecond = 0);
struct TDateParts {
  int year, month, day, hour, minute, second, millisecond;
};
TDateParts DecodeDateTime(TDateTime value);
int YearOf(TDateTime value);
TDateTime IncMinute(TDateTime value, int64_t minutes);

}  // namespace kvr
