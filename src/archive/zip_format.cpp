/*
 * Packs a moment into the MS-DOS date and time fields that zip headers store.
 */
#include "archive/zip_format.h"

#include "platform/system.h"

namespace kvr::zipformat {

uint32_t DosDateTime(std::time_t moment) {
  std::tm local{};
  if (!platform::LocalTime(moment, local)) return (1u << 5 | 1u) << 16;  // 1980-01-01 00:00
  const int year = local.tm_year + 1900;
  if (year < 1980) return (1u << 5 | 1u) << 16;
  // Past 2107 it clamps to the last value the fields can hold, 2107-12-31 23:59:58.
  if (year > 2107) return (127u << 9 | 12u << 5 | 31u) << 16 | (23u << 11 | 59u << 5 | 29u);
  const auto date =
      static_cast<uint32_t>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  // The 5-bit seconds field counts two-second steps, so 59 s is stored as 29.
  const auto time =
      static_cast<uint32_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  return date << 16 | time;
}

}  // namespace kvr::zipformat
