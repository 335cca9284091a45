/*
 * Writes and removes the ".sha256" file kept beside a package. The line comes from ChecksumLine
 * and is written to a claimed temporary file in the package's folder, which gets the package's
 * permissions. That file is closed and then renamed over the target, so the target is only ever
 * replaced by a finished file. TTemporaryFile ties cleanup to scope: on any throw, the temporary
 * is closed and removed; after the rename, only its claim is released.
 */
#include "app/checksum_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/claimed_folders.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "platform/files.h"
#include "platform/utf8_path.h"

namespace kvr {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view ChecksumSuffix = ".sha256";

// Closes and removes the claimed temporary file however the write ends; once it has been
// renamed into place only its claim goes.
class TTemporaryFile {
 public:
  TTemporaryFile(int fd, std::string path) : FFd(fd), FPath(std::move(path)) {}
  // FFd is still open here only if Close was never called.
  ~TTemporaryFile() {
    if (FFd >= 0) platform::CloseFile(FFd);
    if (FRenamed)
      ReleaseClaimedFolder(FPath);
    else
      RemoveClaimedFolder(FPath);
  }
  TTemporaryFile(const TTemporaryFile&) = delete;
  TTemporaryFile& operator=(const TTemporaryFile&) = delete;
  int fd() const { return FFd; }
  const std::string& path() const { return FPath; }
  // Closes the file; errno tells why when it fails.
  bool Close() {
    // FFd is cleared before closing, so the destructor never closes the descriptor a second time,
    // even when this close fails.
    const int fd = FFd;
    FFd = -1;
    return platform::CloseFile(fd) == 0;
  }
  void Renamed() { FRenamed = true; }

 private:
  int FFd;
  std::string FPath;
  bool FRenamed = false;
};

}  // namespace

std::string ChecksumFilePath(const std::string& package) {
  return package + std::string(ChecksumSuffix);
}

std::string ChecksumLine(std::string_view sha256Hex, std::string_view fileName) {
  std::string name;
  bool escaped = false;
  for (const char c : fileName) {
    switch (c) {
      case '\\':
        name += "\\\\";
        escaped = true;
        break;
      case '\n':
        name += "\\n";
        escaped = true;
        break;
      case '\r':
        name += "\\r";
        escaped = true;
        break;
      default:
        name += c;
    }
  }
  // This is the sha256sum form: two spaces separate hash and name, and a leading backslash marks
  // an escaped name. For example, name "a\nb" gives "\<hex>  a\nb" with a literal backslash-n.
  return (escaped ? "\\" : "") + std::string(sha256Hex) + "  " + name + "\n";
}

void WriteChecksumFile(const std::string& package, const std::string& sha256Hex) {
  const std::string target = ChecksumFilePath(package);
  const auto fail = [&](const std::string& why) {
    return EKVRError("cannot write the checksum file \"" + target + "\": " + why);
  };
  // An empty hash is refused rather than written as a line without a checksum.
  if (sha256Hex.empty()) throw fail("the package's SHA-256 is not known");
  const std::string packageName = Utf8Of(Utf8Path(package).filename());
  std::string temporary;
  const int fd = MakeClaimedFileBeside(package, "sha256-", temporary);
  if (fd < 0) throw fail(std::strerror(errno));
  TTemporaryFile file(fd, temporary);
  platform::CopyPermissions(file.fd(), package);
  if (!WriteAll(file.fd(), ChecksumLine(sha256Hex, packageName)) || !file.Close())
    throw fail(std::strerror(errno));
  if (platform::RenameReplacing(file.path(), target) != 0) throw fail(std::strerror(errno));
  // This is set only after a successful rename, so the destructor releases the claim instead of
  // removing the file.
  file.Renamed();
}

bool RemoveChecksumFile(const std::string& package, std::string* why) {
  std::error_code ec;
  fs::remove(Utf8Path(ChecksumFilePath(package)), ec);
  // std::filesystem::remove sets no error for a file that does not exist, so an absent checksum
  // file counts as removed; why is filled only on failure and when given.
  if (ec && why) *why = ec.message();
  return !ec;
}

}  // namespace kvr
