/*
 * Guards the hash of a case file against changes. CaseFileVersion records the file's state before
 * it is read, and RequireUnchangedCaseFile compares the path's state later.
 * Sha256OfUnchangedCaseFile hashes the open file between two checks against that same version, and
 * any mismatch raises the error built by Changed.
 */
#include "app/run_hashes.h"

#include <cerrno>
#include <cstring>

#include "archive/hashed_output.h"
#include "common/errors.h"
#include "common/file_descriptor.h"
#include "common/progress.h"
#include "platform/files.h"

namespace kvr {

namespace {

constexpr size_t ReadBlock = size_t{1} << 20;

ECaseFileError Changed(const std::string& path) {
  return ECaseFileError("the case file \"" + path +
                        "\" changed while it was exported (it was replaced or written to); "
                        "export it again once nothing writes to it");
}

ECaseFileError Unreadable(const std::string& path, int error) {
  return ECaseFileError("cannot read the case file \"" + path + "\": " + std::strerror(error));
}

}  // namespace

TFileVersion CaseFileVersion(const std::string& path) {
  TFileVersion version;
  if (!platform::FileStateOf(path, version)) throw Unreadable(path, errno);
  return version;
}

void RequireUnchangedCaseFile(const std::string& path, const TFileVersion& readVersion) {
  TFileVersion version;
  // A file that can no longer be looked at counts as changed, not as unreadable.
  if (!platform::FileStateOf(path, version) || !(version == readVersion)) throw Changed(path);
}

std::string Sha256OfUnchangedCaseFile(const std::string& path, const TFileVersion& readVersion,
                                      const std::stop_token& stop) {
  const TFd file(platform::OpenFile(path, platform::OpenRead));
  if (file.get() < 0) throw Unreadable(path, errno);
  const auto requireUnchanged = [&] {
    TFileVersion version;
    // The open descriptor is checked, not the path, so the state is that of the very file being
    // read. The check runs before the first read and after the last.
    if (!platform::FileStateOf(file.get(), version) || !(version == readVersion))
      throw Changed(path);
  };
  requireUnchanged();
  TSha256 digest;
  std::string block(ReadBlock, '\0');
  for (;;) {
    // A stop is noticed once per 1 MiB block.
    ThrowIfStopped(stop);
    const ptrdiff_t got = platform::Read(file.get(), block.data(), block.size());
    if (got < 0) throw Unreadable(path, errno);
    if (got == 0) break;
    digest.Update({block.data(), static_cast<size_t>(got)});
  }
  requireUnchanged();
  return digest.FinishHex();
}

}  // namespace kvr
