/*
 * Parses the graph script back into node and edge objects so fuzz targets can check them.
 * ReadGraphScript splits the bytes into CR LF lines, and ReadArrayLines cuts each element line
 * down to one object literal. ReadJsObject checks that literal is valid UTF-8 before a one-shot
 * TReader parses it. Layout errors go through Fail, while element errors come back as a reason
 * string.
 */
#include "js_literal.h"

#include <cstdint>

#include "common/unicode.h"
#include "fuzz_support.h"

namespace kvr::fuzz {

namespace {

// Recursive-descent parser over one view. FPos only moves forward and FWhy keeps the first error,
// so each TReader serves a single Object call.
class TReader {
 public:
  explicit TReader(std::string_view text) : FText(text) {}

  std::optional<TJsObject> Object(std::string* why) {
    TJsObject object;
    // Success needs the whole view consumed after trailing spaces. When ReadObject succeeded but
    // bytes remain, FWhy is still empty and the generic reason is used.
    if (!ReadObject(object) || (SkipBlanks(), FPos != FText.size())) {
      if (why) *why = FWhy.empty() ? "text after the object" : FWhy;
      return std::nullopt;
    }
    return object;
  }

 private:
  // Always returns false so callers can write return Error(...). A later error never overwrites
  // the first, whose offset is FPos at that moment.
  bool Error(std::string why) {
    if (FWhy.empty()) FWhy = std::move(why) + " at byte " + std::to_string(FPos);
    return false;
  }
  // Only the space character counts as a blank; tabs, CR and LF are not skipped and end up as
  // parse errors.
  void SkipBlanks() {
    while (FPos < FText.size() && FText[FPos] == ' ') ++FPos;
  }
  bool Take(char c) {
    SkipBlanks();
    if (FPos < FText.size() && FText[FPos] == c) {
      ++FPos;
      return true;
    }
    return false;
  }
  bool Expect(char c) { return Take(c) || Error(std::string("expected '") + c + "'"); }

  // Nested objects are not accepted as values. Duplicate keys are both kept, in written order.
  bool ReadObject(TJsObject& object) {
    if (!Expect('{')) return false;
    if (Take('}')) return true;
    do {
      std::u16string key;
      if (!ReadString(key)) return false;
      if (!Expect(':')) return false;
      TJsValue value;
      if (!ReadValue(value)) return false;
      object.emplace_back(ToUtf8(key), std::move(value));
    } while (Take(','));
    return Expect('}');
  }

  // Any value not opening with a quote or bracket is tried as an integer, so true, null or a
  // nested object fail there with "expected a value".
  bool ReadValue(TJsValue& value) {
    SkipBlanks();
    if (FPos >= FText.size()) return Error("missing value");
    const char c = FText[FPos];
    if (c == '"') {
      value.kind = TJsValue::TKind::String;
      return ReadString(value.text);
    }
    if (c == '[') {
      value.kind = TJsValue::TKind::StringArray;
      ++FPos;
      if (Take(']')) return true;
      do {
        value.items.emplace_back();
        if (!ReadString(value.items.back())) return false;
      } while (Take(','));
      return Expect(']');
    }
    value.kind = TJsValue::TKind::Integer;
    return ReadInteger(value.integer);
  }

  // No blank may sit between the minus sign and the digits. For example, "-0" gives 0 and "01"
  // fails as a leading zero. "9223372036854775808" (2 to the 63) fails, while its negation gives
  // the smallest long long.
  bool ReadInteger(long long& number) {
    const bool negative = FPos < FText.size() && FText[FPos] == '-';
    if (negative) ++FPos;
    const size_t digits = FPos;
    unsigned long long magnitude = 0;
    while (FPos < FText.size() && FText[FPos] >= '0' && FText[FPos] <= '9') {
      magnitude = magnitude * 10 + static_cast<unsigned>(FText[FPos] - '0');
      if (magnitude > (1ull << 63)) return Error("integer out of range");
      ++FPos;
    }
    if (FPos == digits) return Error("expected a value");
    if (FPos - digits > 1 && FText[digits] == '0') return Error("leading zero");
    if (!negative && magnitude == (1ull << 63)) return Error("integer out of range");
    number = negative ? static_cast<long long>(0 - magnitude) : static_cast<long long>(magnitude);
    return true;
  }

  bool Hex4(char16_t& unit) {
    if (FText.size() - FPos < 4) return Error("short \\u escape");
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = FText[FPos++];
      value <<= 4;
      if (h >= '0' && h <= '9')
        value |= static_cast<unsigned>(h - '0');
      else if (h >= 'A' && h <= 'F')
        value |= static_cast<unsigned>(h - 'A' + 10);
      else if (h >= 'a' && h <= 'f')
        value |= static_cast<unsigned>(h - 'a' + 10);
      else
        return Error("bad \\u escape");
    }
    unit = static_cast<char16_t>(value);
    return true;
  }

