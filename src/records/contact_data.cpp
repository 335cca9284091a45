/*
 * Reads and writes contact records as JSON: a contact pairs a user with a set of friendship kinds,
 * and contact data bundles the counts per kind, the user and a shared list of contacts. Writing
 * never throws here. Reading goes through the Required helpers, which throw EKVRError naming the
 * record and the key for input that is not an object, a missing key or a value of the wrong type.
 */
#include "records/contact_data.h"

#include <limits>
#include <utility>

#include "common/errors.h"

namespace kvr {

namespace {

// Written order of the kinds: "FTQuote" comes before "FTUserentry", as stored files have it.
constexpr std::pair<TFriendshipType, const char*> KindWords[] = {
    {TFriendshipType::FTFriend, "FTFriend"},       {TFriendshipType::FTFollower, "FTFollower"},
    {TFriendshipType::FTReaction, "FTReaction"},   {TFriendshipType::FTComment, "FTComment"},
    {TFriendshipType::FTQuote, "FTQuote"},         {TFriendshipType::FTUserentry, "FTUserentry"},
    {TFriendshipType::FTPagelikes, "FTPagelikes"},
};

// Only presence is checked here; RequiredKind and RequiredCount add the type test.
const TJSONObject& Required(const TJSONObject& input, const char* record, const char* key) {
  if (!input.is_object()) {
    throw EKVRError(std::string(record) + " record: the JSON value is not an object");
  }
  const auto it = input.find(key);
  if (it == input.end()) {
    throw EKVRError(std::string(record) + " record: missing key \"" + key + "\"");
  }
  return *it;
}

const TJSONObject& RequiredKind(const TJSONObject& input, const char* record, const char* key,
                                TJSONObject::value_t kind, const char* kindName) {
  const TJSONObject& value = Required(input, record, key);
  if (value.type() != kind) {
    throw EKVRError(std::string(record) + " record: \"" + key + "\" is not " + kindName);
  }
  return value;
}

const TJSONObject& RequiredObject(const TJSONObject& input, const char* record, const char* key) {
  return RequiredKind(input, record, key, TJSONObject::value_t::object, "an object");
}

const TJSONObject& RequiredArray(const TJSONObject& input, const char* record, const char* key) {
  return RequiredKind(input, record, key, TJSONObject::value_t::array, "an array");
}

// A value typed unsigned must not exceed 2147483647, and a signed one must lie between -2147483648
// and 2147483647; so 7 and -5 read as they are, while 3000000000, 1.5, true or "7" throw.
int32_t RequiredCount(const TJSONObject& input, const char* key) {
  const TJSONObject& value = Required(input, "contact counts", key);
  using Limits = std::numeric_limits<int32_t>;
  if (value.is_number_unsigned() && value.get<uint64_t>() <= uint64_t{Limits::max()}) {
    return static_cast<int32_t>(value.get<uint64_t>());
  }
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    const auto number = value.get<int64_t>();
    if (number >= Limits::min() && number <= Limits::max()) return static_cast<int32_t>(number);
  }
  throw EKVRError(std::string("contact counts record: \"") + key + "\" is not a 32-bit integer");
}

}  // namespace

TJSONObject TSNContactInfo::toJSONObject() const {
  TJSONObject object = TJSONObject::object();
  object["user"] = User.toJSONObject();
  TJSONObject kinds = TJSONObject::array();
  // Kinds go out in table order, not in the order they were added, and a kind missing from the
  // table is never written.
  for (const auto& [kind, word] : KindWords) {
    if (FriendshipTypes.Contains(kind)) kinds.push_back(word);
  }
  object["FriendshipTypes"] = std::move(kinds);
  return object;
}

void TSNContactInfo::fromJSONObject(const TJSONObject& input) {
  User.importJSONObject(RequiredObject(input, "contact", "user"));
  const TJSONObject& words = RequiredArray(input, "contact", "FriendshipTypes");
  // The set is emptied first, so the read replaces the kinds rather than adding to them.
  FriendshipTypes = {};
  for (const TJSONObject& item : words) {
    // Entries that are not strings, or that match no word in the table, are skipped without error,
    // and a repeated word only includes its kind again.
    if (!item.is_string()) continue;
    for (const auto& [kind, word] : KindWords) {
      if (item.get_ref<const std::string&>() == word) FriendshipTypes.Include(kind);
    }
  }
}

int CompareSNContactInfo(const TSNContactInfo& a, const TSNContactInfo& b) {
  // Contacts compare by their user alone; the friendship kinds play no part.
  return CompareSNUserData(a.User, b.User);
}

TJSONObject TtypeStats::toJSONObject() const {
  TJSONObject object = TJSONObject::object();
  object["Friend"] = Friend;
  object["Follower"] = Follower;
  object["Reaction"] = Reaction;
  object["Comment"] = Comment;
  object["Userentry"] = Userentry;
  object["Quote"] = Quote;
  object["Pagelikes"] = Pagelikes;
  return object;
}

void TtypeStats::fromJSONObject(const TJSONObject& input) {
  // The counts are read in turn, so a bad "Reaction" throws after Friend and Follower have already
  // been set.
  Friend = RequiredCount(input, "Friend");
  Follower = RequiredCount(input, "Follower");
  Reaction = RequiredCount(input, "Reaction");
  Comment = RequiredCount(input, "Comment");
  Userentry = RequiredCount(input, "Userentry");
  Quote = RequiredCount(input, "Quote");
  Pagelikes = RequiredCount(input, "Pagelikes");
}

TJSONObject TSNContactData::toJSONObject() const {
  TJSONObject object = TJSONObject::object();
  object["stats"] = stats.toJSONObject();
  object["user"] = user.toJSONObject();
  TJSONObject list = TJSONObject::array();
  // A null list is written as an empty array.
  if (contacts) {
    for (const TSNContactInfo& contact : *contacts) list.push_back(contact.toJSONObject());
  }
  object["contacts"] = std::move(list);
  return object;
}

void TSNContactData::fromJSONObject(const TJSONObject& input) {
  // The user is replaced before stats and contacts are checked, so a failure there leaves the new
  // user in place next to the old stats or contacts.
  user.importJSONObject(RequiredObject(input, "contact data", "user"));
  stats.fromJSONObject(RequiredObject(input, "contact data", "stats"));
  const TJSONObject& items = RequiredArray(input, "contact data", "contacts");
  // A new list, filled in place: the entries read before a failing one stay in the record.
  contacts = std::make_shared<TSNContactInfoList>();
  for (const TJSONObject& item : items) {
    TSNContactInfo contact;
    contact.fromJSONObject(item);
    contacts->push_back(std::move(contact));
  }
}

}  // namespace kvr
