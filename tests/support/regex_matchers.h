#pragma once

#include <gmock/gmock.h>

#include <regex>
#include <string>

// GoogleTest's MatchesRegex and ContainsRegex use the system's POSIX regular expressions where it
// has them and a bare subset elsewhere (Windows); these are ECMAScript ones everywhere.
namespace kvr::testing {

MATCHER_P(MatchesRegex, pattern, "matches the regular expression " + std::string(pattern)) {
  return std::regex_match(std::string(arg), std::regex(pattern));
}

MATCHER_P(ContainsRegex, pattern, "contains the regular expression " + std::string(pattern)) {
  return std::regex_search(std::string(arg), std::regex(pattern));
}

}  // namespace kvr::testing
