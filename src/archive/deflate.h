#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_sink.h"

struct isal_zstream;

namespace kvr {

// The zip CRC-32 of `bytes`, continuing from the CRC-32 `crc` of the bytes before them.
uint32_t Crc32(std::string_view bytes, uint32_t crc = 0);
// The CRC-32 of two texts one after the other, from their CRC-32s and the second one's length.
uint32_t Crc32Combine(uint32_t first, uint32_t second, uint64_t secondSize);

// Deflate looks back at most this far, so a block compressed with this much of the text before
// it as dictionary continues a stream as well as one compressed in one go.
inline constexpr size_t DeflateWindow = 32 * 1024;

// ISA-L level 2: on this project's machines as fast as level 1 (within the noise of a shared
// 2-core machine, about 500 MB per CPU second) and 2.6 % smaller on export-like JSON.
inline constexpr int DefaultDeflateLevel = 2;

// What a finished deflate stream or segment holds.
struct TDeflateResult {
  uint32_t crc32 = 0;           // of the uncompressed bytes
  uint64_t size = 0;            // uncompressed bytes
  uint64_t compressedSize = 0;  // deflate bytes
  std::string tail;             // the last DeflateWindow uncompressed bytes (fewer if shorter)
};

// One ISA-L deflate state and its level buffer, reused piece after piece on one thread.
class TDeflater {
 public:
  // ISA-L levels 0 to 3.
  explicit TDeflater(int level);
  ~TDeflater();
  TDeflater(const TDeflater&) = delete;
  TDeflater& operator=(const TDeflater&) = delete;

  // Deflates `input` as one piece of a raw deflate stream and appends the output to `out`.
  // `dictionary` is the text just before the piece (its last 32 KiB are used). A final piece
  // ends the stream; any other ends on a byte boundary (sync flush), so the next piece can
  // follow it directly, and the pieces joined form one standard stream.
  void Deflate(std::string_view input, std::string_view dictionary, bool isFinal, std::string& out);
  int level() const { return FLevel; }

 private:
  int FLevel;
  std::vector<uint8_t> FLevelBuffer;
  std::unique_ptr<isal_zstream> FStream;
};

// Raises EZipError unless `level` is an ISA-L level (0 to 3).
void CheckDeflateLevel(int level);

// One deflater per level, each made on first use; used by one thread at a time.
class TDeflaters {
 public:
  TDeflaters();
  ~TDeflaters();
  TDeflaters(const TDeflaters&) = delete;
  TDeflaters& operator=(const TDeflaters&) = delete;

  TDeflater& Get(int level);

 private:
  std::array<std::unique_ptr<TDeflater>, 4> FByLevel;
};

}  // namespace kvr
