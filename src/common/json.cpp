/*
 * Escapes UTF-8 text for JSON string literals and writes TJSONObject values compactly, with no
 * spaces. AppendEscaped, built once per escaping mode, does the escaping for both public escaping
 * calls. It also escapes every string and key that AppendCompactJson writes, and those always use
 * the ASCII-only mode.
 */
#include "common/json.h"

#include <array>
#include <charconv>
#include <ostream>

#include "common/strutil.h"
#include "common/unicode.h"

namespace kvr {

namespace {

// Writes \uXXXX for one UTF-16 code unit into `at`.
char* HexEscape(char* at, char16_t unit) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  *at++ = '\\';
  *at++ = 'u';
  *at++ = Hex[(unit >> 12) & 0xF];
  *at++ = Hex[(unit >> 8) & 0xF];
  *at++ = Hex[(unit >> 4) & 0xF];
  *at++ = Hex[unit & 0xF];
  return at;
}

// The bytes written as they are: printable ASCII and U+007F, except the quote and the
// backslash, and except the slash where it is escaped.
constexpr std::array<bool, 256> PlainBytes(bool escapeSlash) {
  std::array<bool, 256> plain{};
  // Bytes below 32 and from 128 up are left out of the table, so control characters and every
  // multibyte sequence reach the decoder; with AsciiOnly the slash does too.
  for (int c = 32; c < 128; ++c) plain[c] = c != '"' && c != '\\' && (c != '/' || !escapeSlash);
  return plain;
}

template <TJsonEscaping Escaping>
void AppendEscaped(std::string& out, std::string_view utf8) {
  constexpr bool asciiOnly = Escaping == TJsonEscaping::AsciiOnly;
  // The table is built at compile time, one for each mode.
  static constexpr std::array<bool, 256> plain = PlainBytes(asciiOnly);
  // Runs of plain bytes are copied in one go; only escapes walk code units.
  size_t pos = 0;
  while (pos < utf8.size()) {
    const size_t run = pos;
    while (pos < utf8.size() && plain[static_cast<unsigned char>(utf8[pos])]) ++pos;
    out.append(utf8, run, pos - run);
    if (pos == utf8.size()) break;
    char32_t cp = DecodeUtf8(utf8, pos);
    switch (cp) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '/':
        out += "\\/";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\r':
        out += "\\r";
        continue;
      default:
        break;
    }
    if (!asciiOnly && cp >= 32 && cp != 0x2028 && cp != 0x2029) {
      AppendUtf8(out, cp);
      continue;
    }
    char escape[12];
    char* end = escape;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      end = HexEscape(end, static_cast<char16_t>(0xD800 + (cp >> 10)));
      end = HexEscape(end, static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      end = HexEscape(end, static_cast<char16_t>(cp));
    }
    out.append(escape, end);
  }
}

template <typename T>
void AppendInteger(std::string& out, T value) {
  char buffer[24];
  // 24 bytes hold any 64-bit integer, which is at most 20 digits plus a sign.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, end);
}

}  // namespace

// Picks one of the two instantiations at run time, so each escaping loop keeps its mode fixed at
// compile time.
void AppendEscapedJson(std::string& out, std::string_view utf8, TJsonEscaping escaping) {
  if (escaping == TJsonEscaping::AsciiOnly)
    AppendEscaped<TJsonEscaping::AsciiOnly>(out, utf8);
  else
    AppendEscaped<TJsonEscaping::ScriptText>(out, utf8);
}

// Always uses the ASCII-only mode, so the result contains only ASCII bytes whatever the input.
void AppendJsonString(std::string& out, std::string_view utf8) {
  out += '"';
  AppendEscaped<TJsonEscaping::AsciiOnly>(out, utf8);
  out += '"';
}

std::string JsonString(std::string_view utf8) {
  std::string out;
  AppendJsonString(out, utf8);
  return out;
}

void AppendCompactJson(std::string& out, const TJSONObject& value) {
  using Type = TJSONObject::value_t;
  switch (value.type()) {
    case Type::object: {
      out += '{';
      bool first = true;
      // Keys are escaped as ASCII-only strings, in the order the object iterates them.
      for (const auto& [key, item] : value.items()) {
        if (!first) out += ',';
        first = false;
        AppendJsonString(out, key);
        out += ':';
        AppendCompactJson(out, item);
      }
      out += '}';
      break;
    }
    case Type::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ',';
        first = false;
        AppendCompactJson(out, item);
      }
      out += ']';
      break;
    }
    case Type::string:
      AppendJsonString(out, value.get_ref<const std::string&>());
      break;
    case Type::boolean:
      out += value.get<bool>() ? "true" : "false";
      break;
    case Type::number_integer:
      AppendInteger(out, value.get<int64_t>());
      break;
    case Type::number_unsigned:
      AppendInteger(out, value.get<uint64_t>());
      break;
    case Type::number_float:
      out += FormatFloat(value.get<double>());
      break;
    // Values that have no JSON text of their own are written as null.
    case Type::null:
    case Type::discarded:
    case Type::binary:
      out += "null";
      break;
  }
}

std::string ToCompactJson(const TJSONObject& value) {
  std::string out;
  AppendCompactJson(out, value);
  return out;
}

void WriteCompactJson(std::ostream& out, const TJSONObject& value) {
  const std::string text = ToCompactJson(value);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

TJSONObject ParseJson(std::string_view text) { return TJSONObject::parse(text); }

}  // namespace kvr
