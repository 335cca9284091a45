/*
 * Builds a version 4 GUID from 16 random bytes, printed as upper-case hex digits inside braces.
 */
#include "common/guid.h"

#include <array>
#include <stdexcept>

#include "common/errors.h"
#include "platform/digest.h"

namespace kvr {

std::string CreateGuidString() {
  std::array<unsigned char, 16> bytes{};
  try {
    platform::RandomBytes(bytes.data(), bytes.size());
  } catch (const std::runtime_error& e) {
    throw EKVRError(std::string("cannot create a GUID: ") + e.what());
  }
  bytes[6] = (bytes[6] & 0x0F) | 0x40;  // version 4: random
  bytes[8] = (bytes[8] & 0x3F) | 0x80;  // the standard variant
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string guid = "{";
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Dashes go before bytes 4, 6, 8 and 10, giving groups of 4, 2, 2, 2 and 6 bytes, that is
    // 8-4-4-4-12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) guid += '-';
    guid += Hex[bytes[i] >> 4];
    guid += Hex[bytes[i] & 0x0F];
  }
  return guid + "}";
}

}  // namespace kvr
