/*
 * Connections between profiles: FriendshipKindCode maps a kind to its stored code, equality treats
 * a connection as an unordered pair of ids, and both JSON writers list the kinds in KindNames
 * order.
 */
#include "casedb/casedb_types.h"

#include <string_view>
#include <utility>

#include "records/record_writer.h"

namespace kvr {

// No default case, so a value outside the listed enumerators reaches nullopt just like
// FTPagelikes.
std::optional<int> FriendshipKindCode(TFriendshipType kind) {
  switch (kind) {
    case TFriendshipType::FTFriend:
      return 0;
    case TFriendshipType::FTFollower:
      return 1;
    case TFriendshipType::FTReaction:
      return 2;
    case TFriendshipType::FTComment:
    case TFriendshipType::FTQuote:
      return 3;
    case TFriendshipType::FTUserentry:
      return 4;
    case TFriendshipType::FTPagelikes:
      break;
  }
  return std::nullopt;
}

void TFriendshipInfo::Clear() {
  ReactionCounts = TReactionCount{};
  Source.clear();
  FriendshipType = TFriendshipTypeFlags{};
}

// Order does not matter: (1,2) equals (2,1), whatever the reactions or kinds.
bool TFriendship::operator==(const TFriendship& other) const {
  return (ID1 == other.ID1 && ID2 == other.ID2) || (ID1 == other.ID2 && ID2 == other.ID1);
}

namespace {

// The order of the names is the order the viewer expects, not the ordinal order.
constexpr std::pair<TFriendshipType, std::string_view> KindNames[] = {
    {TFriendshipType::FTFriend, "FTFriend"},     {TFriendshipType::FTFollower, "FTFollower"},
    {TFriendshipType::FTReaction, "FTReaction"}, {TFriendshipType::FTComment, "FTComment"},
    {TFriendshipType::FTQuote, "FTQuote"},       {TFriendshipType::FTUserentry, "FTUserentry"},
};

}  // namespace

// Reads the outer FriendshipType, not Info.FriendshipType; ids become strings, and FTPagelikes,
// absent from KindNames, never appears.
TJSONObject TFriendship::toJSONObject() const {
  TJSONObject kinds = TJSONObject::array();
  for (const auto& [kind, name] : KindNames) {
    if (FriendshipType.Contains(kind)) kinds.push_back(name);
  }
  TJSONObject result = TJSONObject::object();
  result["id1"] = std::to_string(ID1);
  result["id2"] = std::to_string(ID2);
  result["FriendshipType"] = std::move(kinds);
  return result;
}

// Builds the same text by hand; names go out unescaped, which holds because none in KindNames has
// a quote or backslash.
void AppendFriendshipJson(std::string& out, const TFriendship& connection) {
  out += "{\"id1\":";
  AppendQuotedNumber(out, connection.ID1);
  out += ",\"id2\":";
  AppendQuotedNumber(out, connection.ID2);
  out += ",\"FriendshipType\":[";
  bool first = true;
  for (const auto& [kind, name] : KindNames) {
    if (!connection.FriendshipType.Contains(kind)) continue;
    if (!first) out += ',';
    first = false;
    out += '"';
    out += name;
    out += '"';
  }
  out += "]}";
}

}  // namespace kvr
