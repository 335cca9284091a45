/*
 * Converts between TDateTime day counts, whole Unix seconds and civil date parts. Two integer
 * calendar routines map a day number since 1970-01-01 to a year, month and day and back, and the
 * public functions build on them. Conversions go through milliseconds rounded with llround, so a
 * fraction just below a whole millisecond lands on it. The local time now is the local calendar
 * time counted as if it were UTC.
 */
#include "common/datetime.h"

#include <cmath>
#include <ctime>

#include "platform/system.h"

namespace kvr {

namespace {

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so the leap day ends a year: for 1970-01-01, y becomes 1969, era
  // 4, yoe 369, doy 306 and doe 135080, and 4 * 146097 + 135080 - 719468 gives 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  // Floors toward minus infinity for negative counts, so days before 0000-03-01 fall into the
  // earlier 400-year era instead of era 0.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

int64_t ToMilliseconds(TDateTime value) {
  return std::llround((value - UnixDateDelta) * SecondsPerDay * 1000.0);
}

}  // namespace

int64_t DateTimeToUnix(TDateTime value) { return ToMilliseconds(value) / 1000; }

TDateTime UnixToDateTime(int64_t seconds) {
  return UnixDateDelta + static_cast<double>(seconds) / SecondsPerDay;
}

int64_t NowLocalUnix() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  platform::LocalTime(now, local);
  return DaysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) * SecondsPerDay +
         local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

TDateTime NowLocal() { return UnixToDateTime(NowLocalUnix()); }

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int millisecond) {
  // Computed as UnixToDateTime computes it, so a time encoded here and one read back from
  // stored seconds are the same double.
  const double ms = static_cast<double>(DaysFromCivil(year, month, day)) * 86400000.0 +
                    hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + millisecond;
  return UnixDateDelta + ms / 86400000.0;
}

TDateParts DecodeDateTime(TDateTime value) {
  const int64_t ms = ToMilliseconds(value);
  int64_t days = ms / (SecondsPerDay * 1000);
  int64_t rest = ms % (SecondsPerDay * 1000);
  // Division truncates toward zero, so a time before 1970 leaves a negative rest: ms -1 gives days
  // 0 and rest -1, moved here to days -1 and rest 86399999, that is 1969-12-31 23:59:59.999.
  if (rest < 0) {
    rest += SecondsPerDay * 1000;
    --days;
  }
  TDateParts parts{};
  CivilFromDays(days, parts.year, parts.month, parts.day);
  parts.hour = static_cast<int>(rest / 3600000);
  parts.minute = static_cast<int>(rest / 60000 % 60);
  parts.second = static_cast<int>(rest / 1000 % 60);
  parts.millisecond = static_cast<int>(rest % 1000);
  return parts;
}

int YearOf(TDateTime value) { return DecodeDateTime(value).year; }

TDateTime IncMinute(TDateTime value, int64_t minutes) {
  return value + static_cast<double>(minutes) / (24.0 * 60.0);
}

}  // namespace kvr
