#pragma once

#include "common/errors.h"

namespace kvr {

// Writing, copying into or reading back a zip archive failed; the message names the file and
// the cause (a full disk, a damaged entry, an entry that does not read back as written).
class EZipError : public EKVRError {
 public:
  using EKVRError::EKVRError;
};

}  // namespace kvr
