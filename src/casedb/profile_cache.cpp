/*
 * Builds the compact stores that a bulk read fills with profiles and detail entries. Add appends
 * each record's texts to one shared string and keeps their lengths per entry. Finish must run once
 * after the last Add and before any lookup: it sorts detail entries by profile id and builds hash
 * tables over the profile keys. Lookups return a profile's index in table order, and Get or CopyTo
 * turn that index back into a full TSNUserData.
 */
#include "casedb/profile_cache.h"

#include <algorithm>
#include <cstdint>
#include <functional>

namespace kvr {

namespace {

uint32_t Length(std::string_view text) { return static_cast<uint32_t>(text.size()); }

}  // namespace

// ---- Detail entries

void TDetailEntryMap::Add(int64_t profileId, const TSNUserdetails& detail, bool typeIsNull) {
  // textStart is the block's size before the three texts are appended, so an entry with lengths
  // {4, 5, 0} finds its type at textStart, its main content at textStart+4 and an empty sub
  // content at textStart+9.
  FEntries.push_back({profileId,
                      FTexts.size(),
                      {Length(detail.DetailType), Length(detail.DetailMainContent),
                       Length(detail.DetailSubContent)},
                      detail.Timestamp,
                      typeIsNull});
  FTexts += detail.DetailType;
  FTexts += detail.DetailMainContent;
  FTexts += detail.DetailSubContent;
}

void TDetailEntryMap::Finish() {
  // The sort is stable so that several entries of one profile keep their table order after sorting
  // by id; AppendTo's lower_bound and its in-order output both rely on this.
  std::stable_sort(FEntries.begin(), FEntries.end(),
                   [](const TEntry& a, const TEntry& b) { return a.profileId < b.profileId; });
  FEntries.shrink_to_fit();
  FTexts.shrink_to_fit();
}

void TDetailEntryMap::AppendTo(int64_t profileId, bool withNullType,
                               TSNUserdetailsList& list) const {
  // Requires Finish to have run; a profile with no entries ends the loop at once and appends
  // nothing.
  auto entry = std::lower_bound(FEntries.begin(), FEntries.end(), profileId,
                                [](const TEntry& e, int64_t id) { return e.profileId < id; });
  for (; entry != FEntries.end() && entry->profileId == profileId; ++entry) {
    if (entry->typeIsNull && !withNullType) continue;
    const std::string_view texts = std::string_view(FTexts).substr(entry->textStart);
    TSNUserdetails& detail = list.emplace_back();
    detail.DetailType = texts.substr(0, entry->lengths[0]);
    detail.DetailMainContent = texts.substr(entry->lengths[0], entry->lengths[1]);
    detail.DetailSubContent =
        texts.substr(entry->lengths[0] + entry->lengths[1], entry->lengths[2]);
    detail.Timestamp = entry->timestamp;
  }
}

// ---- Profiles

void TProfileStore::Add(const TSNUserData& user, std::optional<int64_t> idKey,
                        std::optional<std::string_view> accountKey,
                        std::optional<std::string_view> handleKey) {
  // The index is the entry's place before it is added, which is the value the finds return for
  // this profile.
  const auto index = static_cast<uint32_t>(FEntries.size());
  TEntry& entry = FEntries.emplace_back();
  entry.textStart = FTexts.size();
  // This table follows the TText order, and CopyTo and Text read the block in the same order;
  // changing one without the others mixes up fields.
  const std::string* texts[TextCount] = {};
  texts[UserNameText] = &user.UserName;
  texts[UserIDText] = &user.UserID;
  texts[UserIDNumberText] = &user.UserIDNumber;
  texts[UserURLText] = &user.UserURL;
  texts[NoteText] = &user.Note;
  texts[ProfileDetailsText] = &user.ProfileDetails;
  texts[PhoneText] = &user.phone;
  texts[AccesshashText] = &user.Accesshash;
  texts[HometownText] = &user.User_Hometown;
  texts[CurrentCityText] = &user.User_CurrentCity;
  for (int i = 0; i < TextCount; ++i) {
    entry.lengths[i] = Length(*texts[i]);
    FTexts += *texts[i];
  }
  entry.DBID = user.DBID;
  entry.ProfileType = user.ProfileType;
  entry.EdgeCount = user.EdgeCount;
  entry.flags = 0;
  // Flags 1..5 go to bits 0..4 and FriendsLoaded to bit 5, so all six fit in one byte.
  for (int flag = 0; flag < 5; ++flag)
    if (user.FlagArray[flag]) entry.flags |= static_cast<uint8_t>(1u << flag);
  if (user.FriendsLoaded) entry.flags |= 1u << 5;

  // Key lists stay in table order so that HashTable enters the first profile of equal keys; the
  // tables themselves are built only in Finish.
  if (idKey) FById.emplace_back(*idKey, index);
  const auto addKey = [&](std::vector<TTextKey>& keys, std::string_view key) {
    keys.push_back({FKeyTexts.size(), Length(key), index});
    FKeyTexts += key;
  };
  if (accountKey) addKey(FByAccount, *accountKey);
  if (handleKey) addKey(FByHandle, *handleKey);
}

namespace {

uint64_t IdHash(int64_t id) {
  // The finalizer of splitmix64: neighbouring ids spread over the table.
  auto x = static_cast<uint64_t>(id);
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
  return x ^ (x >> 31);
}

uint64_t TextHash(std::string_view text) { return std::hash<std::string_view>{}(text); }

}  // namespace

template <typename Key, typename KeyOf, typename HashOf>
std::vector<uint32_t> TProfileStore::HashTable(size_t count, KeyOf keyOf, HashOf hashOf) {
  // The size is a power of two, at least 16 and at least twice the key count, so the table is at
  // most half full and probing always meets an empty slot: 10 keys give 32 slots, 8 keys give 16.
  size_t size = 16;
  while (size < 2 * count) size *= 2;
  std::vector<uint32_t> table(size, 0);
  for (size_t place = 0; place < count; ++place) {
    const Key key = keyOf(place);
    for (size_t slot = hashOf(key) & (size - 1);; slot = (slot + 1) & (size - 1)) {
      if (table[slot] == 0) {
        table[slot] = static_cast<uint32_t>(place + 1);
        break;
      }
      // A later equal key is dropped, so a lookup finds the earliest profile in table order.
      if (keyOf(table[slot] - 1) == key) break;  // an earlier profile has the key
    }
  }
  return table;
}

template <typename Key, typename KeyOf, typename HashOf>
size_t TProfileStore::Lookup(const std::vector<uint32_t>& table, const Key& key, KeyOf keyOf,
                             HashOf hashOf) {
  const size_t mask = table.size() - 1;
  // Linear probing stops at the first empty slot, which always exists; SIZE_MAX marks a missing
  // key.
  for (size_t slot = hashOf(key) & mask; table[slot] != 0; slot = (slot + 1) & mask) {
    if (keyOf(table[slot] - 1) == key) return table[slot] - 1;
  }
  return SIZE_MAX;
}

void TProfileStore::Finish() {
  FEntries.shrink_to_fit();
  FTexts.shrink_to_fit();
  FKeyTexts.shrink_to_fit();
  FById.shrink_to_fit();
  FByAccount.shrink_to_fit();
  FByHandle.shrink_to_fit();
  // Built after shrinking so the lambdas read the final key lists.
  FIdTable = HashTable<int64_t>(
      FById.size(), [this](size_t place) { return FById[place].first; }, IdHash);
  FAccountTable = HashTable<std::string_view>(
      FByAccount.size(), [this](size_t place) { return KeyText(FByAccount[place]); }, TextHash);
  FHandleTable = HashTable<std::string_view>(
      FByHandle.size(), [this](size_t place) { return KeyText(FByHandle[place]); }, TextHash);
}

std::string_view TProfileStore::Text(size_t index, TText text) const {
  const TEntry& entry = FEntries[index];
  uint64_t start = entry.textStart;
  // Sums the lengths of the texts before it: UserIDNumber starts at textStart plus the UserName
  // and UserID lengths.
  for (int i = 0; i < text; ++i) start += entry.lengths[i];
  return std::string_view(FTexts).substr(start, entry.lengths[text]);
}

TSNUserData TProfileStore::Get(size_t index) const {
  TSNUserData user;
  CopyTo(index, user);
  return user;
}

void TProfileStore::CopyTo(size_t index, TSNUserData& user) const {
  const TEntry& entry = FEntries[index];
  std::string_view texts = std::string_view(FTexts).substr(entry.textStart);
  std::string* fields[TextCount] = {};
  fields[UserNameText] = &user.UserName;
  fields[UserIDText] = &user.UserID;
  fields[UserIDNumberText] = &user.UserIDNumber;
  fields[UserURLText] = &user.UserURL;
  fields[NoteText] = &user.Note;
  fields[ProfileDetailsText] = &user.ProfileDetails;
  fields[PhoneText] = &user.phone;
  fields[AccesshashText] = &user.Accesshash;
  fields[HometownText] = &user.User_Hometown;
  fields[CurrentCityText] = &user.User_CurrentCity;
  for (int i = 0; i < TextCount; ++i) {
    // assign reuses the record's existing string storage, and remove_prefix moves on to the next
    // text in the block.
    fields[i]->assign(texts.substr(0, entry.lengths[i]));
    texts.remove_prefix(entry.lengths[i]);
  }
  user.DBID = entry.DBID;
  user.ProfileType = entry.ProfileType;
  user.EdgeCount = entry.EdgeCount;
  for (int flag = 0; flag < 5; ++flag) user.FlagArray[flag] = (entry.flags >> flag) & 1u;
  user.FriendsLoaded = (entry.flags >> 5) & 1u;
  // Every other field as a new record has it.
  user.UserProfilePictureURL.clear();
  user.UserProfilePicture.reset();
  user.WrittenFriendCount = 0;
  user.Community = 0;
  user.CommunityColor.clear();
  user.PosX = 0;
  user.PosY = 0;
  user.Size = 0;
  user.FlagStringSpare.clear();
  user.AccountDetails.reset();
  user.FlagString.clear();
  user.GUI_Checked = false;
  user.GUI_id = 0;
  user.GUI_avatarimage = false;
  user.History_timestamp = 0;
  user.Statistic_count = 0;
}

size_t TProfileStore::FindById(int64_t id) const {
  const size_t place = Lookup(
      FIdTable, id, [this](size_t p) { return FById[p].first; }, IdHash);
  // A missing id gives Size(), which is never a valid index; a found key maps to the profile index
  // stored by Add.
  return place == SIZE_MAX ? Size() : FById[place].second;
}

size_t TProfileStore::FindText(const std::vector<TTextKey>& keys,
                               const std::vector<uint32_t>& table, std::string_view key) const {
  const size_t place = Lookup(
      table, key, [&](size_t p) { return KeyText(keys[p]); }, TextHash);
  return place == SIZE_MAX ? Size() : keys[place].index;
}

size_t TProfileStore::FindByAccount(std::string_view account) const {
  return FindText(FByAccount, FAccountTable, account);
}

size_t TProfileStore::FindByHandle(std::string_view handle) const {
  return FindText(FByHandle, FHandleTable, handle);
}

}  // namespace kvr
