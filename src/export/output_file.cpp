#include "export/output_file.h"

#include <cerrno>
#include <cstring>

#include "archive/deflate.h"
#include "archive/parallel_deflate.h"
#include "common/errors.h"
#include "platform/files.h"

namespace kvr {

TOutputFile::TOutputFile(std::string path) : FPath(std::move(path)) {
  FFile = platform::OpenStream(FPath, "wb");
  if (!FFile) Fail("cannot create", errno);
  FBuffer.reserve(FlushSize + FlushSize / 4);
}

TOutputFile::TOutputFile(std::string name, TByteSink& sink) : FPath(std::move(name)), FSink(&sink) {
  FBuffer.reserve(FlushSize + FlushSize / 4);
}

TOutputFile::TOutputFile(std::string name, TParallelDeflateStream& stream)
    : FPath(std::move(name)), FStream(&stream), FText(&stream.Pending()) {}

TOutputFile::~TOutputFile() noexcept {
  if (FFile) std::fclose(FFile);
}

void TOutputFile::Put(std::string_view bytes) {
  if (FStream) {
    FStream->Append(bytes);
    return;
  }
  if (FSink) {
    FSink->Write(bytes);
    return;
  }
  if (!FFile) throw EKVRError("cannot write \"" + FPath + "\": it is closed");
  if (std::fwrite(bytes.data(), 1, bytes.size(), FFile) != bytes.size())
    Fail("cannot write", errno);
}

void TOutputFile::Flush() {
  if (FStream) {
    FStream->Filled();
    return;
  }
  if (FBuffer.empty()) return;
  Put(FBuffer);
  FBuffer.clear();
}

void TOutputFile::WriteFileContents(const std::string& path) {
  Flush();
  std::FILE* in = platform::OpenStream(path, "rb");
  if (!in) throw EKVRError("cannot read \"" + path + "\": " + std::strerror(errno));
  struct TClose {
    std::FILE* file;
    ~TClose() { std::fclose(file); }
  } closer{in};
  std::string chunk(size_t{1} << 16, '\0');
  size_t n;
  while ((n = std::fread(chunk.data(), 1, chunk.size(), in)) > 0) Put({chunk.data(), n});
  if (std::ferror(in) != 0) throw EKVRError("cannot read \"" + path + "\"");
}

void TOutputFile::Close() {
  Flush();
  if (!FFile) return;
  std::FILE* file = FFile;
  FFile = nullptr;
  if (std::fclose(file) != 0) Fail("cannot write", errno);
}

void TOutputFile::Fail(std::string_view what, int error) const {
  throw EKVRError(std::string(what) + " \"" + FPath + "\": " + std::strerror(error));
}

}  // namespace kvr
