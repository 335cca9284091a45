#include "app/run_hashes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "archive/hashed_output.h"
#include "common/errors.h"
#include "common/file_descriptor.h"
#include "common/progress.h"

namespace kvr {

namespace {

constexpr size_t ReadBlock = size_t{1} << 20;

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

ECaseFileError Changed(const std::string& path) {
  return ECaseFileError("the case file \"" + path +
                        "\" changed while it was exported (it was replaced or written to); "
                        "export it again once nothing writes to it");
}

ECaseFileError Unreadable(const std::string& path, int error) {
  return ECaseFileError("cannot read the case file \"" + path + "\": " + std::strerror(error));
}

}  // namespace

TFileVersion TFileVersion::Of(const struct stat& info) {
  return {info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

bool TFileVersion::operator==(const TFileVersion& other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         SameTime(modified, other.modified) && SameTime(changed, other.changed);
}

TFileVersion CaseFileVersion(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) throw Unreadable(path, errno);
  return TFileVersion::Of(info);
}

void RequireUnchangedCaseFile(const std::string& path, const TFileVersion& readVersion) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !(TFileVersion::Of(info) == readVersion))
    throw Changed(path);
}

std::string Sha256OfUnchangedCaseFile(const std::string& path, const TFileVersion& readVersion,
                                      const std::stop_token& stop) {
  const TFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) throw Unreadable(path, errno);
  const auto requireUnchanged = [&] {
    struct stat info {};
    if (fstat(file.get(), &info) != 0 || !(TFileVersion::Of(info) == readVersion))
      throw Changed(path);
  };
  requireUnchanged();
  TSha256 digest;
  std::string block(ReadBlock, '\0');
  for (;;) {
    ThrowIfStopped(stop);
    const ssize_t got = read(file.get(), block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw Unreadable(path, errno);
    if (got == 0) break;
    digest.Update({block.data(), static_cast<size_t>(got)});
  }
  requireUnchanged();
  return digest.FinishHex();
}

}  // namespace kvr
