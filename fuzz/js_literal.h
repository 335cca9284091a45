#pragma once

// A strict reader of the graph script as a JavaScript engine reads it: the element texts are
// object literals of string keys and string, integer or string-array values. Anything the
// writer never produces (other escapes, raw line terminators in a string, malformed UTF-8)
// is rejected, so a value that ends its literal early shows as a broken element.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvr::fuzz {

struct TJsValue {
  enum class TKind { String, Integer, StringArray } kind = TKind::String;
  std::u16string text;                // String: the decoded UTF-16 code units
  long long integer = 0;              // Integer
  std::vector<std::u16string> items;  // StringArray
};

using TJsObject = std::vector<std::pair<std::string, TJsValue>>;  // keys in written order

// Reads `text` as exactly one object literal; nullopt with the reason in `why` otherwise.
std::optional<TJsObject> ReadJsObject(std::string_view text, std::string* why);

// The lines of the graph script file `bytes` (byte-order mark, then CR LF ended lines): the
// node and edge element texts in order. Fails (Fail) on any deviation from the layout or an
// element that is not a clean object literal.
struct TGraphScript {
  std::vector<TJsObject> nodes;
  std::vector<TJsObject> edges;
};
TGraphScript ReadGraphScript(std::string_view bytes);

// The value of `key` in `object`, or Fail.
const TJsValue& Member(const TJsObject& object, std::string_view key);

}  // namespace kvr::fuzz
