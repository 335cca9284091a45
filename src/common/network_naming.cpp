/*
 * Holds two pieces of process-wide state, the current network number and an installed wording
 * table, and combines them into one network's words for a language. A lookup first maps the
 * network number to a member of the language record through SelectedItem, then finds the language
 * record in a snapshot of the table, then reads that member. The getters resolve the language
 * through CurrentLanguage() on every call. toJson and fromJson share one key list through
 * ForEachField.
 */
#include "common/network_naming.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "common/errors.h"
#include "common/language.h"
#include "common/network_naming_internal.h"

namespace kvr {
namespace {

// Atomic, so the number is set and read from any thread without the table mutex; 0 is
// TCurrentNetwork::None and selects no wording.
std::atomic<uint8_t> currentNetworkNumber{0};

// The installed table is kept as an immutable copy, so a reader holds it only as long as it
// needs one item, and installing a new table never changes one that a reader still uses.
std::mutex tableMutex;
std::shared_ptr<const TNetworkNamingTable> installedTable;

// The pointer is copied under the lock; the caller reads the table afterwards without it, and its
// copy keeps that table alive while SetNetworkNamingTable installs another.
std::shared_ptr<const TNetworkNamingTable> InstalledTable() {
  std::lock_guard lock(tableMutex);
  return installedTable;
}

using TItemField = tNetworkNamingItem tNetworkNamingLanguage::*;

// The item of the language record that a network number selects; nullptr for none.
TItemField SelectedItem(uint8_t network) {
  using enum TCurrentNetwork;
  // Network numbers 9 and 11 both select the Generic item; 0, 4, 10 and every number above 12 fall
  // to default.
  switch (static_cast<TCurrentNetwork>(network)) {
    case Facebook:
      return &tNetworkNamingLanguage::Facebook;
    case Twitter:
      return &tNetworkNamingLanguage::Twitter;
    case VK:
      return &tNetworkNamingLanguage::VK;
    case Instagram:
      return &tNetworkNamingLanguage::Instagram;
    case OK:
      return &tNetworkNamingLanguage::OK;
    case TikTok:
      return &tNetworkNamingLanguage::TikTok;
    case Youtube:
      return &tNetworkNamingLanguage::Youtube;
    case Generic:
    case OtherGeneric:
      return &tNetworkNamingLanguage::Generic;
    case Telegram:
      return &tNetworkNamingLanguage::Telegram;
    default:
      return nullptr;
  }
}

// The nine fields in their JSON order.
template <typename Item, typename Visit>
void ForEachField(Item& item, Visit visit) {
  // Both directions walk this one list, so a field added here is written and required alike.
  visit("following", item.following);
  visit("followings", item.followings);
  visit("following_short", item.following_short);
  visit("follower", item.follower);
  visit("followers", item.followers);
  visit("follower_short", item.follower_short);
  visit("member", item.member);
  visit("members", item.members);
  visit("member_short", item.member_short);
}

}  // namespace

uint8_t CurrentNetwork() { return currentNetworkNumber.load(); }

void SetCurrentNetwork(uint8_t network) { currentNetworkNumber.store(network); }

void SetNetworkNamingTable(const TNetworkNamingTable* table) {
  // The copy is made before the lock is taken, so the lock covers only the pointer swap; the
  // replaced table is freed when its last reader lets go.
  auto copy = table ? std::make_shared<const TNetworkNamingTable>(*table) : nullptr;
  std::lock_guard lock(tableMutex);
  installedTable = std::move(copy);
}

tNetworkNamingItem NetworkNamingItemIn(std::string_view language) {
  const uint8_t network = CurrentNetwork();
  const TItemField item = SelectedItem(network);
  if (!item) return {};
  const auto table = InstalledTable();
  // Without any table no network has words, as if none were selected.
  if (!table) return {};
  const auto found = table->find(std::string(language));
  // With a table installed, a language missing from it is an error rather than empty words.
  if (found == table->end()) {
    throw EKVRError("network wording: no entry for language \"" + std::string(language) +
                    "\" (network " + std::to_string(network) + ")");
  }
  return found->second.*item;
}

tNetworkNamingItem getNetworkNamingItem() { return NetworkNamingItemIn(CurrentLanguage()); }

std::string getFollowing() { return getNetworkNamingItem().following; }
std::string getFollowings() { return getNetworkNamingItem().followings; }
std::string getFollowingShort() { return getNetworkNamingItem().following_short; }
std::string getFollower() { return getNetworkNamingItem().follower; }
std::string getFollowers() { return getNetworkNamingItem().followers; }
std::string getFollowerShort() { return getNetworkNamingItem().follower_short; }

TJSONObject tNetworkNamingItem::toJson() const {
  TJSONObject result = TJSONObject::object();
  ForEachField(*this, [&](const char* key, const std::string& value) { result[key] = value; });
  return result;
}

void tNetworkNamingItem::fromJson(const TJSONObject& input) {
  // A failing key raises after the keys before it have been overwritten; keys not in the list are
  // ignored.
  ForEachField(*this, [&](const char* key, std::string& value) {
    const auto found = input.find(key);
    if (found == input.end()) {
      throw EKVRError(std::string("network wording item: key \"") + key + "\" is missing");
    }
    if (!found->is_string()) {
      throw EKVRError(std::string("network wording item: key \"") + key + "\" is not a text");
    }
    value = found->get<std::string>();
  });
}

}  // namespace kvr
