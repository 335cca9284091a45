#pragma once

#include <string_view>

namespace kvr {

// Hands out bytes in order, a piece at a time. A piece stays valid until the next call; an
// empty piece ends the bytes. Implementations raise their own errors (a damaged source), which
// pass through whoever pulls.
class TByteSource {
 public:
  virtual ~TByteSource() = default;
  virtual std::string_view Pull() = 0;
};

}  // namespace kvr
