/*
 * Computes SHA-256 through the platform digest, turning its runtime errors into EZipError.
 * THashedOutput writes a file through a buffer while hashing what it writes; FOffset counts the
 * bytes accepted, FWritten the bytes that reached the file. HoldHash stops hashing so that bytes
 * written after it may be patched in place. ResumeHash then reads that stretch back from the file
 * and hashes its final content. Close flushes, optionally syncs, closes and keeps the hex digest,
 * and it refuses while the hash is held.
 */
#include "archive/hashed_output.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "archive/zip_error.h"
#include "common/file_descriptor.h"
#include "common/file_io.h"
#include "common/progress.h"
#include "platform/digest.h"
#include "platform/files.h"
#include "platform/utf8_path.h"

namespace kvr {

struct TSha256::TContext {
  platform::TDigest digest{platform::TDigestKind::Sha256};
};

TSha256::TSha256() {
  try {
    FContext = std::make_unique<TContext>();
  } catch (const std::runtime_error&) {
    throw EZipError("cannot start SHA-256");
  }
}

TSha256::~TSha256() = default;

void TSha256::Update(std::string_view bytes) {
  try {
    FContext->digest.Update(bytes);
  } catch (const std::runtime_error&) {
    throw EZipError("SHA-256 failed");
  }
}

std::string TSha256::FinishHex() {
  try {
    return platform::HexOf(FContext->digest.Finish());
  } catch (const std::runtime_error&) {
    throw EZipError("SHA-256 failed");
  }
}

// `fail` reports errno from the failed open or read.
std::string Sha256OfFile(const std::filesystem::path& path, const std::stop_token& stop) {
  const auto fail = [&] {
    return EZipError("cannot read \"" + Utf8Of(path) + "\": " + std::strerror(errno));
  };
  const TFd descriptor(platform::OpenFile(Utf8Of(path), platform::OpenRead));
  if (descriptor.get() < 0) throw fail();
  std::string hex;
  if (!Sha256OfOpenFile(descriptor.get(), hex, stop)) throw fail();
  return hex;
}

// Returns false and leaves `hex` untouched when the read fails; errno is left to the caller.
bool Sha256OfOpenFile(int fd, std::string& hex, const std::stop_token& stop) {
  TSha256 hash;
  if (ReadToEnd(fd, stop, [&](std::string_view piece) { hash.Update(piece); }) < 0) return false;
  hex = hash.FinishHex();
  return true;
}

THashedOutput::THashedOutput(int fd, std::string name) : FFd(fd), FName(std::move(name)) {
  FBuffer.reserve(BufferSize);
}

THashedOutput::~THashedOutput() {
  if (FFd >= 0) platform::CloseFile(FFd);
}

// Always throws; every check below relies on it to stop.
void THashedOutput::Fail(const std::string& cause) const {
  throw EZipError("cannot write \"" + FName + "\": " + cause);
}

// Small writes gather in the buffer. When one would overflow it, the buffer goes out first, and a
// write of at least BufferSize then goes straight to the file.
void THashedOutput::Write(std::string_view bytes) {
  if (FFd < 0) Fail("the file is closed");
  FOffset += bytes.size();
  if (FBuffer.size() + bytes.size() <= BufferSize) {
    FBuffer.append(bytes);
    return;
  }
  Flush();
  if (bytes.size() >= BufferSize)
    WriteOut(bytes.data(), bytes.size());
  else
    FBuffer.append(bytes);
}

void THashedOutput::Flush() {
  if (FBuffer.empty()) return;
  WriteOut(FBuffer.data(), FBuffer.size());
  FBuffer.clear();
}

void THashedOutput::WriteOut(const char* data, size_t size) {
  // While the hash is held, bytes reach the file unhashed; ResumeHash hashes them later.
  if (!FIsHashHeld) FDigest.Update(std::string_view(data, size));
  if (!WriteAll(FFd, std::string_view(data, size))) Fail(std::strerror(errno));
  FWritten.fetch_add(size, std::memory_order_relaxed);
}

void THashedOutput::HoldHash() {
  if (FFd < 0) Fail("the file is closed");
  if (FIsHashHeld) Fail("its hash is held already");
  Flush();  // what is buffered precedes the held stretch
  FIsHashHeld = true;
  // FHeldFrom is the first offset left unhashed.
  FHeldFrom = FOffset;
}

void THashedOutput::Patch(uint64_t offset, std::string_view bytes) {
  if (FFd < 0) Fail("the file is closed");
  // The patch must lie wholly in [FHeldFrom, FOffset).
  if (!FIsHashHeld || offset < FHeldFrom || offset + bytes.size() > FOffset)
    Fail("a rewrite outside the stretch written since its hash was held");
  // The part still in the buffer is rewritten there, the rest in the file.
  const uint64_t bufferStart = FOffset - FBuffer.size();
  // Example: FOffset 1000 with 200 bytes buffered gives bufferStart 800. A 20-byte patch at 790
  // puts its last 10 bytes into buffer positions 0-9 and writes its first 10 at offset 790.
  if (offset + bytes.size() > bufferStart) {
    const uint64_t from = std::max(offset, bufferStart);
    const std::string_view tail = bytes.substr(from - offset);
    FBuffer.replace(from - bufferStart, tail.size(), tail);
    bytes = bytes.substr(0, from - offset);
  }
  if (!WriteAllAt(FFd, bytes, offset)) Fail(std::strerror(errno));
}

void THashedOutput::ResumeHash(const std::stop_token& stop) {
  if (FFd < 0) Fail("the file is closed");
  if (!FIsHashHeld) Fail("its hash is not held");
  Flush();
  // The emptied buffer serves for reading; it is empty again whatever happens.
  FBuffer.resize(BufferSize);
  int64_t got = 0;
  try {
    // Reads exactly the held stretch back from the file, so patched bytes are hashed as they now
    // stand.
    got = ReadRange(FFd, FHeldFrom, FOffset - FHeldFrom, FBuffer, stop,
                    [&](std::string_view piece) { FDigest.Update(piece); });
  } catch (...) {
    FBuffer.clear();
    throw;
  }
  // Saved before clear() can change errno.
  const int error = errno;
  FBuffer.clear();
  if (got < 0 || static_cast<uint64_t>(got) != FOffset - FHeldFrom)
    throw EZipError("cannot read back \"" + FName +
                    "\": " + (got < 0 ? std::strerror(error) : "it is shorter than written"));
  // Cleared only on success; after a failure the hash stays held and Close refuses.
  FIsHashHeld = false;
}

void THashedOutput::Close(bool sync) {
  if (FFd < 0) Fail("the file is closed");
  if (FIsHashHeld) Fail("part of it was never hashed");
  Flush();
  if (sync && platform::SyncFile(FFd) != 0) Fail(std::strerror(errno));
  const int fd = FFd;
  // Marked closed first, so neither the destructor nor a later call closes it again, even if
  // closing fails.
  FFd = -1;
  // EINTR from close is not taken as a failure.
  if (platform::CloseFile(fd) != 0 && errno != EINTR) Fail(std::strerror(errno));
  // The digest is finished only after a successful close.
  FSha256Hex = FDigest.FinishHex();
}

}  // namespace kvr
