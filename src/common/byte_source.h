#pragma once

#include <cstddef>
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

// Bytes held by the caller, handed out in pieces of at most `piece` bytes (more than 0).
class TTextSource : public TByteSource {
 public:
  TTextSource(std::string_view text, size_t piece) : FText(text), FPiece(piece) {}
  std::string_view Pull() override {
    const std::string_view bytes = FText.substr(0, FPiece);
    FText.remove_prefix(bytes.size());
    return bytes;
  }

 private:
  std::string_view FText;
  size_t FPiece;
};

}  // namespace kvr
