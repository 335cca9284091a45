#pragma once

// Whole stretches of files read and written by descriptor (platform/files.h), the one place that
// loops over partial reads and writes. Failures come back as -1 or false with errno set, for
// the caller to name the file and the cause in its own error.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stop_token>
#include <string_view>

namespace kvr {

// The piece a file is read in when the caller gives no buffer.
inline constexpr size_t FileReadPiece = size_t{1} << 20;

// Receives the pieces of a file in order; a piece is valid only during the call.
using TFilePieces = std::function<void(std::string_view piece)>;

// Reads `fd` from its position to its end, a buffer at a time, and hands every piece to `take`.
// A requested stop raises ECancelled before each read; what `take` raises passes through. The
// bytes read, or -1 with errno when a read failed.
int64_t ReadToEnd(int fd, std::span<char> buffer, const std::stop_token& stop,
                  const TFilePieces& take);
int64_t ReadToEnd(int fd, const std::stop_token& stop, const TFilePieces& take);
// The same for the `length` bytes at `offset`, read by offset (the file's position stays):
// fewer than `length` only when the file ends first.
int64_t ReadRange(int fd, uint64_t offset, uint64_t length, std::span<char> buffer,
                  const std::stop_token& stop, const TFilePieces& take);
// Fills `buffer` with the bytes at `offset` (the file's position stays), or from the file's
// position (ReadFully): fewer only when the file ends first; -1 with errno.
ptrdiff_t ReadFullyAt(int fd, std::span<char> buffer, uint64_t offset);
ptrdiff_t ReadFully(int fd, std::span<char> buffer);
// Writes all of `bytes` from the file's position, or at `offset` (WriteAllAt; the position
// stays); false with errno (ENOSPC when the file took no more).
bool WriteAll(int fd, std::string_view bytes);
bool WriteAllAt(int fd, std::string_view bytes, uint64_t offset);

}  // namespace kvr
