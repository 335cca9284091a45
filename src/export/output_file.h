#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace kvr {

// A file written through a buffer of its own. The file is created or replaced when the object
// is made; every failure raises EKVRError naming the file and the cause.
class TOutputFile {
 public:
  explicit TOutputFile(std::string path);
  ~TOutputFile() noexcept;  // closes without reporting; call Close to learn of failures
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;

  // Appending to Buffer() and calling Written() afterwards saves a copy of large texts.
  std::string& Buffer() { return FBuffer; }
  void Written() {
    if (FBuffer.size() >= FlushSize) Flush();
  }
  void Write(std::string_view bytes) {
    FBuffer.append(bytes);
    Written();
  }
  // Appends the bytes of the file at `path`.
  void WriteFileContents(const std::string& path);
  // Writes what is buffered and closes the file.
  void Close();
  const std::string& Path() const { return FPath; }

 private:
  static constexpr size_t FlushSize = size_t{1} << 20;
  void Flush();
  [[noreturn]] void Fail(std::string_view what, int error) const;

  std::string FPath;
  std::FILE* FFile = nullptr;
  std::string FBuffer;
};

}  // namespace kvr
