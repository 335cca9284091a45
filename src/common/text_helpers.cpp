#include "common/text_helpers.h"

#include <array>

#include "common/strutil.h"
#include "common/unicode.h"

namespace kvr {

namespace {

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> CrcTable = MakeCrcTable();

}  // namespace

uint32_t TextCRC32(std::string_view utf8) {
  uint32_t crc = 0;
  ForEachUtf16Unit(utf8, [&](char16_t unit) {
    crc = CrcTable[(crc ^ (unit & 0xFF)) & 0xFF] ^ (crc >> 8);
  });
  return crc;
}

std::string MaskReservedDeviceName(std::string_view name) {
  std::string result(name);
  if (EndsWith(name, ".con")) result = ReplaceAll(name, ".con", "._con_");
  if (StartsWith(name, "con.")) result = ReplaceAll(name, "con.", "_con_.");
  if (Contains(name, ".con.")) result = ReplaceAll(name, ".con.", "._con_.");
  return result;
}

std::string CleanMediaURL(std::string_view url) {
  std::string result = ReplaceAll(url, "&amp;", "&");
  result = ReplaceAll(result, "\"", "");
  return ReplaceAll(result, "'", "");
}

}  // namespace kvr