  // Each escape adds one UTF-16 unit. Raw text is decoded from UTF-8 and re-encoded as UTF-16, so
  // an escaped and a raw spelling of a character give the same units.
  bool ReadString(std::u16string& out) {
    SkipBlanks();
    if (FPos >= FText.size() || FText[FPos] != '"') return Error("expected a string");
    ++FPos;
    for (;;) {
      if (FPos >= FText.size()) return Error("unterminated string");
      const char c = FText[FPos];
      if (c == '"') {
        ++FPos;
        return true;
      }
      if (c == '\\') {
        if (++FPos >= FText.size()) return Error("unterminated escape");
        const char e = FText[FPos++];
        char16_t unit = 0;
        switch (e) {
          case '"':
            unit = u'"';
            break;
          case '\\':
            unit = u'\\';
            break;
          case '/':
            unit = u'/';
            break;
          case 'b':
            unit = u'\b';
            break;
          case 'f':
            unit = u'\f';
            break;
          case 'n':
            unit = u'\n';
            break;
          case 'r':
            unit = u'\r';
            break;
          case 't':
            unit = u'\t';
            break;
          case 'u':
            if (!Hex4(unit)) return false;
            break;
          default:
            // Steps back so the reported offset points at the escape letter, not past it.
            --FPos;
            return Error("escape the writer never makes");
        }
        out += unit;
        continue;
      }
      const char32_t cp = DecodeUtf8(FText, FPos);
      if (cp < 0x20 || cp == 0x2028 || cp == 0x2029) {
        return Error("raw control character or line terminator in a string");
      }
      // Splits code points above 0xFFFF into a surrogate pair. For U+1F600, subtracting 0x10000
      // gives 0xF600, so the units are 0xD800+0x3D = 0xD83D and 0xDC00+0x200 = 0xDE00.
      if (cp >= 0x10000) {
        out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
      } else {
        out += static_cast<char16_t>(cp);
      }
    }
  }

  std::string_view FText;
  size_t FPos = 0;
  std::string FWhy;
};

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}
bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Reads the elements of one array that starts on line `line` after `opening`; advances `line`
// past the array's last line.
std::vector<TJsObject> ReadArrayLines(const std::vector<std::string_view>& lines, size_t& line,
                                      std::string_view opening) {
  std::vector<TJsObject> elements;
  if (line >= lines.size() || !StartsWith(lines[line], opening))
    Fail("graph script: expected a line starting with \"" + std::string(opening) + "\"");
  std::string_view rest = lines[line].substr(opening.size());
  // An empty array is the opening directly followed by "];" on the same line.
  if (rest == "];") {
    ++line;
    return elements;
  }
  for (;;) {
    // Each element sits on its own line ending in "}," or, for the last one, "}];". The first
    // element shares the opening's line.
    const bool last = EndsWith(rest, "}];");
    if (!last && !EndsWith(rest, "},"))
      Fail("graph script: element line " + std::to_string(line + 1) + " does not end an element");
    // Strips only the separator so the element keeps its closing brace: "{...}];" loses two bytes
    // and "{...}," loses one.
    const std::string_view element = rest.substr(0, rest.size() - (last ? 2 : 1));
    std::string why;
    std::optional<TJsObject> object = ReadJsObject(element, &why);
    if (!object) Fail("graph script: line " + std::to_string(line + 1) + ": " + why);
    elements.push_back(std::move(*object));
    ++line;
    if (last) return elements;
    if (line >= lines.size()) Fail("graph script: array not closed");
    rest = lines[line];
  }
}

}  // namespace

std::optional<TJsObject> ReadJsObject(std::string_view text, std::string* why) {
  if (!IsValidUtf8(text)) {
    if (why) *why = "malformed UTF-8";
    return std::nullopt;
  }
  return TReader(text).Object(why);
}

TGraphScript ReadGraphScript(std::string_view bytes) {
  constexpr std::string_view Bom = "\xEF\xBB\xBF";
  if (!StartsWith(bytes, Bom)) Fail("graph script: no byte-order mark");
  bytes.remove_prefix(Bom.size());
  if (!EndsWith(bytes, "\r\n")) Fail("graph script: last line not ended by CR LF");
  std::vector<std::string_view> lines;
  // The CR LF check above guarantees every find succeeds, so end is never npos and the loop stops
  // exactly at the end of the bytes.
  for (size_t start = 0; start < bytes.size();) {
    const size_t end = bytes.find("\r\n", start);
    const std::string_view line = bytes.substr(start, end - start);
    // A CR without LF, or a bare LF, lands inside a line. For example, "a\r\r\n" yields the line
    // "a\r" and fails.
    if (line.find_first_of("\r\n") != std::string_view::npos)
      Fail("graph script: a lone CR or LF in line " + std::to_string(lines.size() + 1));
    lines.push_back(line);
    start = end + 2;
  }
  TGraphScript script;
  size_t line = 0;
  script.nodes = ReadArrayLines(lines, line, "var nodes = [");
  script.edges = ReadArrayLines(lines, line, "var edges = [");
  // After the two arrays, exactly one line must remain, and it must hold the settings text.
  if (line + 1 != lines.size() ||
      lines[line] != "var CalculateCommunities = true; var maxStartEdges = 1;")
    Fail("graph script: the settings line is not the last line");
  return script;
}

// Linear search in written order; with duplicate keys, the first one wins.
const TJsValue& Member(const TJsObject& object, std::string_view key) {
  for (const auto& [name, value] : object)
    if (name == key) return value;
  Fail("graph element without \"" + std::string(key) + "\"");
}

}  // namespace kvr::fuzz
