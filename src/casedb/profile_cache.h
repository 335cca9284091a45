#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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
class TKindMap {
 public:
  // Adds the kind of one row (unknown codes add only the connection).
  void Add(int64_t friendshipId, int64_t code);
  // Call once after the last Add.
  void Finish();

  TFriendshipTypeFlags Lookup(int32_t friendshipId) const {
    // The connections are mostly looked up in the order of their ids: try the next entry first.
    if (FNext < FEntries.size() && FEntries[FNext].first == friendshipId)
      return FEntries[FNext++].second;
    const auto it = std::lower_bound(
        FEntries.begin(), FEntries.end(), friendshipId,
        [](const std::pair<int64_t, TFriendshipTypeFlags>& e, int64_t id) { return e.first < id; });
    if (it == FEntries.end() || it->first != friendshipId)
      return TFriendshipTypeFlags{TFriendshipType::FTFriend};
    FNext = static_cast<size_t>(it - FEntries.begin()) + 1;
    return it->second;
  }

 private:
  std::vector<std::pair<int64_t, TFriendshipTypeFlags>> FEntries;  // by id once finished
  mutable size_t FNext = 0;
};

// Every detail entry in table order, by the stored RZ_Profiles_ID, held compactly.
class TDetailEntryMap {
 public:
  // Entries in table order.
  void Add(int64_t profileId, const TSNUserdetails& detail, bool typeIsNull);
  void Finish();  // call once after the last Add
  // Appends the entries of the profile, those with a NULL type only when `withNullType`.
  void AppendTo(int64_t profileId, bool withNullType, TSNUserdetailsList& list) const;

 private:
  struct TEntry {
    int64_t profileId;
    uint64_t textStart;  // DetailType, DetailMainContent, DetailSubContent follow each other
    uint32_t lengths[3];
    uint32_t timestamp;
    bool typeIsNull;
  };
  std::vector<TEntry> FEntries;  // by profile id, table order within one
  std::string FTexts;
};

// The stored profiles of a bulk read in table order, held compactly: the texts of all
// profiles in one block. Each profile is the record that ReadProfileColumns and the detail
// texts make; a profile is made again as a record when it is asked for.
class TProfileStore {
 public:
  size_t Size() const { return FEntries.size(); }
  // `accountKey` and `handleKey` are the stored texts of profile_id and profile_id_name, when
  // they are stored as text; `idKey` the stored id when it is stored as an integer.
  void Add(const TSNUserData& user, std::optional<int64_t> idKey,
           std::optional<std::string_view> accountKey, std::optional<std::string_view> handleKey);
  void Finish();  // call once after the last Add

  TSNUserData Get(size_t index) const;
  // Get into an existing record, reusing its storage.
  void CopyTo(size_t index, TSNUserData& user) const;
  int32_t DBID(size_t index) const { return FEntries[index].DBID; }
  std::string_view UserID(size_t index) const { return Text(index, UserIDText); }
  std::string_view UserIDNumber(size_t index) const { return Text(index, UserIDNumberText); }

  // The first profile in table order with that stored key, or Size().
  size_t FindById(int64_t id) const;
  size_t FindByAccount(std::string_view account) const;
  size_t FindByHandle(std::string_view handle) const;

 private:
  enum TText : uint8_t {
    UserNameText,
    UserIDText,
    UserIDNumberText,
    UserURLText,
    NoteText,
    ProfileDetailsText,
    PhoneText,
    AccesshashText,
    HometownText,
    CurrentCityText,
    TextCount
  };
  struct TEntry {
    uint64_t textStart;
    uint32_t lengths[TextCount];
    int32_t DBID;
    int32_t ProfileType;
    int32_t EdgeCount;
    uint8_t flags;  // bits 0..4 the flags 1..5, bit 5 FriendsLoaded
  };
  std::string_view Text(size_t index, TText text) const;
  // A stored text key of a profile; the texts are in FKeyTexts.
  struct TTextKey {
    uint64_t start;
    uint32_t length;
    uint32_t index;
  };
  std::string_view KeyText(const TTextKey& key) const {
    return std::string_view(FKeyTexts).substr(key.start, key.length);
  }
  // Hash tables with open addressing over the keys in table order: a slot holds the place
  // of a key + 1 (0 for none), and only the first key of equal keys is entered.
  template <typename Key, typename KeyOf, typename HashOf>
  static std::vector<uint32_t> HashTable(size_t count, KeyOf keyOf, HashOf hashOf);
  template <typename Key, typename KeyOf, typename HashOf>
  static size_t Lookup(const std::vector<uint32_t>& table, const Key& key, KeyOf keyOf,
                       HashOf hashOf);
  size_t FindText(const std::vector<TTextKey>& keys, const std::vector<uint32_t>& table,
                  std::string_view key) const;

  std::vector<TEntry> FEntries;
  std::string FTexts;
  std::vector<std::pair<int64_t, uint32_t>> FById;  // in table order
  std::vector<TTextKey> FByAccount;
  std::vector<TTextKey> FByHandle;
  std::string FKeyTexts;
  std::vector<uint32_t> FIdTable, FAccountTable, FHandleTable;
};

// Profiles, their detail texts and connection kinds, filled in bulk while a bulk read of
// TDatenbank is open. Each part is loaded the first time a read needs it.
struct TProfileCache {
  bool profilesLoaded = false;
  TProfileStore profiles;  // every profile in table order, detail texts filled

  std::optional<TDetailTextMap> detailTexts;
  std::optional<TDetailEntryMap> detailEntries;
  std::optional<TKindMap> kinds;
};

}  // namespace kvr
