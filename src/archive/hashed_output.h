#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/byte_sink.h"

namespace kvr {

// SHA-256 of bytes given in pieces.
class TSha256 {
 public:
  TSha256();
  ~TSha256();
  TSha256(const TSha256&) = delete;
  TSha256& operator=(const TSha256&) = delete;
  void Update(std::string_view bytes);
  // Lower-case hex digest; ends the hash.
  std::string FinishHex();

 private:
  struct TContext;
  std::unique_ptr<TContext> FContext;
};

// Lower-case hex SHA-256 of the file at `path`, read once front to back; a read failure raises
// EZipError naming the file, a requested stop ECancelled.
std::string Sha256OfFile(const std::filesystem::path& path, const std::stop_token& stop = {});
// The same for the open file `fd`, read from its position to its end into `hex`; false with
// errno when a read fails.
bool Sha256OfOpenFile(int fd, std::string& hex, const std::stop_token& stop = {});

// A file written front to back through a 1 MiB buffer. Every byte passes SHA-256 on its way
// out, so the file's hash is known when it is closed without reading it again. The one
// exception is a stretch whose first bytes are rewritten once what follows is known (a zip
// entry's header, patched with the CRC-32 and sizes of the data after it): from HoldHash on,
// bytes go out unhashed; Patch rewrites them, and ResumeHash reads the stretch back (from the
// page cache, as it was just written) to hash it. Failures (a full disk, a file size limit, an
// I/O error) raise EZipError naming the file.
class THashedOutput final : public TByteSink {
 public:
  static constexpr size_t BufferSize = size_t{1} << 20;

  // Takes ownership of the open descriptor `fd`; `name` names the file in errors. Only
  // ResumeHash reads from it.
  THashedOutput(int fd, std::string name);
  // Closes the descriptor if Close was not called; never throws.
  ~THashedOutput() override;
  THashedOutput(const THashedOutput&) = delete;
  THashedOutput& operator=(const THashedOutput&) = delete;

  void Write(std::string_view bytes) override;
  // Bytes written from now on are hashed only by ResumeHash. Not nested.
  void HoldHash();
  // Rewrites bytes written since HoldHash, `offset` counted from the start of the file.
  void Patch(uint64_t offset, std::string_view bytes);
  // Hashes everything written since HoldHash, reading it back, and hashes on as before.
  void ResumeHash(const std::stop_token& stop = {});
  // Bytes accepted so far, buffered ones included: the offset of the next byte.
  uint64_t Offset() const { return FOffset; }
  // Bytes that reached the file; may be read from any thread.
  uint64_t BytesWritten() const { return FWritten.load(std::memory_order_relaxed); }
  // Writes out the buffer, optionally syncs, and closes; a failing close is an error too.
  void Close(bool sync);
  // Lower-case hex SHA-256 of everything written; empty until Close succeeded.
  const std::string& Sha256Hex() const { return FSha256Hex; }
  const std::string& name() const { return FName; }

 private:
  void Flush();
  void WriteOut(const char* data, size_t size);
  [[noreturn]] void Fail(const std::string& cause) const;

  int FFd;
  std::string FName;
  std::string FBuffer;
  uint64_t FOffset = 0;
  std::atomic<uint64_t> FWritten{0};
  bool FIsHashHeld = false;
  uint64_t FHeldFrom = 0;  // first byte not hashed while the hash is held
  TSha256 FDigest;
  std::string FSha256Hex;
};

}  // namespace kvr
