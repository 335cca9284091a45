#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kvr {

// A compiled PCRE2 pattern over UTF-8 text (UTF mode; invalid UTF-8 in a subject is matched
// byte-wise rather than rejected).
class TRegex {
 public:
  enum Options : uint32_t {
    None = 0,
    CaseInsensitive = 1,
    DotAll = 2,  // "." matches line breaks too
  };

  TRegex(std::string_view pattern, uint32_t options);  // throws EKVRError
  ~TRegex();
  TRegex(TRegex&&) noexcept;
  TRegex& operator=(TRegex&&) noexcept;

  struct TMatch {
    std::string_view whole;
    std::string_view group1;  // empty when the pattern has no group 1 or it did not take part
  };
  // Every match from left to right; each search starts where the previous match ended.
  void ForEachMatch(std::string_view subject, const std::function<void(const TMatch&)>& f) const;
  // The subject with every match removed.
  std::string RemoveAll(std::string_view subject) const;

 private:
  struct TCode;
  std::unique_ptr<TCode> FCode;
};

// The patterns that find image addresses in posting HTML: an img tag with a double-quoted src
// (group 1 the value), and a CSS background-image url( ... ) (group 1 up to the next ")").
// Both case-insensitive, "." matching line breaks, lazy repetition.
const TRegex& ImageSourcePattern();
const TRegex& BackgroundImagePattern();

}  // namespace kvr
