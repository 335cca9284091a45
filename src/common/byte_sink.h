#pragma once

#include <string>
#include <string_view>

namespace kvr {

// Receives bytes in order: a file, a spool, a deflate stream, an entry of an archive. A piece
// need not outlive the call. Implementations raise EKVRError-derived errors naming what they
// write.
class TByteSink {
 public:
  virtual ~TByteSink() = default;
  virtual void Write(std::string_view bytes) = 0;
  // A sink that gathers bytes into a block of its own may let a producer append to that block
  // in place, saving a copy: InPlace gives the block (the same string object for the sink's
  // life), and Filled is called after appending. nullptr: bytes come through Write only.
  virtual std::string* InPlace() { return nullptr; }
  virtual void Filled() {}
};

}  // namespace kvr
