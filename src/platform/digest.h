#pragma once

#include <memory>
#include <string>
#include <string_view>

// Message digests and randomness: OpenSSL and getrandom on POSIX, the system's CNG on Windows.
namespace kvr::platform {

enum class TDigestKind { Md5, Sha256 };

class TDigest {
 public:
  // Raises std::runtime_error when the system offers no such digest.
  explicit TDigest(TDigestKind kind);
  ~TDigest();
  TDigest(const TDigest&) = delete;
  TDigest& operator=(const TDigest&) = delete;
  void Update(std::string_view bytes);
  // The digest's bytes; ends the digest.
  std::string Finish();

 private:
  struct TContext;
  std::unique_ptr<TContext> FContext;
};

// Lower-case hexadecimal text of bytes.
inline std::string HexOf(std::string_view bytes) {
  static constexpr char Hex[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char byte : bytes) {
    text += Hex[static_cast<unsigned char>(byte) >> 4];
    text += Hex[static_cast<unsigned char>(byte) & 0xF];
  }
  return text;
}

// Fills `buffer` from the system's source of randomness; raises std::runtime_error when it has
// none to give.
void RandomBytes(void* buffer, size_t size);

}  // namespace kvr::platform
