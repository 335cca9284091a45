#pragma once

#include <string>

#include "common/errors.h"

namespace kvr {

// Writing, copying into or reading back a zip archive failed; the message names the file and
// the cause (a full disk, a damaged entry, an entry that does not read back as written).
class EZipError : public EKVRError {
 public:
  using EKVRError::EKVRError;
};

// The data of an entry of an archive being read do not match its CRC-32 or size, or cannot be
// decompressed: the archive is damaged there. Callers that read a case file report it as
// damage of the case, not as a failure of the package.
class EZipEntryDamaged : public EZipError {
 public:
  // `problem` follows the entry's name: "is damaged: CRC error".
  EZipEntryDamaged(const std::string& archive, const std::string& entry, const std::string& problem)
      : EZipError("entry \"" + entry + "\" of \"" + archive + "\" " + problem),
        FEntryProblem("entry \"" + entry + "\" " + problem) {}
  // The damage without the archive's name: entry "a.jpg" is damaged: CRC error.
  const std::string& entryProblem() const { return FEntryProblem; }

 private:
  std::string FEntryProblem;
};

}  // namespace kvr
