#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/byte_sink.h"

namespace kvr {

// A text written into a sink (such as a compressed entry of an archive), or into a file of its
// own, created or replaced when the object is made. The text is gathered in a buffer of its own,
// or straight in the sink's block where the sink offers one (TByteSink::InPlace). A failure of
// the file raises EKVRError naming it and the cause; a sink raises its own errors.
class TOutputFile {
 public:
  explicit TOutputFile(std::string path);
  // Writes into `sink`, which must outlive the object; `name` names the text in errors.
  TOutputFile(std::string name, TByteSink& sink);
  ~TOutputFile() noexcept;  // closes without reporting; call Close to learn of failures
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;

  // Appending to Buffer() and calling Written() afterwards saves a copy of large texts.
  std::string& Buffer() { return *FText; }
  void Written() {
    if (FText != &FBuffer)
      FSink->Filled();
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
  class TFileSink;
  static constexpr size_t FlushSize = size_t{1} << 20;

  std::string FPath;
  std::unique_ptr<TFileSink> FFile;  // the file of its own, if the text has one
  TByteSink* FSink = nullptr;        // where the text goes: FFile or the caller's sink
  std::string FBuffer;
  std::string* FText = &FBuffer;  // where the text is appended: FBuffer or the sink's block
};

}  // namespace kvr
