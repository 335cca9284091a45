#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kvr {

inline constexpr char32_t ReplacementCharacter = 0xFFFD;

// Decodes one code point at `pos` and advances it. Malformed or truncated sequences,
// overlong forms, surrogates and values above U+10FFFF decode as U+FFFD, consuming one byte.
char32_t DecodeUtf8(std::string_view text, size_t& pos);

void AppendUtf8(std::string& out, char32_t codePoint);

// Calls f(char16_t) for every UTF-16 code unit of the UTF-8 text, the way the text would
// be held as UTF-16 (characters above U+FFFF give a surrogate pair).
template <typename F>
void ForEachUtf16Unit(std::string_view utf8, F&& f) {
  size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t cp = DecodeUtf8(utf8, pos);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      f(static_cast<char16_t>(0xD800 + (cp >> 10)));
      f(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      f(static_cast<char16_t>(cp));
    }
  }
}

std::u16string ToUtf16(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string ToUtf8(std::u16string_view utf16);

bool IsValidUtf8(std::string_view text);
// The text with every malformed sequence replaced by U+FFFD; valid text is returned as is.
std::string SanitizeUtf8(std::string_view text);
std::string Windows1252ToUtf8(std::string_view text);

// ASCII-only case mapping: only the letters A-Z / a-z change, as the stored names expect.
std::string AsciiLower(std::string_view text);
std::string AsciiUpper(std::string_view text);
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);
// Orders texts by UTF-16 code unit with a-z folded to A-Z (the list comparison of names).
int CompareTextAscii(std::string_view a, std::string_view b);

}  // namespace kvr
