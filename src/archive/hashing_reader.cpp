/*
 * Reads a descriptor sequentially into one fixed buffer and hashes each chunk as soon as the read
 * returns it, so a byte is hashed exactly once however often Peek or Take sees it. FBegin to FEnd
 * marks the unread bytes: Take, Read, Pass, SkipTo and FinishHex consume them, and Peek moves them
 * to the front of the buffer to look further ahead.
 */
#include "archive/hashing_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "archive/zip_error.h"
#include "common/progress.h"
#include "platform/files.h"

namespace kvr {

THashingReader::THashingReader(int fd, std::string name, const std::stop_token& stop)
    : FFd(fd),
      FName(std::move(name)),
      FStop(stop),
      FBuffer(std::make_unique_for_overwrite<char[]>(BufferSize)) {
  platform::AdviseSequentialRead(fd);
}

bool THashingReader::ReadMore() {
  ThrowIfStopped(FStop);
  // An empty buffer is rewound so the next read can fill all of it; this also reuses the memory
  // under views handed out earlier, so views from Take and Peek stay valid only until the next
  // read.
  if (FBegin == FEnd) FBegin = FEnd = 0;
  for (;;) {
    const ptrdiff_t got = platform::Read(FFd, FBuffer.get() + FEnd, BufferSize - FEnd);
    if (got < 0) throw EZipError("cannot read \"" + FName + "\": " + std::strerror(errno));
    FHash.Update(std::string_view(FBuffer.get() + FEnd, static_cast<size_t>(got)));
    FEnd += static_cast<size_t>(got);
    return got > 0;
  }
}

std::string_view THashingReader::Take(size_t max) {
  if (FBegin == FEnd && !ReadMore())
    throw EZipError("cannot read \"" + FName + "\": it ends early, at byte " +
                    std::to_string(FPosition));
  // With 10 bytes buffered, Take(4) yields 4, and Take(100) then yields the other 6 without
  // reading more.
  const size_t size = std::min(max, FEnd - FBegin);
  const std::string_view piece(FBuffer.get() + FBegin, size);
  FBegin += size;
  FPosition += size;
  return piece;
}

void THashingReader::SkipTo(uint64_t offset) {
  if (offset > FPosition) Pass(offset - FPosition, [](std::string_view) {});
}

std::string THashingReader::Read(size_t size) {
  std::string bytes;
  Pass(size, [&](std::string_view piece) { bytes.append(piece); });
  return bytes;
}

std::string_view THashingReader::Peek(size_t size) {
  size = std::min(size, BufferSize);
  if (FEnd - FBegin < size) {
    // What is left moves to the front of the buffer; the rest is read behind it.
    std::memmove(FBuffer.get(), FBuffer.get() + FBegin, FEnd - FBegin);
    FEnd -= FBegin;
    FBegin = 0;
    while (FEnd < size && ReadMore()) {
    }
  }
  return std::string_view(FBuffer.get() + FBegin, std::min(size, FEnd - FBegin));
}

std::string THashingReader::FinishHex() {
  for (;;) {
    FPosition += FEnd - FBegin;
    FBegin = FEnd;
    if (!ReadMore()) break;
  }
  return FHash.FinishHex();
}

}  // namespace kvr
