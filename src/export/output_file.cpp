#include "export/output_file.h"

#include <cerrno>
#include <cstring>

#include "common/errors.h"

namespace kvr {

TOutputFile::TOutputFile(std::string path) : FPath(std::move(path)) {
  FFile = std::fopen(FPath.c_str(), "wb");
  if (!FFile) Fail("cannot create", errno);
  FBuffer.reserve(FlushSize + FlushSize / 4);
}

TOutputFile::~TOutputFile() noexcept {
  if (FFile) std::fclose(FFile);
}

void TOutputFile::Flush() {
  if (FBuffer.empty()) return;
  if (std::fwrite(FBuffer.data(), 1, FBuffer.size(), FFile) != FBuffer.size())
    Fail("cannot write", errno);
  FBuffer.clear();
}

void TOutputFile::WriteFileContents(const std::string& path) {
  Flush();
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) throw EKVRError("cannot read \"" + path + "\": " + std::strerror(errno));
  char chunk[1 << 16];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) {
    if (std::fwrite(chunk, 1, n, FFile) != n) {
      const int error = errno;
      std::fclose(in);
      Fail("cannot write", error);
    }
  }
  const bool readFailed = std::ferror(in) != 0;
  std::fclose(in);
  if (readFailed) throw EKVRError("cannot read \"" + path + "\"");
}

void TOutputFile::Close() {
  if (!FFile) return;
  Flush();
  std::FILE* file = FFile;
  FFile = nullptr;
  if (std::fclose(file) != 0) Fail("cannot write", errno);
}

void TOutputFile::Fail(std::string_view what, int error) const {
  throw EKVRError(std::string(what) + " \"" + FPath + "\": " + std::strerror(error));
}

}  // namespace kvr
