/*
 * Loops over the platform's partial reads and writes. Repeat is the shared loop for filling or
 * emptying a fixed span. ReadToEnd and ReadRange instead stream through a buffer, hand each piece
 * to the callback and check the stop token before every read, so a stop takes effect only between
 * pieces.
 */
#include "common/file_io.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include "common/progress.h"
#include "platform/files.h"

namespace kvr {

namespace {

// Repeats `step(done)` until `size` bytes are done or a step moves none (the end of the file,
// or a file that takes no more). The bytes done, or -1 with errno.
template <typename TStep>
ptrdiff_t Repeat(size_t size, TStep&& step) {
  size_t done = 0;
  while (done < size) {
    const ptrdiff_t moved = step(done);
    if (moved < 0) return -1;
    // A step that moves nothing ends the loop instead of spinning, so callers see a short count
    // rather than an error.
    if (moved == 0) break;
    done += static_cast<size_t>(moved);
  }
  return static_cast<ptrdiff_t>(done);
}

}  // namespace

int64_t ReadToEnd(int fd, std::span<char> buffer, const std::stop_token& stop,
                  const TFilePieces& take) {
  int64_t total = 0;
  for (;;) {
    ThrowIfStopped(stop);
    const ptrdiff_t got = platform::Read(fd, buffer.data(), buffer.size());
    if (got < 0) return -1;
    if (got == 0) return total;
    take(std::string_view(buffer.data(), static_cast<size_t>(got)));
    total += got;
  }
}

int64_t ReadToEnd(int fd, const std::stop_token& stop, const TFilePieces& take) {
  // An uninitialised 1 MiB buffer, freed on return and also when ThrowIfStopped or the callback
  // raises.
  const auto buffer = std::make_unique_for_overwrite<char[]>(FileReadPiece);
  return ReadToEnd(fd, std::span<char>(buffer.get(), FileReadPiece), stop, take);
}

int64_t ReadRange(int fd, uint64_t offset, uint64_t length, std::span<char> buffer,
                  const std::stop_token& stop, const TFilePieces& take) {
  uint64_t done = 0;
  while (done < length) {
    ThrowIfStopped(stop);
    // Never asks past the range: with a 1 MiB buffer and a length of 2.5 MiB the reads are 1, 1
    // and 0.5 MiB, and a zero read stops early with the shorter count.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), length - done));
    const ptrdiff_t got = platform::ReadAt(fd, buffer.data(), want, offset + done);
    if (got < 0) return -1;
    if (got == 0) break;
    take(std::string_view(buffer.data(), static_cast<size_t>(got)));
    done += static_cast<uint64_t>(got);
  }
  return static_cast<int64_t>(done);
}

ptrdiff_t ReadFullyAt(int fd, std::span<char> buffer, uint64_t offset) {
  return Repeat(buffer.size(), [&](size_t done) {
    return platform::ReadAt(fd, buffer.data() + done, buffer.size() - done, offset + done);
  });
}

ptrdiff_t ReadFully(int fd, std::span<char> buffer) {
  return Repeat(buffer.size(), [&](size_t done) {
    return platform::Read(fd, buffer.data() + done, buffer.size() - done);
  });
}

bool WriteAll(int fd, std::string_view bytes) {
  return platform::WriteAll(fd, bytes.data(), bytes.size());
}

bool WriteAllAt(int fd, std::string_view bytes, uint64_t offset) {
  const ptrdiff_t done = Repeat(bytes.size(), [&](size_t at) {
    return platform::WriteAt(fd, bytes.data() + at, bytes.size() - at, offset + at);
  });
  // A zero-byte write makes Repeat stop short: writing 10 bytes where WriteAt moves 4 and then 0
  // leaves done at 4, which is reported as ENOSPC.
  if (done < 0) return false;
  if (static_cast<size_t>(done) == bytes.size()) return true;
  errno = ENOSPC;
  return false;
}

}  // namespace kvr
