/*
 * Tests contact records: a profile with a set of friendship kinds, seven per-kind counts, and a
 * contact data aggregate of user, counts and a shared contact list, plus the case-folding
 * comparison of contacts. Writers emit a fixed key order and a fixed order of kinds. Readers throw
 * EKVRError on a missing key or a value of the wrong type. Whatever was read before the throw
 * stays in the object.
 */
#include "records/contact_data.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "record_samples.h"

namespace kvr {
namespace {

using testing::Profile;
using testing::ProfileJson;
using enum TFriendshipType;

// Writer output for default counts; it also fixes the order of the seven keys.
constexpr std::string_view ZeroCounts =
    R"({"Friend":0,"Follower":0,"Reaction":0,"Comment":0,"Userentry":0,"Quote":0,"Pagelikes":0})";

TSNContactInfo Contact(std::string_view id, TFriendshipTypeFlags kinds) {
  return {Profile(id, id, "1"), kinds};
}

TEST(TSNContactInfo, WritesKindsWithQuoteBeforeUserentry) {
  struct Case {
    TFriendshipTypeFlags kinds;
    std::string_view words;
  };
  // Kinds are written in a fixed order, whatever order they were added in, and Quote comes before
  // Userentry. 0x7F sets all seven kinds. 0x80 sets only a bit that names no kind, so nothing is
  // written.
  const Case cases[] = {
      {{FTUserentry, FTQuote}, R"(["FTQuote","FTUserentry"])"},
      {{}, "[]"},
      {TFriendshipTypeFlags::FromByte(0x7F),
       R"(["FTFriend","FTFollower","FTReaction","FTComment","FTQuote","FTUserentry",)"
       R"("FTPagelikes"])"},
      {TFriendshipTypeFlags::FromByte(0x80), "[]"},
      {{FTPagelikes, FTFriend}, R"(["FTFriend","FTPagelikes"])"},
  };
  for (const auto& c : cases) {
    const TSNContactInfo contact{Profile("Max", "max", "200", 4), c.kinds};
    EXPECT_EQ(ToCompactJson(contact.toJSONObject()),
              R"({"user":)" + ProfileJson("Max", "max", "200", 4) + R"(,"FriendshipTypes":)" +
                  std::string(c.words) + "}");
  }
}

TEST(TSNContactInfo, ReadsKnownWordsAndIgnoresOthers) {
  TSNContactInfo contact = Contact("old", {FTFriend, FTComment});
  // Only exact, case-matching known words count. Unknown words, numbers and lowercase words are
  // skipped, and a duplicate adds nothing. The old kinds are replaced, not merged, so FTFriend and
  // FTComment are gone.
  contact.fromJSONObject(ParseJson(
      R"({"user":)" + ProfileJson("Max", "max", "200", 4) +
      R"(,"FriendshipTypes":["FTQuote","FTBlocked",3,"ftfriend","FTPagelikes","FTQuote"]})"));
  EXPECT_EQ(contact.User.UserID, "max");
  EXPECT_EQ(contact.User.DBID, 4);
  EXPECT_EQ(contact.FriendshipTypes, (TFriendshipTypeFlags{FTQuote, FTPagelikes}));
}

TEST(TSNContactInfo, MissingKeysRaiseAndKeepWhatWasRead) {
  TSNContactInfo contact = Contact("old", {FTFriend});
  // "user" is checked first, so its absence throws before either field changes.
  EXPECT_THROW(contact.fromJSONObject(ParseJson(R"({"FriendshipTypes":[]})")), EKVRError);
  EXPECT_EQ(contact.User.UserID, "old");
  EXPECT_EQ(contact.FriendshipTypes, TFriendshipTypeFlags{FTFriend});

  // A string instead of an array throws after the user was already read, so the user changes but
  // the kinds stay as they were.
  EXPECT_THROW(contact.fromJSONObject(ParseJson(R"({"user":)" + ProfileJson("Max", "max", "2") +
                                                R"(,"FriendshipTypes":"FTQuote"})")),
               EKVRError);
  EXPECT_EQ(contact.User.UserID, "max");
  EXPECT_EQ(contact.FriendshipTypes, TFriendshipTypeFlags{FTFriend});
  // A top-level array instead of an object throws as well.
  EXPECT_THROW(contact.fromJSONObject(ParseJson("[]")), EKVRError);
}

TEST(TtypeStats, ZeroCountsAreSevenNumbers) {
  EXPECT_EQ(ToCompactJson(TtypeStats{}.toJSONObject()), ZeroCounts);
}

TEST(TtypeStats, ReadsBackAndRaisesOnMissingOrWrongValues) {
  // Counts are signed 32-bit, so negative values and INT32_MAX are written as plain numbers.
  const TtypeStats source{1, 2, 3, 4, 5, -6, 2147483647};
  EXPECT_EQ(ToCompactJson(source.toJSONObject()),
            R"({"Friend":1,"Follower":2,"Reaction":3,"Comment":4,"Userentry":5,"Quote":-6,)"
            R"("Pagelikes":2147483647})");
  TtypeStats copy;
  copy.fromJSONObject(source.toJSONObject());
  EXPECT_EQ(ToCompactJson(copy.toJSONObject()), ToCompactJson(source.toJSONObject()));

  TtypeStats partial{9, 9, 9, 9, 9, 9, 9};
  // Keys are read in writer order. Userentry is read before the missing Quote throws, so Userentry
  // becomes 5 and Quote keeps 9.
  EXPECT_THROW(partial.fromJSONObject(ParseJson(
                   R"({"Friend":1,"Follower":2,"Reaction":3,"Comment":4,"Userentry":5})")),
               EKVRError);
  EXPECT_EQ(partial.Userentry, 5);
  EXPECT_EQ(partial.Quote, 9);
  // A quoted number, values past either 32-bit limit, a fraction and null each throw.
  for (std::string_view bad : {R"("5")", "2147483648", "1.5", "null", "-2147483649"}) {
    TtypeStats stats;
    EXPECT_THROW(stats.fromJSONObject(ParseJson(R"({"Friend":)" + std::string(bad) + "}")),
                 EKVRError)
        << bad;
  }
}

TEST(TSNContactData, WritesStatsUserAndContactsInOrder) {
  TSNContactData data;
  data.user = Profile("Jane", "jane", "100", 2);
  data.stats.Quote = 1;
  data.stats.Userentry = 1;
  data.contacts = std::make_shared<TSNContactInfoList>(TSNContactInfoList{
      {Profile("Max", "max", "200", 4), {FTUserentry, FTQuote}},
      {Profile("Ann", "ann", "300", 5), {}},
  });
  // Contacts are written in list order, after the stats and the user.
  EXPECT_EQ(ToCompactJson(data.toJSONObject()),
            R"({"stats":{"Friend":0,"Follower":0,"Reaction":0,"Comment":0,"Userentry":1,)"
            R"("Quote":1,"Pagelikes":0},"user":)" +
                ProfileJson("Jane", "jane", "100", 2) + R"(,"contacts":[{"user":)" +
                ProfileJson("Max", "max", "200", 4) +
                R"(,"FriendshipTypes":["FTQuote","FTUserentry"]},{"user":)" +
                ProfileJson("Ann", "ann", "300", 5) + R"(,"FriendshipTypes":[]}]})");

  TSNContactData copy;
  // The copy starts out holding a list that another owner also holds.
  const auto shared = std::make_shared<TSNContactInfoList>(TSNContactInfoList{Contact("x", {})});
  copy.contacts = shared;
  // Reading puts in a new list rather than refilling the held one, so the other owner still sees
  // its single entry.
  copy.fromJSONObject(data.toJSONObject());
  EXPECT_EQ(ToCompactJson(copy.toJSONObject()), ToCompactJson(data.toJSONObject()));
  EXPECT_NE(copy.contacts, shared);
  EXPECT_EQ(shared->size(), 1u);  // the list another holder shares is left alone

  TSNContactData empty;
  // With nothing set, the writer gives zero counts, an empty profile with DBID 0 and an empty
  // contact array.
  EXPECT_EQ(ToCompactJson(empty.toJSONObject()), R"({"stats":)" + std::string(ZeroCounts) +
                                                     R"(,"user":)" + ProfileJson("", "", "", 0) +
                                                     R"(,"contacts":[]})");
}

TEST(TSNContactData, AFailingContactRaisesAndKeepsTheContactsBefore) {
  TSNContactData data;
  data.fromJSONObject(ParseJson(R"({"user":)" + ProfileJson("Jane", "jane", "100") +
                                R"(,"stats":)" + std::string(ZeroCounts) +
                                R"(,"contacts":[{"user":)" + ProfileJson("Max", "max", "200") +
                                R"(,"FriendshipTypes":["FTFriend"]}]})"));
  ASSERT_EQ(data.contacts->size(), 1u);
  EXPECT_EQ((*data.contacts)[0].FriendshipTypes, TFriendshipTypeFlags{FTFriend});

  // Contacts are appended as they are read. The second one throws on its empty user, and the first
  // stays in place. The user was read before the contacts, so it is already "ann".
  EXPECT_THROW(data.fromJSONObject(ParseJson(
                   R"({"user":)" + ProfileJson("Ann", "ann", "300") + R"(,"stats":)" +
                   std::string(ZeroCounts) + R"(,"contacts":[{"user":)" +
                   ProfileJson("Max", "max", "200") + R"(,"FriendshipTypes":[]},{"user":{}}]})")),
               EKVRError);
  EXPECT_EQ(data.user.UserID, "ann");
  ASSERT_EQ(data.contacts->size(), 1u);
  EXPECT_EQ((*data.contacts)[0].User.UserID, "max");
  EXPECT_TRUE((*data.contacts)[0].FriendshipTypes.Empty());

  // A user alone, without stats or contacts, throws.
  EXPECT_THROW(data.fromJSONObject(ParseJson(R"({"user":{}})")), EKVRError);
}

// Only UserID is compared, with ASCII letters folded to one case; the kinds play no part.
TEST(ContactList, ComparesUserIdFoldingAsciiLetters) {
  EXPECT_EQ(CompareSNContactInfo(Contact("max", {}), Contact("MAX", {FTQuote})), 0);
  EXPECT_LT(CompareSNContactInfo(Contact("ann", {}), Contact("Max", {})), 0);
  EXPECT_GT(CompareSNContactInfo(Contact("zed", {}), Contact("Max", {})), 0);
}

}  // namespace
}  // namespace kvr
