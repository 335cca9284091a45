#pragma once

#include <string_view>

namespace kvr {

// Receives bytes in order: a file, a spool, a deflate stream, an entry of an archive. A piece
// need not outlive the call. Implementations raise EKVRError-derived errors naming what they
// write.
class TByteSink {
 public:
  virtual ~TByteSink() = default;
  virtual void Write(std::string_view bytes) = 0;
};

}  // namespace kvr
