#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/datetime.h"
#include "records/user_data.h"

namespace kvr {

// A small deterministic generator (SplitMix64): the same seed gives the same sequence on
// every platform, unlike the distributions of <random>.
class TCaseRandom {
 public:
  explicit TCaseRandom(uint64_t seed) : FState(seed) {}
  uint64_t Next();
  uint32_t Below(uint32_t bound) { return bound ? static_cast<uint32_t>(Next() % bound) : 0; }
  bool OneIn(uint32_t n) { return Below(n) == 0; }
  template <typename T, size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(N)];
  }

 private:
  uint64_t FState;
};

uint64_t MixSeed(uint64_t seed, uint64_t a, uint64_t b = 0);
// A bijection on 32 bits: distinct inputs give distinct, scattered numbers.
uint32_t Scramble32(uint32_t value);

// Deterministic names, texts and addresses of a synthetic case of one network.
class TCaseContent {
 public:
  TCaseContent(std::string network, uint64_t seed) : FNetwork(std::move(network)), FSeed(seed) {}

  const std::string& Network() const { return FNetwork; }
  uint64_t Seed() const { return FSeed; }

  // Profile `index` of the case: display name with umlauts (now and then an emoji), a unique
  // ASCII handle and account number, address, type, phone, note and details text.
  TSNUserData Profile(int index) const;
  // Account number of profile `index`; distinct indexes give distinct numbers.
  std::string Account(int index) const;
  std::string ProfileBaseURL(const std::string& handle) const;

  // A date-time between 2016 and 2023, whole seconds.
  static TDateTime RandomTime(TCaseRandom& random);
  // The date as a network prints it under a comment ("3. März 2018 um 14:05").
  static std::string WrittenDate(TDateTime value);

  static std::string PostingText(TCaseRandom& random);
  static std::string PostingTitle(TCaseRandom& random);
  static std::string CommentText(TCaseRandom& random);
  static std::string ChatText(TCaseRandom& random);
  static std::string Location(TCaseRandom& random);
  static std::string City(TCaseRandom& random);
  static std::string Address(TCaseRandom& random);
  static std::string AlbumName(TCaseRandom& random);
  static std::string ConnectionSource(TCaseRandom& random);
  // An address of a picture on the network's content servers, "&" written as "&amp;" when
  // `htmlEscaped`.
  static std::string ImageURL(TCaseRandom& random, bool htmlEscaped);
  static std::string VideoURL(TCaseRandom& random);
  static std::string HtmlEscape(std::string_view text);

 private:
  std::string FNetwork;
  uint64_t FSeed;
};

// The name under which the collecting application stores a downloaded picture or video of a
// profile: account number, "_", the CRC of the address, extension.
std::string LocalMediaName(const std::string& account, const std::string& address,
                           const char* extension);
std::string HexText(uint64_t value, int digits);

// Bytes of a media file of `size` bytes that starts like a JPEG (or an MP4 for ".mp4"), the
// rest filled from the name, so equal names give equal bytes.
std::string MediaBytes(const std::string& name, size_t size, uint64_t seed);

}  // namespace kvr
