#include "common/md5.h"

#include <openssl/evp.h>

#include "common/errors.h"

namespace kvr {

std::string Md5Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1)
    throw EKVRError("MD5 digest failed");
  static constexpr char Hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    out += Hex[digest[i] >> 4];
    out += Hex[digest[i] & 0xF];
  }
  return out;
}

}  // namespace kvr
