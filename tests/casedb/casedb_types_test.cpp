/*
 * Checks the friendship-kind helpers. It covers the numeric code each kind maps to, the JSON text
 * of a TFriendship, and whether AppendFriendshipJson matches that text for all 256 kind sets. It
 * also covers pair equality and which fields TFriendshipInfo::Clear resets.
 */
#include "casedb/casedb_types.h"

#include <gtest/gtest.h>

#include "common/json.h"

namespace kvr {
namespace {

using enum TFriendshipType;

// FTQuote shares code 3 with FTComment, and FTPagelikes maps to no code at all. A caller of
// FriendshipKindCode must handle the empty optional.
TEST(FriendshipKindCode, QuoteSharesCommentCodeAndPageLikesHaveNone) {
  struct Case {
    TFriendshipType kind;
    std::optional<int> code;
  };
  const Case cases[] = {{FTFriend, 0},
                        {FTFollower, 1},
                        {FTReaction, 2},
                        {FTComment, 3},
                        {FTUserentry, 4},
                        {FTQuote, 3},
                        {FTPagelikes, std::nullopt}};
  // Streaming int(c.kind) names the failing row, since the shared codes would otherwise make a
  // failure ambiguous.
  for (const auto& c : cases) EXPECT_EQ(FriendshipKindCode(c.kind), c.code) << int(c.kind);
}

TEST(TFriendship, JsonListsKindsInFixedOrder) {
  TFriendship f;
  f.ID1 = 12;
  f.ID2 = 40;
  // The set is built out of order, yet FTFriend is written before FTComment. The list order comes
  // from the kind order, not from how the set was filled.
  f.FriendshipType = {FTComment, FTFriend};
  EXPECT_EQ(ToCompactJson(f.toJSONObject()),
            R"({"id1":"12","id2":"40","FriendshipType":["FTFriend","FTComment"]})");

  f.ID1 = -3;
  // All eight bits are set, but only six names come out, because FTPagelikes is never listed. A
  // set holding FTPagelikes alone gives an empty array.
  f.FriendshipType = TFriendshipTypeFlags::FromByte(0xFF);
  EXPECT_EQ(ToCompactJson(f.toJSONObject()),
            R"({"id1":"-3","id2":"40","FriendshipType":["FTFriend","FTFollower","FTReaction",)"
            R"("FTComment","FTQuote","FTUserentry"]})");

  f.FriendshipType = {FTPagelikes};
  EXPECT_EQ(ToCompactJson(f.toJSONObject()), R"({"id1":"-3","id2":"40","FriendshipType":[]})");
}

TEST(TFriendship, WrittenTextEqualsTheObjectTextForEveryKindSet) {
  for (int bits = 0; bits < 256; ++bits) {
    TFriendship connection;
    // Odd patterns use the int32 minimum, and even ones pair a small ID1 with an ID2 near the
    // int32 maximum, so both writers are compared at the extremes. The minimum is spelled
    // -2147483647 - 1 because 2147483648 does not fit in an int literal.
    connection.ID1 = bits % 2 ? -2147483647 - 1 : bits;
    connection.ID2 = 2147483647 - bits;
    connection.FriendshipType = TFriendshipTypeFlags::FromByte(static_cast<uint8_t>(bits));
    std::string text;
    AppendFriendshipJson(text, connection);
    EXPECT_EQ(text, ToCompactJson(connection.toJSONObject())) << bits;
  }
}

TEST(TFriendship, EqualMeansSameUnorderedPair) {
  auto edge = [](int32_t a, int32_t b, int32_t reaction) {
    TFriendship f;
    f.ID1 = a;
    f.ID2 = b;
    f.ReactionValue = reaction;
    return f;
  };
  // ReactionValue takes no part in ==, and swapping ID1 and ID2 keeps two edges equal. A self-pair
  // (1,1) still differs from (1,2).
  EXPECT_TRUE(edge(1, 2, 0) == edge(1, 2, 5));
  EXPECT_TRUE(edge(1, 2, 0) == edge(2, 1, 0));
  EXPECT_FALSE(edge(1, 2, 0) == edge(1, 3, 0));
  EXPECT_FALSE(edge(1, 1, 0) == edge(1, 2, 0));
}

TEST(TFriendshipInfo, ClearKeepsFirstSeen) {
  TFriendshipInfo info;
  info.FirstSeen = 43101.5;
  info.Source = "web";
  info.FriendshipType = {FTFollower};
  info.ReactionCounts.Like = 3;
  info.ReactionCounts.Angry = 1;
  // Clear empties the source, the kinds and every reaction count, but FirstSeen survives the
  // reset.
  info.Clear();
  EXPECT_EQ(info.FirstSeen, 43101.5);
  EXPECT_EQ(info.Source, "");
  EXPECT_TRUE(info.FriendshipType.Empty());
  EXPECT_EQ(info.ReactionCounts.Like, 0);
  EXPECT_EQ(info.ReactionCounts.Angry, 0);
}

}  // namespace
}  // namespace kvr
