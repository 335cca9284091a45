#pragma once

#include <cstdint>

namespace kvr {

// The network a case was collected from, as its product identifier names it; the package
// carries the number. Not the numbering of CurrentNetwork.
enum class TNetworkCode : uint8_t {
  Facebook = 0,
  FacebookBeta = 1,
  Twitter = 2,
  VKontakte = 3,
  Xing = 4,
  Instagram = 5,
  OK = 6,
  Youtube = 8,
  Telegram = 12,
  Unknown = 255,
};

}  // namespace kvr
