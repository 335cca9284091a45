/*
 * Small helpers for case media and posting HTML: a CRC-32 over UTF-16 units with its table built
 * at compile time, file-name masking, URL cleanup, image address extraction and HTML to plain
 * text, the last two through shared TRegex patterns.
 */
#include "common/text_helpers.h"

#include <array>

#include "common/regex.h"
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
  ForEachUtf16Unit(
      utf8, [&](char16_t unit) { crc = CrcTable[(crc ^ (unit & 0xFF)) & 0xFF] ^ (crc >> 8); });
  return crc;
}

std::string MaskReservedDeviceName(std::string_view name) {
  std::string result(name);
  // Each test looks at `name`, not at `result`: "con.con" first becomes "con._con_", then is
  // replaced from the name again and ends as "_con_.con".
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

namespace kvr {

std::vector<std::string> ExtractImageSources(std::string_view html) {
  std::vector<std::string> sources;
  const auto add = [&](const TRegex::TMatch& m) { sources.emplace_back(m.group1); };
  // All img sources come before any background image, not in document order.
  ImageSourcePattern().ForEachMatch(html, add);
  BackgroundImagePattern().ForEachMatch(html, add);
  return sources;
}

std::string HtmlToPlainText(std::string_view html) {
  // Tags and four-character entities match with letter case and "." over line breaks.
  static const TRegex tag(R"re(<[^>]*?>)re", TRegex::DotAll);
  static const TRegex entity(R"re(\&.{4}\;)re", TRegex::DotAll);
  std::string text = ReplaceAll(html, "\r\n", "");
  text = tag.RemoveAll(text);
  text = entity.RemoveAll(text);
  // Without re-reading, four blanks become two and three become two.
  return ReplaceAll(text, "  ", " ");
}

}  // namespace kvr
