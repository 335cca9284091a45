/*
 * Wraps a compiled PCRE2 pattern behind TRegex so callers never see the library types. The
 * constructor compiles in UTF mode with invalid UTF-8 allowed, then tries machine-code
 * compilation; ForEachMatch runs the search loop, and RemoveAll is built on it by copying the text
 * between matches. The two shared image patterns are function-local statics, compiled on first
 * use.
 */
#include "common/regex.h"

#include <pcre2.h>

#include <memory>
#include <string>

#include "common/errors.h"

namespace kvr {

namespace {

// Lets unique_ptr free the match data on every exit, also when the callback throws.
struct TMatchDataFree {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

}  // namespace

struct TRegex::TCode {
  pcre2_code* code = nullptr;
  ~TCode() { pcre2_code_free(code); }
};

TRegex::TRegex(std::string_view pattern, uint32_t options) : FCode(std::make_unique<TCode>()) {
  uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
  if (options & CaseInsensitive) flags |= PCRE2_CASELESS;
  if (options & DotAll) flags |= PCRE2_DOTALL;
  int error = 0;
  PCRE2_SIZE offset = 0;
  FCode->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags,
                              &error, &offset, nullptr);
  // The library's message and the pattern go into the error; FCode, already constructed, is
  // destroyed as the constructor unwinds.
  if (!FCode->code) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    throw EKVRError("invalid pattern \"" + std::string(pattern) +
                    "\": " + reinterpret_cast<const char*>(message));
  }
  pcre2_jit_compile(FCode->code, PCRE2_JIT_COMPLETE);  // falls back to the interpreter
}

TRegex::~TRegex() = default;
TRegex::TRegex(TRegex&&) noexcept = default;
TRegex& TRegex::operator=(TRegex&&) noexcept = default;

void TRegex::ForEachMatch(std::string_view subject,
                          const std::function<void(const TMatch&)>& f) const {
  // PCRE2's machine-code patterns read one byte past the end of a subject that ends inside a
  // UTF-8 sequence (\b does); such a subject is matched in a copy, whose terminator is that
  // byte. The matches still point into the caller's text.
  std::string copy;
  // Only a last byte of 0x80 or above can end inside a sequence; other subjects are searched in
  // place without a copy.
  if (!subject.empty() && static_cast<unsigned char>(subject.back()) >= 0x80) copy = subject;
  const auto* text = reinterpret_cast<PCRE2_SPTR>(copy.empty() ? subject.data() : copy.data());
  const std::unique_ptr<pcre2_match_data, TMatchDataFree> data(
      pcre2_match_data_create_from_pattern(FCode->code, nullptr));
  if (!data) throw EKVRError("out of memory for a pattern match");
  PCRE2_SIZE start = 0;
  // The bound includes the end itself, so an empty match after the last byte is still reported.
  while (start <= subject.size()) {
    const int rc = pcre2_match(FCode->code, text, subject.size(), start, 0, data.get(), nullptr);
    if (rc < 0) break;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    TMatch match;
    // Offsets are equal in the copy and in the subject, so the views are cut from the caller's
    // text.
    match.whole = subject.substr(ovector[0], ovector[1] - ovector[0]);
    if (rc > 1 && ovector[2] != PCRE2_UNSET)
      match.group1 = subject.substr(ovector[2], ovector[3] - ovector[2]);
    f(match);
    // An empty match would repeat forever: step over one byte.
    start = ovector[1] > ovector[0] ? ovector[1] : ovector[1] + 1;
  }
}

std::string TRegex::RemoveAll(std::string_view subject) const {
  std::string out;
  out.reserve(subject.size());
  size_t copied = 0;
  ForEachMatch(subject, [&](const TMatch& m) {
    // The offset comes from pointer subtraction, which holds because ForEachMatch cuts every view
    // from this subject: matches at 2..4 and 7..8 in a ten-byte text keep bytes 0-1, 4-6 and 8-9.
    const size_t at = static_cast<size_t>(m.whole.data() - subject.data());
    out.append(subject, copied, at - copied);
    copied = at + m.whole.size();
  });
  out.append(subject, copied);
  return out;
}

const TRegex& ImageSourcePattern() {
  static const TRegex pattern(R"re(<img.*?src="([^"]*?)".*?>)re",
                              TRegex::CaseInsensitive | TRegex::DotAll);
  return pattern;
}

const TRegex& BackgroundImagePattern() {
  static const TRegex pattern(R"re(background-image:[^"]*?url\(([^\)]+))re",
                              TRegex::CaseInsensitive | TRegex::DotAll);
  return pattern;
}

}  // namespace kvr
