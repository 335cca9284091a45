/*
 * Checks the network reads of TDatenbank against a small case that the fixture writes with plain
 * SQL: six profiles, ten connections, their kind rows and one profile detail. ReactionNetworkTest
 * adds postings, media and reactions on top. Describe or Pairs turn each read's connections into
 * short text, so a whole edge list is compared in one assertion and a mismatch shows every field.
 * The last test takes a snapshot of many reads, calls BeginBulkRead, and expects the same snapshot
 * again.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "casedb/datenbank.h"
#include "common/json.h"
#include "upgraded_case.h"

namespace kvr {
namespace {

using enum TFriendshipType;
using ::testing::UnorderedElementsAreArray;
using Texts = std::vector<std::string>;

// Ten significant digits keep day fractions such as the .5 in 43101.5 intact, where the stream
// default of six would cut longer values.
std::string DateText(TDateTime value) {
  std::ostringstream text;
  text.precision(10);
  text << value;
  return text.str();
}

// One line per connection: the pair, the reaction counter, the kind bits, the first-seen day value
// and the source. Table row 1, for example, gives "1-2 r7 k9 43101.5 list".
std::string Describe(const TFriendship& f) {
  return std::to_string(f.ID1) + "-" + std::to_string(f.ID2) + " r" +
         std::to_string(f.ReactionValue) + " k" + std::to_string(f.FriendshipType.Bits()) + " " +
         DateText(f.Info.FirstSeen) + " " + f.Info.Source;
}

Texts Describe(const TFriendshipArray& edges) {
  Texts texts;
  for (const auto& edge : edges) texts.push_back(Describe(edge));
  return texts;
}

// Just the pairs, for the reads where the other fields are covered elsewhere.
Texts Pairs(const TFriendshipArray& edges) {
  Texts texts;
  for (const auto& edge : edges)
    texts.push_back(std::to_string(edge.ID1) + "-" + std::to_string(edge.ID2));
  return texts;
}

std::vector<int32_t> Dbids(const TSNUserArray& users) {
  std::vector<int32_t> ids;
  for (const auto& user : users) ids.push_back(user.DBID);
  return ids;
}

// Root 1 with first-level profiles 2 and 3 (friends) and 4 (user entry), 5 beyond 4, and 6
// with a connection to itself. Kind bits: friend 1, follower 2, reaction 4, comment 8,
// user entry 16.
class NetworkReadTest : public UpgradedCaseTest {
 protected:
  // Stored kind codes 0 to 4 become bits 1, 2, 4, 8 and 16, so row 1 with codes 0 and 3 reads as
  // 9, and code 9 on row 10 sets no bit. first_seen holds Unix seconds and reads as a day number
  // on which 1970 is 25569: 1514808000 s is 17532.5 days, giving 43101.5, and 86400 gives 25570.
  // 'e''va' stores the handle e'va, and only profile 2 has friends_loaded set.
  void SetUp() override {
    UpgradedCaseTest::SetUp();
    Exec(R"sql(
      INSERT INTO RZ_Profiles (id, profile_id, profile_id_name, name, friends_have_to_load,
          friends_loaded) VALUES
        (1, '100', 'root', 'Root', 0, 0), (2, '200', 'anna', 'Anna', 1, 1),
        (3, '300', 'ben', 'Ben', 1, 0), (4, '400', 'cem', 'Cem', 1, 0),
        (5, '500', 'dora', 'Dora', 1, 0), (6, '600', 'e''va', 'Eva', 0, 0);
      INSERT INTO RZ_Friendship (id, profile1_id, profile2_id, reaction, first_seen, source)
      VALUES
        (1, 1, 2, 7, 1514808000, 'list'), (2, 1, 3, NULL, NULL, NULL),
        (3, 2, 3, 0, 'abc', 'x'), (4, 2, 4, 2, 0, ''),
        (5, 3, 4, 0, -99999999999999, 's'), (6, 4, 5, 0, 86400, NULL),
        (7, 4, 1, 0, 172800, NULL), (8, 3, 2, 1, 259200, 'dup'),
        (9, 6, 6, 0, NULL, 'self'), (10, 5, 6, 0, 0, 'odd');
      INSERT INTO RZ_FriendshipTypes (Friendship_id, Friendship_type) VALUES
        (1, 0), (1, 3), (2, 0), (3, 1), (4, 0), (5, 2), (7, 4), (8, 1), (9, 1), (10, 9);
      INSERT INTO RZ_Profiledetails (RZ_Profiles_ID, detail_type, detail_content, timestamp)
      VALUES (2, 'CurrentCity', 'Graz', 0);
    )sql");
  }
};

TEST_F(NetworkReadTest, WholeNetworkReadsEveryConnectionInTableOrder) {
  const TNetwork network = db.GetNetwork(true);
  // Nodes come in id order, so Nodes[1] is profile 2 and carries the city detail. Edges keep table
  // id order, including both 2-3 and 3-2 and the self connection 6-6.
  EXPECT_EQ(Dbids(network.Nodes), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(network.Nodes[1].User_CurrentCity, "Graz");
  EXPECT_EQ(network.subid, 0);
  EXPECT_EQ(network.subname, "Maindata");
  EXPECT_EQ(Describe(network.Edges), (Texts{
                                         "1-2 r7 k9 43101.5 list",
                                         "1-3 r0 k1 25569 ",      // NULLs: 1970, no source
                                         "2-3 r0 k2 -363 x",      // unreadable first_seen
                                         "2-4 r2 k1 25569 ",      //
                                         "3-4 r0 k4 -363 s",      // out of any date range
                                         "4-5 r0 k1 25570 ",      // no kind rows: a friend
                                         "4-1 r0 k16 25571 ",     //
                                         "3-2 r1 k2 25572 dup",   //
                                         "6-6 r0 k2 25569 self",  //
                                         "5-6 r0 k0 25569 odd",   // unknown kind code only
                                     }));
  // With false the read leaves the connections out, and GetEgoNetwork with no arguments yields the
  // same edges as the full read.
  EXPECT_TRUE(db.GetNetwork(false).Edges.empty());
  EXPECT_EQ(Describe(db.GetEgoNetwork()), Describe(network.Edges));
}

TEST_F(NetworkReadTest, CaseWithoutKindRowsReadsFriendsOnly) {
  // Emptying the kind table makes every connection read as a friend, as row 6 (4-5) already did
  // above while the other rows still had kinds.
  Exec("DELETE FROM RZ_FriendshipTypes;");
  for (const TFriendship& edge : db.GetNetwork(true).Edges) {
    EXPECT_EQ(edge.FriendshipType, TFriendshipTypeFlags{FTFriend}) << Describe(edge);
    EXPECT_EQ(ToCompactJson(edge.toJSONObject()["FriendshipType"]), R"(["FTFriend"])");
  }
}

TEST_F(NetworkReadTest, FriendshipTypesOfOneConnection) {
  struct Case {
    int32_t id;
    uint8_t bits;
  };
  // A connection with no kind rows reads as friend (bit 1), and so do ids with no connection at
  // all (99, -1). Row 10, whose only code sets no bit, reads as 0.
  const Case cases[] = {{1, 9}, {6, 1}, {7, 16}, {10, 0}, {99, 1}, {-1, 1}};
  for (const auto& c : cases) EXPECT_EQ(db.GetFriendshipTypes(c.id).Bits(), c.bits) << c.id;
}

// Profile sets selected by connection come in the order SQLite finds them.
TEST_F(NetworkReadTest, EgoNodesFollowTheRequestedKinds) {
  struct Case {
    std::string center, exclude;
    TFriendshipTypeFlags kinds;
    std::vector<int32_t> nodes;
  };
  // root and 100 name the same profile. Traced for cem (4): 2-4 is a friend, 3-4 a reaction and
  // 4-1 a user entry, while 4-5 has no kind rows, so 5 stays out. Dora's list holds only herself.
  const Case cases[] = {
      // The empty set means friend .. quote; a connection without kind rows never qualifies.
      {"root", "", {}, {1, 2, 3, 4}},
      {"100", "", {FTFriend}, {1, 2, 3}},
      {"root", "ben", {}, {1, 2, 4}},
      {"cem", "", {}, {1, 2, 3, 4}},  // 3 through a reaction connection only
      {"ben", "", {FTReaction}, {3, 4}},
      {"dora", "", {}, {5}},
      {"e'va", "", {FTFollower}, {6}},
      {"root", "", {FTPagelikes}, {}},
      {"nobody", "", {}, {}},
  };
  for (const auto& c : cases)
    EXPECT_THAT(Dbids(db.GetEgoNetwork_Nodes(c.center, c.exclude, c.kinds)),
                UnorderedElementsAreArray(c.nodes))
        << c.center << " without " << c.exclude << " kinds " << int{c.kinds.Bits()};
}

TEST_F(NetworkReadTest, EgoEdgesFoldKindsIntoOneRowPerPair) {
  // Connection 1 has two kind rows yet gives a single edge with both bits (k9). The root's rows
  // come out whole, including the user entry 4-1 stored the other way round.
  EXPECT_EQ(Describe(db.GetEgoNetwork_Edges("root", "", {})),
            (Texts{"1-2 r7 k9 43101.5 list", "1-3 r0 k1 25569 ", "4-1 r0 k16 25571 "}));
  // Excluding the root drops 1-2 from anna's edges. 2-3 and 3-2 both stay, since these reads do
  // not fold reversed pairs.
  EXPECT_EQ(Pairs(db.GetEgoNetwork_Edges("anna", "root", {})), (Texts{"2-3", "2-4", "3-2"}));
  EXPECT_EQ(Pairs(db.GetEgoNetwork_Edges("root", "", {FTComment})), (Texts{"1-2"}));
  // Row 1's code 3 also satisfies a quote filter, and the per-kind counts below expect the same.
  EXPECT_EQ(Pairs(db.GetEgoNetwork_Edges("root", "", {FTQuote})), (Texts{"1-2"}));
  EXPECT_TRUE(db.GetEgoNetwork_Edges("root", "", {FTPagelikes}).empty());
}

TEST_F(NetworkReadTest, SecondLevelAddsNeighboursWithoutRootConnections) {
  // With the friend filter the root's own level is 2 and 3. 4 joins through 2-4 and 3-4, while 5,
  // reachable only from 4, stays out. Edges between neighbours are kept whatever their kind: 2-3
  // is a follower and 3-4 a reaction connection.
  const TNetwork friends = db.GetEgoNetworkLev2("root", {FTFriend});
  EXPECT_THAT(Dbids(friends.Nodes), UnorderedElementsAreArray({1, 2, 3, 4}));
  // 4-1 is a user entry: 4 comes in at the second level, its connection to the root never;
  // 3-2 is the pair of 2-3 again.
  EXPECT_THAT(Pairs(friends.Edges), UnorderedElementsAreArray({"1-2", "1-3", "2-3", "2-4", "3-4"}));
  EXPECT_EQ(Pairs(friends.Edges)[0], "1-2");  // the root's own connections come first
  // Unlike the full read, which names its network Maindata, this one leaves the name empty.
  EXPECT_EQ(friends.subname, "");

  // With every kind, the user entry makes 4 a first-level profile, so 4-1 now joins the edges.
  const TNetwork all = db.GetEgoNetworkLev2("root", {});
  EXPECT_THAT(Dbids(all.Nodes), UnorderedElementsAreArray({1, 2, 3, 4}));
  EXPECT_THAT(Pairs(all.Edges),
              UnorderedElementsAreArray({"1-2", "1-3", "4-1", "2-3", "2-4", "3-4"}));
}

TEST_F(NetworkReadTest, EdgesOfSeveralProfiles) {
  // Profile 2's connections come first in table order, then the ones of profile 3 that are new:
  // 1-3 and 3-4, since 2-3 and 3-2 were already taken.
  const TSNUserList users = {db.GetUser(2), db.GetUser(3)};
  // The list keeps connections that differ in any field, so 3-2 stays beside 2-3.
  EXPECT_EQ(Pairs(db.GetNetwork_Edges(users)), (Texts{"1-2", "2-3", "2-4", "3-2", "1-3", "3-4"}));
  // The array keeps the first connection of each unordered pair.
  EXPECT_EQ(Pairs(db.GetNetwork_Edges(std::span<const TSNUserData>(users))),
            (Texts{"1-2", "2-3", "2-4", "1-3", "3-4"}));
}

TEST(ListSNDataRemoveDuplicates, KeepsFirstOfEachOrderedPair) {
  auto edge = [](int32_t a, int32_t b, const char* source) {
    TFriendship f;
    f.ID1 = a;
    f.ID2 = b;
    f.Info.Source = source;
    return f;
  };
  // Duplicates are judged on the ordered pair only, whatever the source: 2-1 survives beside 1-2,
  // and the later 1-2 and 2-1 copies go. A database object with no case open is enough, and unset
  // fields print as r0 k0 0.
  TFriendshipArray list = {edge(1, 2, "a"), edge(2, 1, "b"), edge(1, 2, "c"),
                           edge(3, 4, "d"), edge(2, 1, "e"), edge(1, 2, "f")};
  TDatenbank db;
  db.ListSNDataRemoveDuplicates(list);
  EXPECT_EQ(Describe(list), (Texts{"1-2 r0 k0 0 a", "2-1 r0 k0 0 b", "3-4 r0 k0 0 d"}));
}

TEST_F(NetworkReadTest, FriendCountsByAccount) {
  // Counts ignore kinds: account 600 has the self connection 6-6 and 5-6, whose only code sets no
  // bit. The quoted text is matched as an account value, so it finds nothing.
  EXPECT_EQ(db.GetUserFriendCount("100"), 3);
  EXPECT_EQ(db.GetUserFriendCount("600"), 2);  // itself and 5
  EXPECT_EQ(db.GetUserFriendCount("999"), 0);
  EXPECT_EQ(db.GetUserFriendCount("1' OR '1'='1"), 0);
  struct Case {
    TFriendshipType kind;
    int32_t count;
  };
  // For root: friend from 1-2 and 1-3, comment and quote both from row 1's code 3, and user entry
  // from 4-1, which is stored as 4 to 1 and still counts for account 100.
  const Case cases[] = {{FTFriend, 2}, {FTFollower, 0},  {FTReaction, 0}, {FTComment, 1},
                        {FTQuote, 1},  {FTUserentry, 1}, {FTPagelikes, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(db.GetUserFriendCountType("100", c.kind), c.count) << int(c.kind);
}

class ReactionNetworkTest : public NetworkReadTest {
 protected:
  void SetUp() override {
    // Postings 900 and 901 belong to profiles 1 and 2, and media 950 belongs to profile 1;
    // rootType 1 marks the reaction on the media item. Profile 2 reacted to profile 1 three times,
    // profile 1 to profile 2 once, and profile 3 to profile 1 once.
    NetworkReadTest::SetUp();
    Exec(R"sql(
      INSERT INTO RZ_Postings (unique_postingid, RZ_Profiles_ID) VALUES (900, 1), (901, 2);
      INSERT INTO RZ_Fotos (unique_fotoid, RZ_Profiles_ID) VALUES (950, 1);
      INSERT INTO RZ_Reactions (id, posting_id, profile_id, reaction_type, rootType) VALUES
        (1, 900, 2, 0, 0), (2, 900, 2, 1, 0), (3, 950, 2, 5, 1), (4, 901, 1, 3, 0),
        (5, 900, 3, 0, 0);
    )sql");
  }
};

// Six digits in the order Like, Love, Haha, Wow, Sad, Angry; every count here stays below ten.
std::string Counts(const TReactionCount& r) {
  return std::to_string(r.Like) + std::to_string(r.Love) + std::to_string(r.Haha) +
         std::to_string(r.Wow) + std::to_string(r.Sad) + std::to_string(r.Angry);
}

TEST_F(ReactionNetworkTest, FriendshipInfoCountsReactionsOfSecondOnFirst) {
  struct Case {
    int32_t a, b;
    std::string source, firstSeen;
    uint8_t kinds;
    std::string counts;
  };
  // For 1-2, profile 2's reactions on profile 1's items are types 0 and 1 on posting 900 and type
  // 5 on media 950, giving 110001. The reverse has only type 3, giving 000100. Source, date and
  // kinds come from the stored connection in either direction.
  const Case cases[] = {
      {1, 2, "list", "43101.5", 9, "110001"},  // postings and media of 1
      {2, 1, "list", "43101.5", 9, "000100"},
      {2, 3, "dup", "25572", 2, "000000"},  // two connections: the last one wins
      {1, 5, "", "0", 0, "000000"},         // none: a cleared record
  };
  for (const auto& c : cases) {
    const TFriendshipInfo info = db.GetFriendshipInfo(c.a, c.b);
    EXPECT_EQ(info.Source, c.source) << c.a << "-" << c.b;
    EXPECT_EQ(DateText(info.FirstSeen), c.firstSeen) << c.a << "-" << c.b;
    EXPECT_EQ(info.FriendshipType.Bits(), c.kinds) << c.a << "-" << c.b;
    EXPECT_EQ(Counts(info.ReactionCounts), c.counts) << c.a << "-" << c.b;
  }
}

TEST_F(ReactionNetworkTest, ReactionCountFallsBackToConnectionCounter) {
  // Counts the rows of the second profile's reactions on the first profile's postings. 2-4 has no
  // such rows and takes the connection's stored reaction value 2.
  EXPECT_EQ(db.GetFriendshipReactionCount(1, 2), 2);  // postings only, not media
  EXPECT_EQ(db.GetFriendshipReactionCount(2, 1), 1);
  EXPECT_EQ(db.GetFriendshipReactionCount(1, 3), 1);
  EXPECT_EQ(db.GetFriendshipReactionCount(2, 4), 2);  // the connection's counter
  EXPECT_EQ(db.GetFriendshipReactionCount(3, 1), 0);  // counter NULL
  EXPECT_EQ(db.GetFriendshipReactionCount(1, 5), 0);  // no connection
}

TEST_F(NetworkReadTest, UserFriendsInEveryVariant) {
  const TSNUserArray friends = db.GetUserFriends("100");
  EXPECT_THAT(Dbids(friends), UnorderedElementsAreArray({2, 3, 4}));
  for (const auto& user : friends)
    EXPECT_EQ(user.User_CurrentCity, user.DBID == 2 ? "Graz" : "") << user.DBID;
  EXPECT_TRUE(db.GetUserFriends("e'va").empty());  // a handle is no account

  TSNUserList list = {db.GetUser(6)};
  // Both overloads append without clearing. Profile 6 stays first, then 2, 3 and 4 for account
  // 100, then 1, 2 and 4 for profile 3, where 2 appears once although 2-3 and 3-2 both link it.
  db.GetUserFriends("100", list);
  db.GetUserFriends(db.GetUser(3), list);
  const std::vector<int32_t> ids = Dbids(list);
  ASSERT_EQ(ids.size(), 7u);  // appended to what was there
  EXPECT_EQ(ids[0], 6);
  EXPECT_THAT(std::vector<int32_t>(ids.begin() + 1, ids.begin() + 4),
              UnorderedElementsAreArray({2, 3, 4}));
  EXPECT_THAT(std::vector<int32_t>(ids.begin() + 4, ids.end()),
              UnorderedElementsAreArray({1, 2, 4}));

  struct Case {
    std::string root;
    TFriendshipTypeFlags kinds;
    std::vector<int32_t> friends;
  };
  // With a kind filter, an empty set selects nobody. 5 finds no friend because 4-5 has no kind
  // rows and 5-6 has only code 9.
  const Case cases[] = {
      {"300", {FTFollower}, {2}},
      {"400", {FTReaction}, {3}},
      {"100", {FTComment, FTUserentry}, {2, 4}},
      {"100", {}, {}},
      {"100", {FTPagelikes}, {}},
      {"500", {FTFriend}, {}},
  };
  for (const auto& c : cases) {
    TSNUserList found;
    db.GetUserFriends(c.root, found, c.kinds);
    EXPECT_THAT(Dbids(found), UnorderedElementsAreArray(c.friends))
        << c.root << " kinds " << int{c.kinds.Bits()};
  }
}

TEST_F(NetworkReadTest, ContactsCountKindsOfEachFriend) {
  // Each contact carries the kind bits of its connection to the root, and stats count contacts per
  // kind. Row 1's code 3 counts as comment here but not as quote.
  const TSNContactData contacts = db.GetUserContacts(db.GetUser(1));
  EXPECT_EQ(contacts.user.DBID, 1);
  ASSERT_TRUE(contacts.contacts);
  std::vector<std::string> entries;
  for (const auto& contact : *contacts.contacts)
    entries.push_back(contact.User.UserID + ":" + std::to_string(contact.FriendshipTypes.Bits()));
  EXPECT_THAT(entries, UnorderedElementsAreArray({"anna:9", "ben:1", "cem:16"}));
  const TtypeStats& s = contacts.stats;
  EXPECT_EQ((std::vector<int32_t>{s.Friend, s.Follower, s.Reaction, s.Comment, s.Userentry, s.Quote,
                                  s.Pagelikes}),
            (std::vector<int32_t>{2, 0, 0, 1, 1, 0, 0}));
}

TEST_F(NetworkReadTest, ProfilesToCollectNeedFriendFollowerOrComment) {
  // 2 and 3 qualify by kind (4 is a user entry); 2 has its connections loaded already.
  EXPECT_THAT(Dbids(db.GetUserListForFriednload("100", false)), UnorderedElementsAreArray({2, 3}));
  EXPECT_EQ(Dbids(db.GetUserListForFriednload("100", true)), (std::vector<int32_t>{3}));
  // Seen from 3: 1 (friend) lacks the load flag, 2 qualifies both ways, 4 only by reaction.
  EXPECT_EQ(Dbids(db.GetUserListForFriednload("300", false)), (std::vector<int32_t>{2}));
  EXPECT_TRUE(db.GetUserListForFriednload("999", false).empty());
}

TEST_F(ReactionNetworkTest, BulkReadGivesTheSameNetwork) {
  // Covers edge lists, kinds of existing and absent ids, ego reads for quoted and unquoted
  // handles, the second level, contacts, counts and the profiles to collect, so bulk mode must
  // reproduce each of these reads.
  auto snapshot = [&] {
    Texts values = Describe(db.GetNetwork(true).Edges);
    for (int32_t id : {0, 1, 7, 10, 99})
      values.push_back(std::to_string(db.GetFriendshipTypes(id).Bits()));
    for (const char* center : {"root", "anna", "cem", "e'va"}) {
      for (int32_t id : Dbids(db.GetEgoNetwork_Nodes(center, "", {})))
        values.push_back(std::to_string(id));
      for (const auto& edge : Describe(db.GetEgoNetwork_Edges(center, "root", {})))
        values.push_back(edge);
    }
    for (const auto& edge : Describe(db.GetEgoNetworkLev2("root", {}).Edges))
      values.push_back(edge);
    const TSNContactData contacts = db.GetUserContacts(db.GetUser(std::string("100")));
    for (const auto& contact : *contacts.contacts)
      values.push_back(contact.User.UserName + std::to_string(contact.FriendshipTypes.Bits()));
    values.push_back(std::to_string(db.GetUserFriendCount("100")));
    for (int32_t id : Dbids(db.GetUserListForFriednload("100", false)))
      values.push_back(std::to_string(id));
    return values;
  };
  const Texts plain = snapshot();
  db.BeginBulkRead();
  EXPECT_EQ(snapshot(), plain);
  // Bulk mode stays switched on after the reads.
  EXPECT_TRUE(db.InBulkRead());
}

}  // namespace
}  // namespace kvr
