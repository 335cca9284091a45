#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/json.h"
#include "records/user_data.h"

namespace kvr {

// One contact of a profile with the kinds of connection that link them.
struct TSNContactInfo {
  TSNUserData User;
  TFriendshipTypeFlags FriendshipTypes;

  TJSONObject toJSONObject() const;
  void fromJSONObject(const TJSONObject& input);  // raises on a missing key
};

using TSNContactInfoList = std::vector<TSNContactInfo>;
// The contact list's comparison: the contacts' UserID as CompareSNUserData does.
int CompareSNContactInfo(const TSNContactInfo& a, const TSNContactInfo& b);

// Number of contacts per connection kind.
struct TtypeStats {
  int32_t Friend = 0;
  int32_t Follower = 0;
  int32_t Reaction = 0;
  int32_t Comment = 0;
  int32_t Userentry = 0;
  int32_t Quote = 0;
  int32_t Pagelikes = 0;

  TJSONObject toJSONObject() const;
  void fromJSONObject(const TJSONObject& input);
};

struct TSNContactData {
  TSNUserData user;
  std::shared_ptr<TSNContactInfoList> contacts;
  TtypeStats stats;

  TJSONObject toJSONObject() const;
  void fromJSONObject(const TJSONObject& input);
};

}  // namespace kvr
