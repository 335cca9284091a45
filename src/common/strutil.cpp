/*
 * Locale-independent text helpers: prefix, suffix and substring tests, non-overlapping
 * replacement, strict number parsing through std::from_chars, shortest-form number formatting, and
 * splitting into lines at CR, LF or CR LF.
 */
#include "common/strutil.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace kvr {

bool StartsWith(std::string_view text, std::string_view prefix) {
  // substr clamps at the end, so a prefix longer than the text compares unequal.
  return text.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  // An empty `from` would match at every position; the text comes back unchanged.
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  // The next search starts after the hit, so replacing "aa" by "b" in "aaa" gives "ba".
  for (size_t hit; (hit = text.find(from, pos)) != std::string_view::npos;
       pos = hit + from.size()) {
    out.append(text, pos, hit - pos);
    out.append(to);
  }
  out.append(text, pos);
  return out;
}

namespace {

template <typename T>
std::optional<T> ParseInteger(std::string_view text) {
  // std::from_chars takes a leading minus for signed types but never a plus, so one plus is
  // dropped first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check rejects trailing characters such as "12a"; a value out of range sets an error
  // code.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<int32_t> ParseInt32(std::string_view text) { return ParseInteger<int32_t>(text); }
std::optional<int64_t> ParseInt64(std::string_view text) { return ParseInteger<int64_t>(text); }
std::optional<uint32_t> ParseUInt32(std::string_view text) {
  // Any minus is refused here, "-0" included.
  if (!text.empty() && text.front() == '-') return std::nullopt;
  return ParseInteger<uint32_t>(text);
}

std::string FormatFloat(double value) {
  // Negative zero compares equal to zero and also prints as "0".
  if (value == 0) return "0";
  if (!std::isfinite(value)) return std::isnan(value) ? "NAN" : (value > 0 ? "INF" : "-INF");
  // The fewest significant digits (at most 15) that read back to the value. No decimal with
  // fewer digits than the shortest form that reads back can, so the search starts there.
  char buffer[64];
  int precision = 0;
  {
    // std::to_chars without a precision writes the shortest form that reads back; counting its
    // digits gives 1 for 0.1, written "1e-01".
    const char* end =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
    for (const char* c = buffer; c != end && *c != 'e'; ++c) precision += *c >= '0' && *c <= '9';
  }
  // A value whose shortest form needs 16 or 17 digits starts at 15 and skips the loop, so it is
  // printed rounded to 15.
  for (precision = std::min(precision, 15); precision < 15; ++precision) {
    std::snprintf(buffer, sizeof buffer, "%.*e", precision - 1, value);
    if (std::strtod(buffer, nullptr) == value) break;
  }
  // Formatted again because a loop that runs out leaves the buffer one digit short of the final
  // precision.
  std::snprintf(buffer, sizeof buffer, "%.*e", precision - 1, value);
  // buffer: [-]d[.ddd]e[+-]xx -> digits and decimal exponent.
  const std::string_view text(buffer);
  const bool negative = text.front() == '-';
  const size_t ePos = text.find('e');
  std::string digits;
  for (char c : text.substr(negative ? 1 : 0, ePos - (negative ? 1 : 0)))
    if (c != '.') digits += c;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int exponent = std::atoi(buffer + ePos + 1);

  std::string out = negative ? "-" : "";
  const int count = static_cast<int>(digits.size());
  // Exponent 15 already switches: 1e15 gives "1E15", while 1e14 gives "100000000000000".
  if (exponent < -5 || exponent >= 15) {
    // Scientific form for very small or large values: 1.5E20, 1E-7.
    out += digits[0];
    if (count > 1) out += "." + digits.substr(1);
    out += "E" + std::to_string(exponent);
  } else if (exponent < 0) {
    out += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  } else if (exponent + 1 >= count) {
    // Digits "15" with exponent 2 give "150".
    out += digits + std::string(static_cast<size_t>(exponent + 1 - count), '0');
  } else {
    // Digits "15" with exponent 0 give "1.5".
    out += digits.substr(0, static_cast<size_t>(exponent + 1)) + "." +
           digits.substr(static_cast<size_t>(exponent + 1));
  }
  return out;
}

std::optional<double> ParseFloat(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Each CR, LF or CR LF ends a line and empty lines are kept: "a\r\n\nb" gives "a", "" and "b",
  // and a final terminator adds no empty line.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      lines.emplace_back(text.substr(start, i - start));
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

}  // namespace kvr
