#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvr {

bool StartsWith(std::string_view text, std::string_view prefix);
bool EndsWith(std::string_view text, std::string_view suffix);
bool Contains(std::string_view text, std::string_view part);
// Replaces every occurrence, scanning left to right without re-reading replaced text.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

// Strict decimal conversions: optional sign, digits only, range checked. Anything else
// (blanks, empty text, overflow) gives no value.
std::optional<int32_t> ParseInt32(std::string_view text);
std::optional<int64_t> ParseInt64(std::string_view text);
std::optional<uint32_t> ParseUInt32(std::string_view text);

// Number formatting that never depends on the locale; the "." decimal separator is fixed.
// Shortest text that reads back to the same double, at most 15 significant digits.
std::string FormatFloat(double value);
std::optional<double> ParseFloat(std::string_view text);

std::vector<std::string> SplitLines(std::string_view text);

}  // namespace kvr
