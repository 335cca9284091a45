#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "common/json.h"

namespace kvr {

// A network's own words for its kinds of connection.
struct tNetworkNamingItem {
  std::string following;
  std::string followings;
  std::string following_short;
  std::string follower;
  std::string followers;
  std::string follower_short;
  std::string member;
  std::string members;
  std::string member_short;

  TJSONObject toJson() const;
  void fromJson(const TJSONObject& input);  // raises when a key is missing
};

struct tNetworkNamingLanguage {
  tNetworkNamingItem Facebook;
  tNetworkNamingItem Instagram;
  tNetworkNamingItem Twitter;
  tNetworkNamingItem Telegram;
  tNetworkNamingItem VK;
  tNetworkNamingItem OK;
  tNetworkNamingItem Youtube;
  tNetworkNamingItem TikTok;
  tNetworkNamingItem Generic;
};

// Interface language code -> wording. Not loaded in this system.
using TNetworkNamingTable = std::map<std::string, tNetworkNamingLanguage>;

// The numbering of CurrentNetwork, which selects the wording (and the timestamp correction of
// the case database); not the numbering of TNetworkCode. Numbers not named select no wording.
enum class TCurrentNetwork : uint8_t {
  None = 0,
  Facebook = 1,
  Twitter = 2,
  VK = 3,
  Instagram = 5,
  OK = 6,
  TikTok = 7,
  Youtube = 8,
  Generic = 9,
  OtherGeneric = 11,
  Telegram = 12,
};

// The current network number (0 initially; never set by the exporter). Thread-safe.
uint8_t CurrentNetwork();
void SetCurrentNetwork(uint8_t network);

// Installs a copy of the wording table (nullptr removes it); none is installed by default.
void SetNetworkNamingTable(const TNetworkNamingTable* table);

// The item of the current network in CurrentLanguage(); an empty item when the network
// number selects none.
tNetworkNamingItem getNetworkNamingItem();
std::string getFollowing();
std::string getFollowings();
std::string getFollowingShort();
std::string getFollower();
std::string getFollowers();
std::string getFollowerShort();

}  // namespace kvr
