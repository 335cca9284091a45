#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "archive/parallel_deflate.h"

namespace kvr {

class TByteSink;

// A text written through a buffer of its own, into a file or into a sink (such as a compressed
// entry of an archive). A file is created or replaced when the object is made; every failure
// raises EKVRError naming the file and the cause (a sink raises its own errors).
class TOutputFile {
 public:
  explicit TOutputFile(std::string path);
  // Writes into `sink`, which must outlive the object; `name` names the text in errors.
  TOutputFile(std::string name, TByteSink& sink);
  // Writes straight into the block `stream` fills, without a buffer of its own; `stream` must
  // outlive the object.
  TOutputFile(std::string name, TParallelDeflateStream& stream);
  ~TOutputFile() noexcept;  // closes without reporting; call Close to learn of failures
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;

  // Appending to Buffer() and calling Written() afterwards saves a copy of large texts.
  std::string& Buffer() { return *FText; }
  void Written() {
    if (FStream)
      FStream->Filled();
    else if (FBuffer.size() >= FlushSize)
      Flush();
  }
  void Write(std::string_view bytes) {
    FText->append(bytes);
    Written();
  }
  // Appends the bytes of the file at `path`.
  void WriteFileContents(const std::string& path);
  // Passes on what is buffered, so that bytes can go to the target by another way.
  void Flush();
  // Writes what is buffered and closes the file (a sink stays open for its owner to close).
  void Close();
  const std::string& Path() const { return FPath; }

 private:
  static constexpr size_t FlushSize = size_t{1} << 20;
  void Put(std::string_view bytes);
  [[noreturn]] void Fail(std::string_view what, int error) const;

  std::string FPath;
  std::FILE* FFile = nullptr;
  TByteSink* FSink = nullptr;
  TParallelDeflateStream* FStream = nullptr;
  std::string FBuffer;
  std::string* FText = &FBuffer;  // where the text is appended: FBuffer or the stream's block
};

}  // namespace kvr
