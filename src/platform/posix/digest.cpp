/*
 * Computes MD5 or SHA-256 digests through OpenSSL's EVP interface, and fills buffers from the
 * kernel's random source with getrandom. A TDigest is fed with Update any number of times; Finish
 * then returns the raw digest bytes, which HexOf can turn into text. Any OpenSSL failure,
 * including a context that could not be allocated, throws std::runtime_error.
 */
#include "platform/digest.h"

#include <openssl/evp.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace kvr::platform {

// Owns the EVP context and frees it with EVP_MD_CTX_free when the digest is destroyed.
struct TDigest::TContext {
  struct TFree {
    void operator()(EVP_MD_CTX* handle) const { EVP_MD_CTX_free(handle); }
  };
  std::unique_ptr<EVP_MD_CTX, TFree> context{EVP_MD_CTX_new()};
};

TDigest::TDigest(TDigestKind kind) : FContext(std::make_unique<TContext>()) {
  const EVP_MD* type = kind == TDigestKind::Md5 ? EVP_md5() : EVP_sha256();
  if (!FContext->context || EVP_DigestInit_ex(FContext->context.get(), type, nullptr) != 1)
    throw std::runtime_error(std::string("cannot start the digest ") + EVP_MD_get0_name(type));
}

// Defined here, where TContext is complete, so the unique_ptr member can destroy it.
TDigest::~TDigest() = default;

void TDigest::Update(std::string_view bytes) {
  if (EVP_DigestUpdate(FContext->context.get(), bytes.data(), bytes.size()) != 1)
    throw std::runtime_error("digest update failed");
}

std::string TDigest::Finish() {
  // EVP_MAX_MD_SIZE holds any digest; length comes back as the real size, 16 bytes for MD5 and 32
  // for SHA-256.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(FContext->context.get(), digest, &length) != 1)
    throw std::runtime_error("digest failed");
  return std::string(reinterpret_cast<const char*>(digest), length);
}

void RandomBytes(void* buffer, size_t size) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  size_t filled = 0;
  // getrandom may return fewer bytes than asked for or be interrupted, so it is called again for
  // the rest until the buffer is full.
  while (filled < size) {
    const ssize_t got = getrandom(bytes + filled, size - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw std::runtime_error(std::strerror(errno));
    filled += static_cast<size_t>(got);
  }
}

}  // namespace kvr::platform
