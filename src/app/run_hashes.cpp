#include "app/run_hashes.h"

#include <cerrno>
#include <vector>

#include "archive/hashed_output.h"
#include "common/file_descriptor.h"
#include "platform/files.h"

namespace kvr {

namespace {

constexpr size_t ReadBlock = size_t{1} << 20;

}  // namespace

std::string FileSha256(const std::string& path) {
  const TFd fd(platform::OpenFile(path, platform::OpenRead));
  if (fd.get() < 0) return {};
  TSha256 digest;
  std::vector<char> block(ReadBlock);
  bool ok = true;
  for (;;) {
    const ptrdiff_t got = platform::Read(fd.get(), block.data(), block.size());
    if (got < 0) ok = false;
    if (got <= 0) break;
    digest.Update({block.data(), static_cast<size_t>(got)});
  }
  return ok ? digest.FinishHex() : std::string();
}

void FillMissingHashes(TExportResult& result, const std::string& source,
                       const std::string& destination) {
  if (result.sourceSha256.empty()) result.sourceSha256 = FileSha256(source);
  if (result.packageSha256.empty()) result.packageSha256 = FileSha256(destination);
}

}  // namespace kvr
