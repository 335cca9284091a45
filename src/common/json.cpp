#include "common/json.h"

#include <charconv>
#include <ostream>

#include "common/strutil.h"
#include "common/unicode.h"

namespace kvr {

namespace {

void AppendHexEscape(std::string& out, char16_t unit) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  out += "\\u";
  out += Hex[(unit >> 12) & 0xF];
  out += Hex[(unit >> 8) & 0xF];
  out += Hex[(unit >> 4) & 0xF];
  out += Hex[unit & 0xF];
}

template <typename T>
void AppendInteger(std::string& out, T value) {
  char buffer[24];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, end);
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view utf8) {
  out += '"';
  // Plain ASCII runs are copied in one go; only escapes walk code units.
  size_t pos = 0;
  while (pos < utf8.size()) {
    const auto c = static_cast<unsigned char>(utf8[pos]);
    if (c >= 32 && c < 128 && c != '"' && c != '\\' && c != '/') {
      size_t end = pos + 1;
      while (end < utf8.size()) {
        const auto d = static_cast<unsigned char>(utf8[end]);
        if (d < 32 || d >= 128 || d == '"' || d == '\\' || d == '/') break;
        ++end;
      }
      out.append(utf8, pos, end - pos);
      pos = end;
      continue;
    }
    char32_t cp = DecodeUtf8(utf8, pos);
    switch (cp) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '/': out += "\\/"; continue;
      case '\b': out += "\\b"; continue;
      case '\t': out += "\\t"; continue;
      case '\n': out += "\\n"; continue;
      case '\f': out += "\\f"; continue;
      case '\r': out += "\\r"; continue;
      default: break;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      AppendHexEscape(out, static_cast<char16_t>(0xD800 + (cp >> 10)));
      AppendHexEscape(out, static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      AppendHexEscape(out, static_cast<char16_t>(cp));
    }
  }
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
    case Type::string: AppendJsonString(out, value.get_ref<const std::string&>()); break;
    case Type::boolean: out += value.get<bool>() ? "true" : "false"; break;
    case Type::number_integer: AppendInteger(out, value.get<int64_t>()); break;
    case Type::number_unsigned: AppendInteger(out, value.get<uint64_t>()); break;
    case Type::number_float: out += FormatFloat(value.get<double>()); break;
    case Type::null:
    case Type::discarded:
    case Type::binary: out += "null"; break;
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
