#include "archive/hashed_output.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "archive/zip_error.h"
#include "common/file_descriptor.h"
#include "common/progress.h"

namespace kvr {

struct TSha256::TContext {
  struct TFree {
    void operator()(EVP_MD_CTX* handle) const { EVP_MD_CTX_free(handle); }
  };
  std::unique_ptr<EVP_MD_CTX, TFree> context{EVP_MD_CTX_new()};
};

TSha256::TSha256() : FContext(std::make_unique<TContext>()) {
  if (!FContext->context || EVP_DigestInit_ex(FContext->context.get(), EVP_sha256(), nullptr) != 1)
    throw EZipError("cannot start SHA-256");
}

TSha256::~TSha256() = default;

void TSha256::Update(std::string_view bytes) {
  if (EVP_DigestUpdate(FContext->context.get(), bytes.data(), bytes.size()) != 1)
    throw EZipError("SHA-256 failed");
}

std::string TSha256::FinishHex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(FContext->context.get(), digest, &length) != 1)
    throw EZipError("SHA-256 failed");
  static const char Hex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex.push_back(Hex[digest[i] >> 4]);
    hex.push_back(Hex[digest[i] & 15]);
  }
  return hex;
}

std::string Sha256OfFile(const std::filesystem::path& path, const std::stop_token& stop) {
  const auto fail = [&](int error) {
    return EZipError("cannot read \"" + path.string() + "\": " + std::strerror(error));
  };
  const TFd descriptor(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (descriptor.get() < 0) throw fail(errno);
  const int fd = descriptor.get();
  TSha256 hash;
  std::string buffer(size_t{1} << 20, '\0');
  for (;;) {
    ThrowIfStopped(stop);
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw fail(errno);
    if (got == 0) return hash.FinishHex();
    hash.Update(std::string_view(buffer.data(), static_cast<size_t>(got)));
  }
}

THashedOutput::THashedOutput(int fd, std::string name) : FFd(fd), FName(std::move(name)) {
  FBuffer.reserve(BufferSize);
}

THashedOutput::~THashedOutput() {
  if (FFd >= 0) close(FFd);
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
    const ssize_t written = ::write(FFd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      Fail(std::strerror(errno));
    }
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
    const ssize_t written = pwrite(FFd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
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
      const ssize_t got = pread(FFd, FBuffer.data(), want, static_cast<off_t>(at));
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
  if (sync && fdatasync(FFd) != 0 && errno != EINVAL) Fail(std::strerror(errno));
  const int fd = FFd;
  FFd = -1;
  if (close(fd) != 0 && errno != EINTR) Fail(std::strerror(errno));
  FSha256Hex = FDigest.FinishHex();
}

}  // namespace kvr
