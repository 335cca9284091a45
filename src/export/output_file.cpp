/*
 * Buffers text for one output and hands it to a TByteSink: either a file of its own, opened
 * through TFileSink, or a sink the caller supplies. When the output is its own file or the sink
 * offers no in-place block, text gathers in FBuffer, and Flush writes it out and empties it. When
 * InPlace gives a block, text is written straight into it, and Flush only tells the sink the block
 * was filled. Close flushes and closes an owned file; the defaulted destructor writes nothing that
 * is still buffered.
 */
#include "export/output_file.h"

#include <cerrno>
#include <cstring>

#include "archive/parallel_deflate.h"
#include "common/byte_sink.h"
#include "common/errors.h"
#include "common/file_descriptor.h"
#include "common/file_io.h"
#include "platform/files.h"

namespace kvr {

// The text's own file, created with the permissions a new file gets from the umask.
class TOutputFile::TFileSink final : public TByteSink {
 public:
  explicit TFileSink(const std::string& path)
      : FPath(path),
        FFd(platform::OpenFile(
            path, platform::OpenWrite | platform::OpenCreate | platform::OpenTruncate, 0666)) {
    // A failed open throws with the errno text, so a constructed output always has an open file.
    if (FFd.get() < 0) Fail("cannot create");
  }
  void Write(std::string_view bytes) override {
    if (FFd.get() < 0) throw EKVRError("cannot write \"" + FPath + "\": it is closed");
    if (!WriteAll(FFd.get(), bytes)) Fail("cannot write");
  }
  void Close() {
    // Data can still fail to reach the file when it is closed, so a failed close is reported as a
    // write failure.
    if (!FFd.Close()) Fail("cannot write");
  }

 private:
  [[noreturn]] void Fail(std::string_view what) const {
    throw EKVRError(std::string(what) + " \"" + FPath + "\": " + std::strerror(errno));
  }

  const std::string FPath;
  TFd FFd;
};

TOutputFile::TOutputFile(std::string path)
    : FPath(std::move(path)), FFile(std::make_unique<TFileSink>(FPath)), FSink(FFile.get()) {
  // Reserving a quarter more than FlushSize lets the buffer run past the flush threshold without
  // reallocating.
  FBuffer.reserve(FlushSize + FlushSize / 4);
}

TOutputFile::TOutputFile(std::string name, TByteSink& sink) : FPath(std::move(name)), FSink(&sink) {
  if (std::string* block = sink.InPlace())
    FText = block;
  else
    FBuffer.reserve(FlushSize + FlushSize / 4);
}

TOutputFile::~TOutputFile() noexcept = default;

void TOutputFile::Flush() {
  if (FText != &FBuffer) {
    FSink->Filled();
    return;
  }
  if (FBuffer.empty()) return;
  FSink->Write(FBuffer);
  FBuffer.clear();
}

void TOutputFile::WriteFileContents(const std::string& path) {
  // Flushing first keeps the file's bytes after all text appended before them.
  Flush();
  AppendFile(*FSink, path);
}

void TOutputFile::Close() {
  Flush();
  if (FFile) FFile->Close();
}

}  // namespace kvr
