#include "common/guid.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "common/errors.h"

namespace kvr {

std::string CreateGuidString() {
  std::array<unsigned char, 16> bytes{};
  size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw EKVRError(std::string("cannot create a GUID: ") + std::strerror(errno));
    filled += static_cast<size_t>(got);
  }
  bytes[6] = (bytes[6] & 0x0F) | 0x40;  // version 4: random
  bytes[8] = (bytes[8] & 0x3F) | 0x80;  // the standard variant
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string guid = "{";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) guid += '-';
    guid += Hex[bytes[i] >> 4];
    guid += Hex[bytes[i] & 0x0F];
  }
  return guid + "}";
}

}  // namespace kvr
