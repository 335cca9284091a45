#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/datetime.h"
#include "common/json.h"
#include "records/chatmessage.h"
#include "records/foto_data.h"
#include "records/posting_data.h"
#include "records/user_data.h"

namespace kvr {

// Stored code of a connection kind in RZ_FriendshipTypes: FTQuote shares the comment code,
// FTPagelikes has none.
std::optional<int> FriendshipKindCode(TFriendshipType kind);

// Reactions of one connection, in the order of TSNReactionType.
struct TReactionCount {
  int32_t Like = 0;
  int32_t Love = 0;
  int32_t Haha = 0;
  int32_t Wow = 0;
  int32_t Sad = 0;
  int32_t Angry = 0;
};

struct TFriendshipInfo {
  TDateTime FirstSeen = 0;
  std::string Source;
  TFriendshipTypeFlags FriendshipType;
  TReactionCount ReactionCounts;

  // Counts to 0, Source and kinds emptied; FirstSeen is kept.
  void Clear();
};

// One connection (an edge of the network).
struct TFriendship {
  int32_t ID1 = 0;
  int32_t ID2 = 0;
  int32_t ReactionValue = 0;
  TFriendshipInfo Info;
  TFriendshipTypeFlags FriendshipType;

  // Same unordered pair of profiles; no other field takes part.
  bool operator==(const TFriendship& other) const;
  // {"id1","id2","FriendshipType":[...]} with the kinds in a fixed order, FTPagelikes never.
  TJSONObject toJSONObject() const;
};

using TFriendshipArray = std::vector<TFriendship>;

// Appends exactly the compact text of the connection's toJSONObject.
void AppendFriendshipJson(std::string& out, const TFriendship& connection);

struct TNetwork {
  TSNUserArray Nodes;
  TFriendshipArray Edges;
  int32_t subid = 0;
  std::string subname;
};

using TNetworkArray = std::vector<TNetwork>;

// A profile with a count (comment and reaction statistics).
struct TSNUserstatistics {
  TSNUserData User;
  int32_t Int = 0;
  double fl = 0;
};

enum class TProtokolType : uint8_t { ptAccount = 0, ptFoto = 1, ptPost = 2, ptUseraction = 3 };

struct TProtocolEvent {
  uint32_t Timestamp_Unix = 0;
  TDateTime Timestamp = 0;
  TProtokolType ProtcolType = TProtokolType::ptAccount;
  std::string text;
  uint32_t refer_id = 0;
};

enum class tUserActionType : uint8_t {
  uatFriends = 0,
  uatQuicksave = 1,
  uatTimeline = 2,
  uatMedia = 3,
  uatUser = 4,
  uatYoutube = 5,
};

struct tUseraction {
  std::string jsonString;
  TSNUserData target;
  tUserActionType actionType = tUserActionType::uatFriends;
};

struct TReportData {
  std::string config_json;
  std::string data_json;
};

enum class TSearchResultType : uint8_t {
  SRTPosting = 0,
  SRTMedia = 1,
  SRTChat = 2,
  SRTUser = 3,
  SRTComment = 4,
};

struct TSearchResult {
  std::string searchItem;
  TSearchResultType searchResultType = TSearchResultType::SRTPosting;
  TSNPostingData searchResultPostingitem;
  TSNFotoData searchResultMediaitem;
  TSNChatmessage searchResultChatitem;
  TSNUserData searchResultUseritem;
  TSNCommentData searchResultCommentitem;
};

}  // namespace kvr
