/*
 * Computes an MD5 digest through the platform digest and returns it as hex; any runtime_error it
 * raises is rethrown as EKVRError with the cause attached.
 */
#include "common/md5.h"

#include <stdexcept>

#include "common/errors.h"
#include "platform/digest.h"

namespace kvr {

std::string Md5Hex(std::string_view bytes) {
  try {
    platform::TDigest digest(platform::TDigestKind::Md5);
    digest.Update(bytes);
    return platform::HexOf(digest.Finish());
  } catch (const std::runtime_error& e) {
    throw EKVRError(std::string("MD5 digest failed: ") + e.what());
  }
}

}  // namespace kvr
