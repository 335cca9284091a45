#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "archive/hashed_output.h"

namespace kvr {

// A file read once, strictly front to back, through a buffer of a fixed size. Every byte
// passes SHA-256 as it is read, so the file's hash is known once it is read to its end. A file
// that ends before what is asked of it, and a failing read, raise EZipError naming the file; a
// requested stop raises ECancelled at the next read.
class THashingReader {
 public:
  static constexpr size_t BufferSize = size_t{1} << 20;

  // Reads from `fd`, which stays the caller's, from where it stands; `name` names the file in
  // errors.
  THashingReader(int fd, std::string name, const std::stop_token& stop);

  // Bytes read so far: the offset of the next one.
  uint64_t position() const { return FPosition; }
  // Passes the next `size` bytes to `take` in pieces.
  template <typename F>
  void Pass(uint64_t size, F&& take) {
    while (size > 0) {
      const std::string_view piece =
          Take(static_cast<size_t>(std::min<uint64_t>(size, BufferSize)));
      take(piece);
      size -= piece.size();
    }
  }
  // Reads on up to `offset`; nothing when the reader stands there or past it.
  void SkipTo(uint64_t offset);
  std::string Read(size_t size);
  // The next bytes, at least one and at most `max` (more than 0).
  std::string_view Take(size_t max);
  // The next bytes without reading past them: `size` of them (at most BufferSize), fewer only
  // at the end of the file.
  std::string_view Peek(size_t size);
  // Reads to the end; the lower-case hex SHA-256 of the whole file.
  std::string FinishHex();

 private:
  // Reads more behind what the buffer holds; false at the end of the file.
  bool ReadMore();

  int FFd;
  std::string FName;
  std::stop_token FStop;
  std::unique_ptr<char[]> FBuffer;
  size_t FBegin = 0;  // the unread bytes of the buffer
  size_t FEnd = 0;
  uint64_t FPosition = 0;
  TSha256 FHash;
};

}  // namespace kvr
