// The short label of a connection's kinds, in the current network's wording.

#include <string>
#include <vector>

#include "casedb/datenbank.h"
#include "common/network_naming.h"

namespace kvr {

// Builds a connection's short label by turning each set kind into a padded token and joining them
// with "|". No flags at all count as friend, so they give the following short name. Comment and
// quote both give " c ". Friend plus reaction gives the following short name, a blank, "|" and " r
// ".
std::string TDatenbank::ConvertFriendshipFlagsToString(TFriendshipTypeFlags Flags) {
  using enum TFriendshipType;
  std::vector<std::string> parts;
  if (Flags.Contains(FTFriend) || Flags.Empty()) parts.push_back(getFollowingShort() + " ");
  if (Flags.Contains(FTFollower)) parts.push_back(" " + getFollowerShort() + " ");
  if (Flags.Contains(FTComment)) parts.push_back(" c ");
  if (Flags.Contains(FTQuote)) parts.push_back(" c ");
  if (Flags.Contains(FTReaction)) parts.push_back(" r ");
  if (Flags.Contains(FTUserentry)) parts.push_back(" m ");
  std::string label;
  for (size_t i = 0; i < parts.size(); ++i) label += (i ? "|" : "") + parts[i];
  return label;
}

}  // namespace kvr
