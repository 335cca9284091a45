#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "records/user_data.h"

namespace kvr {

// The "CurrentCity" and "Hometown" detail texts of one profile: the first stored entry of
// each, which may itself be empty.
struct TDetailTexts {
  std::string currentCity;
  std::string hometown;
  bool hasCurrentCity = false;
  bool hasHometown = false;
};

// Keyed by the stored RZ_Profiles_ID.
using TDetailTextMap = std::unordered_map<int64_t, TDetailTexts>;

// Kinds of every connection that has rows in RZ_FriendshipTypes, keyed by Friendship_id. A
// connection missing here has no kind rows and reads as a friend connection; one present with
// an empty set has rows with unknown codes only.
struct TKindMap {
  std::unordered_map<int64_t, TFriendshipTypeFlags> byFriendshipId;

  TFriendshipTypeFlags Lookup(int32_t friendshipId) const {
    const auto it = byFriendshipId.find(friendshipId);
    return it == byFriendshipId.end() ? TFriendshipTypeFlags{TFriendshipType::FTFriend}
                                      : it->second;
  }
};

// One stored detail entry; a NULL type matches no type pattern.
struct TCachedDetail {
  TSNUserdetails detail;
  bool typeIsNull = false;
};

// Every detail entry in table order, keyed by the stored RZ_Profiles_ID.
struct TDetailEntryMap {
  std::unordered_map<int64_t, std::vector<TCachedDetail>> byProfileId;
};

// Profiles, their detail texts and connection kinds, filled in bulk while a bulk read of
// TDatenbank is open. Each part is loaded the first time a read needs it.
struct TProfileCache {
  bool profilesLoaded = false;
  TSNUserArray profiles;  // every profile in table order, detail texts filled
  std::unordered_map<int64_t, size_t> indexById;
  // First profile in table order per stored text of profile_id / profile_id_name.
  std::unordered_map<std::string, size_t> indexByAccount;
  std::unordered_map<std::string, size_t> indexByHandle;

  std::optional<TDetailTextMap> detailTexts;
  std::optional<TDetailEntryMap> detailEntries;
  std::optional<TKindMap> kinds;
};

}  // namespace kvr
