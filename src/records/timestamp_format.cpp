#include "records/timestamp_format.h"

#include <cmath>
#include <ctime>
#include <iomanip>
#include <sstream>
#include <stdexcept>

#include "common/unicode.h"

namespace kvr {

namespace {

const std::locale& UserLocale() {
  static const std::locale locale = [] {
    try {
      return std::locale("");
    } catch (const std::runtime_error&) {
      return std::locale::classic();
    }
  }();
  return locale;
}

std::tm ToTm(const TDateParts& parts) {
  std::tm tm{};
  tm.tm_year = parts.year - 1900;
  tm.tm_mon = parts.month - 1;
  tm.tm_mday = parts.day;
  tm.tm_hour = parts.hour;
  tm.tm_min = parts.minute;
  tm.tm_sec = parts.second;
  // Day of the week and of the year, for locales whose formats name them. 1899-12-30 was a
  // Saturday.
  const auto days = static_cast<int64_t>(EncodeDateTime(parts.year, parts.month, parts.day));
  tm.tm_wday = static_cast<int>(((days + 6) % 7 + 7) % 7);
  tm.tm_yday = static_cast<int>(days - static_cast<int64_t>(EncodeDateTime(parts.year, 1, 1)));
  return tm;
}

}  // namespace

std::string formatTimestampUTC(TDateTime value) { return formatTimestampUTC(value, UserLocale()); }

std::string formatTimestampUTC(TDateTime value, const std::locale& locale) {
  const TDateParts parts = DecodeDateTime(value);
  const std::tm tm = ToTm(parts);
  const bool midnight =
      parts.hour == 0 && parts.minute == 0 && parts.second == 0 && parts.millisecond == 0;
  std::ostringstream text;
  text.imbue(locale);
  if (locale == std::locale::classic()) {
    // The C locale's %x and %X, written out: the Windows C runtime gives nothing for a year
    // before 1900 (the zero date, 1899-12-30).
    text << std::setfill('0') << std::setw(2) << parts.month << '/' << std::setw(2) << parts.day
         << '/' << std::setw(2) << (parts.year % 100 + 100) % 100;
    if (!midnight)
      text << ' ' << std::setw(2) << parts.hour << ':' << std::setw(2) << parts.minute << ':'
           << std::setw(2) << parts.second;
  } else {
    text << std::put_time(&tm, "%x");
    if (!midnight) text << ' ' << std::put_time(&tm, "%X");
  }
  // A locale with a legacy character set could give bytes that are not UTF-8.
  return SanitizeUtf8(text.str()) + " UTC";
}

}  // namespace kvr
