#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "archive/zip_error.h"

struct inflate_state;

namespace kvr {

// Deflate data that break the format, or inflate past the size declared for them. The message
// reads after an entry's name: "its deflate data are damaged (ISA-L error -3)".
class EInflateError : public EZipError {
 public:
  EInflateError(const std::string& message, bool isPastDeclaredSize)
      : EZipError(message), FIsPastDeclaredSize(isPastDeclaredSize) {}
  bool isPastDeclaredSize() const { return FIsPastDeclaredSize; }

 private:
  bool FIsPastDeclaredSize;
};

// One raw deflate stream at a time, inflated with ISA-L from pieces of input as they come and
// never past the size declared for it: however much the data would inflate to, at most one
// byte more than declared is made. Memory stays that of one ISA-L state. Not thread-safe.
class TInflater {
 public:
  TInflater();
  ~TInflater();
  TInflater(const TInflater&) = delete;
  TInflater& operator=(const TInflater&) = delete;

  // Starts a new stream declared to inflate to `declaredSize` bytes.
  void Begin(uint64_t declaredSize);
  // Inflates from the front of `input`, removing what it takes, into `out` (`room` bytes, more
  // than 0): the bytes made, which lie in `out`. Empty once all of `input` is taken or the
  // stream has ended. Damaged data raise EInflateError.
  std::string_view Inflate(std::string_view& input, char* out, size_t room);
  // The stream's end has been read.
  bool isEnded() const;
  // Bytes made since Begin.
  uint64_t size() const { return FSize; }

 private:
  std::unique_ptr<inflate_state> FState;
  uint64_t FDeclaredSize = 0;
  uint64_t FSize = 0;
};

}  // namespace kvr
