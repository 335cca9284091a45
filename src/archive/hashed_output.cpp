#include "archive/hashed_output.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "archive/zip_error.h"
#include "common/file_descriptor.h"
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

std::string Sha256OfFile(const std::filesystem::path& path, const std::stop_token& stop) {
  const auto fail = [&](int error) {
    return EZipError("cannot read \"" + Utf8Of(path) + "\": " + std::strerror(error));
  };
  const TFd descriptor(platform::OpenFile(Utf8Of(path), platform::OpenRead));
  if (descriptor.get() < 0) throw fail(errno);
  const int fd = descriptor.get();
  TSha256 hash;
  std::string buffer(size_t{1} << 20, '\0');
  for (;;) {
    ThrowIfStopped(stop);
    const ptrdiff_t got = platform::Read(fd, buffer.data(), buffer.size());
    if (got < 0) throw fail(errno);
    if (got == 0) return hash.FinishHex();
    hash.Update(std::string_view(buffer.data(), static_cast<size_t>(got)));
  }
}

THashedOutput::THashedOutput(int fd, std::string name) : FFd(fd), FName(std::move(name)) {
  FBuffer.reserve(BufferSize);
}

THashedOutput::~THashedOutput() {
  if (FFd >= 0) platform::CloseFile(FFd);
}

void THashedOutput::Fail(const std::string& cause) const {
  throw EZipError("cannot write \"" + FName + "\": " + cause);
}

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
  if (!FIsHashHeld) FDigest.Update(std::string_view(data, size));
  while (size > 0) {
    const ptrdiff_t written = platform::Write(FFd, data, size);
    if (written < 0) Fail(std::strerror(errno));
    if (written == 0) Fail("the file accepts no more bytes");
    data += written;
    size -= static_cast<size_t>(written);
    FWritten.fetch_add(static_cast<uint64_t>(written), std::memory_order_relaxed);
  }
}

void THashedOutput::HoldHash() {
  if (FFd < 0) Fail("the file is closed");
  if (FIsHashHeld) Fail("its hash is held already");
  Flush();  // what is buffered precedes the held stretch
  FIsHashHeld = true;
  FHeldFrom = FOffset;
}

void THashedOutput::Patch(uint64_t offset, std::string_view bytes) {
  if (FFd < 0) Fail("the file is closed");
  if (!FIsHashHeld || offset < FHeldFrom || offset + bytes.size() > FOffset)
    Fail("a rewrite outside the stretch written since its hash was held");
  // The part still in the buffer is rewritten there, the rest in the file.
  const uint64_t bufferStart = FOffset - FBuffer.size();
  if (offset + bytes.size() > bufferStart) {
    const uint64_t from = std::max(offset, bufferStart);
    const std::string_view tail = bytes.substr(from - offset);
    FBuffer.replace(from - bufferStart, tail.size(), tail);
    bytes = bytes.substr(0, from - offset);
  }
  while (!bytes.empty()) {
    const ptrdiff_t written = platform::WriteAt(FFd, bytes.data(), bytes.size(), offset);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) Fail(written < 0 ? std::strerror(errno) : "the file accepts no more bytes");
    bytes.remove_prefix(static_cast<size_t>(written));
    offset += static_cast<uint64_t>(written);
  }
}

void THashedOutput::ResumeHash(const std::stop_token& stop) {
  if (FFd < 0) Fail("the file is closed");
  if (!FIsHashHeld) Fail("its hash is not held");
  Flush();
  // The emptied buffer serves for reading; it is empty again whatever happens.
  FBuffer.resize(BufferSize);
  try {
    for (uint64_t at = FHeldFrom; at < FOffset;) {
      ThrowIfStopped(stop);
      const size_t want = static_cast<size_t>(std::min<uint64_t>(BufferSize, FOffset - at));
      const ptrdiff_t got = platform::ReadAt(FFd, FBuffer.data(), want, at);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0)
        throw EZipError("cannot read back \"" + FName +
                        "\": " + (got < 0 ? std::strerror(errno) : "it is shorter than written"));
      FDigest.Update(std::string_view(FBuffer.data(), static_cast<size_t>(got)));
      at += static_cast<uint64_t>(got);
    }
  } catch (...) {
    FBuffer.clear();
    throw;
  }
  FBuffer.clear();
  FIsHashHeld = false;
}

void THashedOutput::Close(bool sync) {
  if (FFd < 0) Fail("the file is closed");
  if (FIsHashHeld) Fail("part of it was never hashed");
  Flush();
  if (sync && platform::SyncFile(FFd) != 0) Fail(std::strerror(errno));
  const int fd = FFd;
  FFd = -1;
  if (platform::CloseFile(fd) != 0 && errno != EINTR) Fail(std::strerror(errno));
  FSha256Hex = FDigest.FinishHex();
}

}  // namespace kvr
