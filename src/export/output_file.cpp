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

TOutputFile::~TOutputFile() {
  if (FFile) std::fclose(FFile);
}

void TOutputFile::Flush() {
  if (FBuffer.empty()) return;
  if (std::fwrite(FBuffer.data(), 1, FBuffer.size(), FFile) != FBuffer.size())
    Fail("cannot write", errno);
  FBuffer.clear();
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
