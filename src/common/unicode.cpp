/*
 * Converts text between UTF-8, UTF-16 and Windows-1252, and case-maps or compares it in ASCII
 * only. DecodeUtf8 and AppendUtf8 are the two building blocks. Decoding reads one code point at a
 * time from a position the caller holds and moves it forward. The other converters loop over it,
 * directly or through ForEachUtf16Unit, or pass code points to AppendUtf8. Malformed input never
 * stops a conversion: it becomes U+FFFD one byte at a time, so a loop always moves on through any
 * byte string.
 */
#include "common/unicode.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace kvr {

char32_t DecodeUtf8(std::string_view text, size_t& pos) {
  const auto byteAt = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  // Requires pos < text.size(); nothing here checks it.
  const unsigned char lead = byteAt(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  // The lead byte's high bits give the sequence length and its low bits seed cp. minimum is the
  // smallest value that needs this length. Example: C3 A9 gives length 2 and cp 0x03, and the loop
  // makes (0x03<<6)|0x29 = 0xE9.
  int length = 0;
  char32_t cp = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, minimum = 0x10000;
  } else {
    // A continuation byte (10xxxxxx) or a byte of 0xF8 and above cannot start a sequence.
    ++pos;
    return ReplacementCharacter;
  }
  // The sequence would run past the end of the text.
  if (pos + length > text.size()) {
    ++pos;
    return ReplacementCharacter;
  }
  for (int i = 1; i < length; ++i) {
    const unsigned char next = byteAt(pos + i);
    // Each failure consumes only the lead byte, so the next byte is examined again as a possible
    // start.
    if ((next & 0xC0) != 0x80) {
      ++pos;
      return ReplacementCharacter;
    }
    cp = (cp << 6) | (next & 0x3F);
  }
  // Rejects overlong forms, such as C0 80 decoding to 0, which is below minimum 0x80. Also rejects
  // values above U+10FFFF and the surrogate range.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return ReplacementCharacter;
  }
  pos += length;
  return cp;
}

// The byte count follows the range of cp. Values are written as given; ToUtf8 maps lone surrogates
// to U+FFFD before they get here.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::u16string ToUtf16(std::string_view utf8) {
  std::u16string out;
  // A code point never takes more UTF-16 units than UTF-8 bytes (a 4-byte sequence gives 2 units),
  // so this reserve is always enough.
  out.reserve(utf8.size());
  ForEachUtf16Unit(utf8, [&](char16_t unit) { out += unit; });
  return out;
}

std::string ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t unit = utf16[i];
    // A high surrogate followed by a low one is combined. D83D DE00 gives 0x10000 + (0x3D<<10) +
    // 0x200 = 0x1F600, and the low unit is skipped.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      AppendUtf8(out, ReplacementCharacter);
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

bool IsValidUtf8(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    // ASCII, eight bytes at a time where it can.
    uint64_t eight = 0;
    // The mask tests the top bit of each of the eight bytes, and memcpy reads them without an
    // alignment requirement.
    if (pos + 8 <= text.size() &&
        (std::memcpy(&eight, text.data() + pos, 8), (eight & 0x8080808080808080u) == 0)) {
      pos += 8;
      continue;
    }
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const size_t start = pos;
    // DecodeUtf8 returns U+FFFD after one byte only on failure. A validly encoded U+FFFD consumes
    // three bytes and is accepted.
    if (DecodeUtf8(text, pos) == ReplacementCharacter && pos - start == 1 &&
        static_cast<unsigned char>(text[start]) >= 0x80) {
      return false;
    }
  }
  return true;
}

std::string SanitizeUtf8(std::string_view text) {
  // Valid text is copied unchanged without decoding.
  if (IsValidUtf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  size_t pos = 0;
  while (pos < text.size()) AppendUtf8(out, DecodeUtf8(text, pos));
  return out;
}

std::string Windows1252ToUtf8(std::string_view text) {
  // 0x80..0x9F differ from Latin-1; undefined positions map to U+FFFD.
  static constexpr std::array<char16_t, 32> High = {
      0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // Bytes outside 0x80..0x9F map to the code point of the same value, as in Latin-1.
    AppendUtf8(out, (b >= 0x80 && b < 0xA0) ? High[b - 0x80] : b);
  }
  return out;
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// Code points above U+FFFF compare by their surrogate units, so they sort below U+E000..U+FFFF.
// Example: "a" against "B" folds to 0x41 against 0x42 and gives -1. When one text is a prefix of
// the other, the shorter comes first.
int CompareTextAscii(std::string_view a, std::string_view b) {
  const std::u16string x = ToUtf16(a), y = ToUtf16(b);
  const auto fold = [](char16_t c) {
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
  };
  const size_t n = std::min(x.size(), y.size());
  for (size_t i = 0; i < n; ++i) {
    const char16_t p = fold(x[i]), q = fold(y[i]);
    if (p != q) return p < q ? -1 : 1;
  }
  if (x.size() == y.size()) return 0;
  return x.size() < y.size() ? -1 : 1;
}

}  // namespace kvr
