#pragma once

#include <stop_token>
#include <string>

#include "platform/files.h"

namespace kvr {

// What tells one state of a file from another: its device and index, its size and the times of
// its last change of content and of status (the last cannot be set back by a writer).
using TFileVersion = platform::TFileState;

// The version of the case file at `path` (links followed) before it is read; raises
// ECaseFileError naming it when it cannot be looked at.
TFileVersion CaseFileVersion(const std::string& path);

// Raises ECaseFileError naming the case file when the file at `path` is no longer the version
// `readVersion`: it was replaced or written to since, so what was read of it may not be what it
// holds.
void RequireUnchangedCaseFile(const std::string& path, const TFileVersion& readVersion);

// Lower-case hex SHA-256 of the case file, which must be the version `readVersion` when it is
// opened and still when it has been hashed (else ECaseFileError as RequireUnchangedCaseFile): so
// the hash is that of the bytes read before. A requested stop raises ECancelled.
std::string Sha256OfUnchangedCaseFile(const std::string& path, const TFileVersion& readVersion,
                                      const std::stop_token& stop);

}  // namespace kvr
