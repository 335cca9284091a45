#pragma once

// Helpers shared by the fuzz targets: scratch folders on a RAM-backed file system, small file
// and zip helpers, and the one way a target reports a broken property.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvr::fuzz {

// A fresh folder of this process for `purpose`, below /dev/shm when it is a writable folder,
// else below TMPDIR or /tmp; created on the first call, the same path afterwards. Folders of
// earlier fuzz processes that no longer run are removed on the way.
const std::string& ScratchFolder(std::string_view purpose);

void WriteBytes(const std::string& path, std::string_view bytes);
std::string ReadBytes(const std::string& path);

// Every path below `folder`, relative to it and sorted; links are listed, never followed.
std::vector<std::string> ListTree(const std::string& folder);

// Writes a zip archive of (name, bytes) entries, stored without compression when `store`.
void WriteZip(const std::string& path,
              const std::vector<std::pair<std::string, std::string>>& entries, bool store);

// Writes the bytes of the zip entry `name` to the file `target`.
void ExtractZipEntry(const std::string& zipPath, const std::string& name,
                     const std::string& target);

// Holds a copy of a text that ends where a page no one may read begins, so that code reading
// past the end of a text it was given (as code without sanitizer checks, like a pattern
// compiled to machine code, may do) faults at once.
class TGuardedText {
 public:
  explicit TGuardedText(size_t capacity);
  ~TGuardedText();
  TGuardedText(const TGuardedText&) = delete;
  TGuardedText& operator=(const TGuardedText&) = delete;
  // The copy of `text` (cut to the capacity), valid until the next call.
  std::string_view Hold(std::string_view text);

 private:
  char* FMapping = nullptr;
  size_t FSize = 0;
  size_t FCapacity = 0;
};

// A property of the code under test does not hold: prints what on stderr and
// aborts, so that libFuzzer keeps the input as a crash.
[[noreturn]] void Fail(const std::string& what);
inline void Check(bool holds, const char* what) {
  if (!holds) Fail(what);
}

}  // namespace kvr::fuzz
