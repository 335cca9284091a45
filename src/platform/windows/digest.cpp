/*
 * Computes MD5 or SHA-256 digests and fills buffers with random bytes through the Windows CNG
 * functions. The algorithm providers are shared by the whole process, while each TDigest owns its
 * own hash object in a TContext, which destroys it. Calls go in order: construct, Update any
 * number of times, then Finish for the raw digest bytes, whose count the provider reports. Any
 * failure throws std::runtime_error.
 */
#include "platform/digest.h"

#include <stdexcept>
#include <string>

#include "platform/windows/wide.h"

namespace kvr::platform {

namespace {

// The algorithm providers, opened once: opening one is the expensive part.
BCRYPT_ALG_HANDLE Provider(TDigestKind kind) {
  // Initialised once, on the first call, in a thread-safe way; a provider that fails to open stays
  // nullptr, and the constructor then throws.
  static const BCRYPT_ALG_HANDLE providers[2] = {
      [] {
        BCRYPT_ALG_HANDLE handle = nullptr;
        return BCryptOpenAlgorithmProvider(&handle, BCRYPT_MD5_ALGORITHM, nullptr, 0) >= 0
                   ? handle
                   : nullptr;
      }(),
      [] {
        BCRYPT_ALG_HANDLE handle = nullptr;
        return BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0) >= 0
                   ? handle
                   : nullptr;
      }()};
  return providers[kind == TDigestKind::Md5 ? 0 : 1];
}

const char* NameOf(TDigestKind kind) { return kind == TDigestKind::Md5 ? "MD5" : "SHA-256"; }

}  // namespace

struct TDigest::TContext {
  BCRYPT_HASH_HANDLE hash = nullptr;
  ULONG length = 0;
  ~TContext() {
    if (hash) BCryptDestroyHash(hash);
  }
};

TDigest::TDigest(TDigestKind kind) : FContext(std::make_unique<TContext>()) {
  const BCRYPT_ALG_HANDLE provider = Provider(kind);
  ULONG got = 0;
  // The hash length is the digest size in bytes: 16 for MD5, 32 for SHA-256.
  if (!provider ||
      BCryptGetProperty(provider, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&FContext->length),
                        sizeof FContext->length, &got, 0) < 0 ||
      BCryptCreateHash(provider, &FContext->hash, nullptr, 0, nullptr, 0, 0) < 0)
    throw std::runtime_error(std::string("cannot start the digest ") + NameOf(kind));
}

TDigest::~TDigest() = default;

void TDigest::Update(std::string_view bytes) {
  while (!bytes.empty()) {
    // ULONG is 32 bits, so the input goes in pieces of at most 2^30 bytes; for example, 3 GiB
    // takes three calls.
    const ULONG piece =
        bytes.size() > (ULONG{1} << 30) ? (ULONG{1} << 30) : static_cast<ULONG>(bytes.size());
    if (BCryptHashData(FContext->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                       piece, 0) < 0)
      throw std::runtime_error("digest update failed");
    bytes.remove_prefix(piece);
  }
}

std::string TDigest::Finish() {
  std::string digest(FContext->length, '\0');
  if (BCryptFinishHash(FContext->hash, reinterpret_cast<PUCHAR>(digest.data()), FContext->length,
                       0) < 0)
    throw std::runtime_error("digest failed");
  return digest;
}

void RandomBytes(void* buffer, size_t size) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    const ULONG piece = size > (ULONG{1} << 30) ? (ULONG{1} << 30) : static_cast<ULONG>(size);
    // With no algorithm handle, this flag selects the system's preferred generator.
    if (BCryptGenRandom(nullptr, bytes, piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG) < 0)
      throw std::runtime_error("the system's random number generator failed");
    bytes += piece;
    size -= piece;
  }
}

}  // namespace kvr::platform
