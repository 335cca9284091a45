#pragma once

#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace kvr {

// The JSON object model: pairs keep the order in which they were added.
using TJSONObject = nlohmann::ordered_json;

// Appends the text as a JSON string literal, quotes included: \" \\ \/ \b \t \n \f \r;
// every other UTF-16 code unit below 32 or above 127 as \u with four upper-case hex digits
// (so a character outside the BMP gives two escapes). Malformed UTF-8 is read as U+FFFD.
void AppendJsonString(std::string& out, std::string_view utf8);
std::string JsonString(std::string_view utf8);

enum class TJsonEscaping {
  AsciiOnly,   // as AppendJsonString
  ScriptText,  // the slash and characters from U+007F on stay as they are (malformed UTF-8 as
               // U+FFFD), except U+2028 and U+2029, which end a line in older JavaScript
};
// Appends the text escaped as inside a JSON string literal, without the quotes: \" \\ \b \t
// \n \f \r, other code units below 32 as \u00XX; the rest as `escaping` says.
void AppendEscapedJson(std::string& out, std::string_view utf8, TJsonEscaping escaping);

// Compact text: no blanks or line breaks, pairs in insertion order, strings as above.
void AppendCompactJson(std::string& out, const TJSONObject& value);
std::string ToCompactJson(const TJSONObject& value);
void WriteCompactJson(std::ostream& out, const TJSONObject& value);

// Parses JSON text; throws nlohmann::json::exception on malformed input.
TJSONObject ParseJson(std::string_view text);

}  // namespace kvr
