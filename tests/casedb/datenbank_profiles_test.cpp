/*
 * Checks how TDatenbank reads profiles from an upgraded case. The fixture seeds five RZ_Profiles
 * rows and seven RZ_Profiledetails rows, and each test compares what the read methods return
 * against that data. Describe turns a whole TSNUserData into one pipe-separated string, so one
 * assertion compares every field. The tests cover lookup by database id, account and handle, LIKE
 * matching of detail types and search text, how flags convert, odd stored values and a missing
 * details table. The last tests check that a bulk read returns the same results as plain reads,
 * and that a write ends it.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "casedb/datenbank.h"
#include "common/errors.h"
#include "upgraded_case.h"

namespace kvr {
namespace {

// The fields the profile reads fill, as one comparable text.
std::string Describe(const TSNUserData& u) {
  // Each flag becomes one character, so profile 1 reads "10010": flag1 1 is set, flag2 2 is not,
  // flag3 NULL is not, flag4 text '1' is set, flag5 0 is not.
  std::string flags;
  for (bool flag : u.FlagArray) flags += flag ? '1' : '0';
  // Fields join with '|' in a fixed order, so an empty text field shows as two adjacent bars in
  // the expected strings; changing the order here means rewriting every expected string.
  return std::to_string(u.DBID) + "|" + u.UserIDNumber + "|" + u.UserID + "|" + u.UserName + "|" +
         u.UserURL + "|" + std::to_string(u.ProfileType) + "|" + std::to_string(u.EdgeCount) + "|" +
         u.Note + "|" + flags + "|" + u.ProfileDetails + "|" + (u.FriendsLoaded ? "loaded" : "-") +
         "|" + u.phone + "|" + u.Accesshash + "|" + u.User_CurrentCity + "|" + u.User_Hometown;
}

// Keeps the order the read returned, so comparing these vectors checks row order as well as
// content.
std::vector<std::string> Describe(const TSNUserArray& users) {
  std::vector<std::string> texts;
  for (const auto& user : users) texts.push_back(Describe(user));
  return texts;
}

// Runs the base SetUp before inserting, so the rows go into the case the base fixture prepared.
class ProfileReadTest : public UpgradedCaseTest {
 protected:
  void SetUp() override {
    UpgradedCaseTest::SetUp();
    // Profile 2 leaves most columns NULL, 3 stores profile_type -1 and friends_loaded 2, 4 has a
    // quote in its handle and name, and 5 uses 'bob' as its account, which is also profile 2's
    // handle. The details give profile 1 two CurrentCity rows, give profile 2 an empty Hometown
    // before a filled one, and add a row with NULL type.
    Exec(R"sql(
      INSERT INTO RZ_Profiles (id, profile_id, profile_id_name, name, url, profile_type,
          friends_loaded, friends_have_to_load, friend_count, profile_notes, flag1, flag2,
          flag3, flag4, flag5, profile_details, phone, telegram_hash) VALUES
        (1, '100', 'alice', 'Alice', 'https://x/alice', 0, 1, 0, 3, 'note', 1, 2, NULL, '1', 0,
            'details', '+49 1', 'hash1'),
        (2, '200', 'bob', 'Bob', 'https://x/bob', 7, 0, 1, NULL, NULL, NULL, NULL, NULL, NULL,
            NULL, NULL, NULL, NULL),
        (3, '300', 'carol', 'Carol', '', -1, 2, 0, 0, '', 0, 0, 0, 0, 0, '', '', ''),
        (4, '400', 'o''neil', 'O''Neil', '', 2, 0, 0, 0, '', 0, 0, 0, 0, 1, '', '', ''),
        (5, 'bob', 'bobby', 'Bob Two', '', 1, 0, 0, 0, '', 0, 0, 0, 0, 0, '', '', '');
      INSERT INTO RZ_Profiledetails (RZ_Profiles_ID, detail_type, detail_content,
          detail_subcontent, timestamp) VALUES
        (1, 'CurrentCity', 'Berlin', 'DE', 1600000000),
        (1, 'Hometown', 'Hamburg', '', 1600000001),
        (2, 'Hometown', '', 'first entry is empty', 5),
        (1, 'CurrentCity', 'Paris', 'later entry', 1600000002),
        (2, 'Hometown', 'Cologne', '', 6),
        (3, 'hobby', 'chess', NULL, 4294967295),
        (1, NULL, 'untyped', '', 7);
    )sql");
  }
};

// Profile 1 takes the Berlin CurrentCity, not the later Paris row. Profile 2's Hometown stays
// empty although a Cologne row follows the empty one, so only the first row of a type counts.
// Stored profile_type 7 reads as 0 while -1 and 2 are kept, and friends_loaded 2 does not count as
// loaded.
TEST_F(ProfileReadTest, NodesCarryEveryProfileFieldInTableOrder) {
  EXPECT_EQ(
      Describe(db.GetNetwork_Nodes()),
      (std::vector<std::string>{
          "1|100|alice|Alice|https://x/alice|0|3|note|10010|details|loaded|+49 1|hash1|Berlin|"
          "Hamburg",
          "2|200|bob|Bob|https://x/bob|0|0||00000||-||||",
          "3|300|carol|Carol||-1|0||00000||-||||",
          "4|400|o'neil|O'Neil||2|0||00001||-||||",
          "5|bob|bobby|Bob Two||1|0||00000||-||||",
      }));
}

TEST_F(ProfileReadTest, GetUserFindsByDbidAndByAccount) {
  // The integer overload looks up the id column, the string overload the profile_id account.
  EXPECT_EQ(Describe(db.GetUser(2)), "2|200|bob|Bob|https://x/bob|0|0||00000||-||||");
  EXPECT_EQ(db.GetUser(std::string("400")).UserName, "O'Neil");
  // A missing profile is an empty record, not an error.
  for (const TSNUserData& user : {db.GetUser(99), db.GetUser(std::string("999"))}) {
    // Unlike GetProfileID, which returns 0 for no match, GetUser marks a miss with DBID -1.
    EXPECT_EQ(user.DBID, -1);
    EXPECT_EQ(user.UserName, "");
    EXPECT_EQ(user.UserIDNumber, "");
  }
}

// GetProfileID matches the key against either account or handle, case-sensitively, and returns 0
// when nothing matches. ProfileExists is true exactly when that id is positive. "o'neil" finds 4,
// and text that would alter the condition if spliced into it matches nothing.
TEST_F(ProfileReadTest, ProfileKeysMatchAccountOrHandle) {
  struct Case {
    std::string key;
    int32_t dbid;
  };
  const Case cases[] = {
      {"100", 1},          {"alice", 1}, {"o'neil", 4}, {"ALICE", 0}, {"", 0},
      {"bob", 2},  // handle of 2 and account of 5: the first profile in table order
      {"x' OR '1'='1", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(db.GetProfileID(c.key), c.dbid) << c.key;
    EXPECT_EQ(db.ProfileExists(c.key), c.dbid > 0) << c.key;
  }
}

// GetUserdetails appends the rows of the profile found by key, in insertion order, whose
// detail_type matches type under SQL LIKE. So '%' and '_' are wildcards and ASCII case is ignored:
// 'currentcity' finds CurrentCity. An empty type returns every row, including the one with NULL
// type that '%' leaves out. A NULL subcontent reads as empty, and the largest 32-bit unsigned
// timestamp comes back unchanged.
TEST_F(ProfileReadTest, UserdetailsMatchTypesWithLike) {
  struct Case {
    std::string key, type;
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {"alice",
       "%",
       {"CurrentCity:Berlin:DE:1600000000", "Hometown:Hamburg::1600000001",
        "CurrentCity:Paris:later entry:1600000002"}},
      {"100",
       "",
       {"CurrentCity:Berlin:DE:1600000000", "Hometown:Hamburg::1600000001",
        "CurrentCity:Paris:later entry:1600000002", ":untyped::7"}},
      {"alice",
       "currentcity",
       {"CurrentCity:Berlin:DE:1600000000", "CurrentCity:Paris:later entry:1600000002"}},
      {"alice", "_ometown", {"Hometown:Hamburg::1600000001"}},
      {"carol", "%", {"hobby:chess::4294967295"}},
      {"alice", "O'Brien", {}},
      {"nobody", "%", {}},
  };
  for (const auto& c : cases) {
    TSNUserdetailsList list;
    list.push_back({"kept", "", "", 0});  // the read appends
    db.GetUserdetails(list, c.key, c.type);
    std::vector<std::string> entries;
    // Starts at 1 to skip the pre-filled entry, so only what the read added is compared.
    for (size_t i = 1; i < list.size(); ++i)
      entries.push_back(list[i].DetailType + ":" + list[i].DetailMainContent + ":" +
                        list[i].DetailSubContent + ":" + std::to_string(list[i].Timestamp));
    EXPECT_EQ(list[0].DetailType, "kept");
    EXPECT_EQ(entries, c.entries) << c.key << " " << c.type;
  }
}

TEST_F(ProfileReadTest, ProfileValuesByAccount) {
  // These getters look up by account. A flag counts as set only when it is stored as integer 1 or
  // text '1', and a flag number outside the five columns reads false rather than failing.
  EXPECT_EQ(db.GetProfileDetails("100"), "details");
  EXPECT_EQ(db.GetProfileNotes("100"), "note");
  EXPECT_EQ(db.GetProfileNotes("999"), "");
  EXPECT_TRUE(db.GetProfileFlag(1, "100"));
  EXPECT_FALSE(db.GetProfileFlag(2, "100"));  // stored 2
  EXPECT_TRUE(db.GetProfileFlag(4, "100"));   // stored as the text "1"
  EXPECT_FALSE(db.GetProfileFlag(3, "100"));  // NULL
  EXPECT_FALSE(db.GetProfileFlag(6, "100"));  // no such flag
  EXPECT_TRUE(db.GetProfileFlag(5, "400"));
}

// The search text matches as a substring under LIKE without escaping, so '_' and '%' in it keep
// their wildcard meaning. "ob" finds Bob and "Bob Two" (ids 2 and 5), and a lone quote finds only
// O'Neil.
TEST_F(ProfileReadTest, SearchUserTakesTextAsPattern) {
  auto ids = [&](const std::string& text, const std::string& clause = {},
                 const TSqlParams& params = {}) {
    std::vector<int32_t> found;
    for (const auto& user : db.SearchUser(text, clause, params)) found.push_back(user.DBID);
    return found;
  };
  EXPECT_EQ(ids("ob"), (std::vector<int32_t>{2, 5}));
  EXPECT_EQ(ids("'"), (std::vector<int32_t>{4}));
  EXPECT_EQ(ids("a_i"), (std::vector<int32_t>{1}));  // "_" stays a wildcard
  EXPECT_EQ(ids("%"), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  // The clause follows the search condition unchanged, so it usually starts with OR.
  EXPECT_EQ(ids("zz", " OR (profile_type = ?)", {int64_t{1}}), (std::vector<int32_t>{5}));
  // The clause sees stored values: profile 2 reads back ProfileType 0 but is stored as 7, so only
  // profile 1 has profile_type 0 here.
  EXPECT_EQ(ids("zz", "OR ((profile_type = ?) AND (name <> ?))", {int64_t{0}, std::string("B")}),
            (std::vector<int32_t>{1}));
  // A subquery in the clause can reach the details table; '%ess%' matches carol's 'chess' row.
  EXPECT_EQ(ids("zz",
                " OR (id in (SELECT RZ_Profiles_ID FROM RZ_Profiledetails WHERE "
                "detail_content LIKE ?))",
                {std::string("%ess%")}),
            (std::vector<int32_t>{3}));
  // Search results carry the detail fields too, so Alice's CurrentCity is the first stored one,
  // Berlin.
  EXPECT_EQ(db.SearchUser("li", "", {}).at(0).User_CurrentCity, "Berlin");
}

// Sorted by handle, not by id: 'bobby' (id 5) comes before 'carol' (id 3).
TEST_F(ProfileReadTest, ProfileListIsOrderedByHandle) {
  std::vector<std::string> handles;
  for (const auto& user : db.GetProfileList()) handles.push_back(user.UserID);
  EXPECT_EQ(handles, (std::vector<std::string>{"alice", "bob", "bobby", "carol", "o'neil"}));
}

// Values of the wrong storage class are converted instead of raising errors. Text 'abc' gives
// ProfileType 0, integers beyond 32 bits clamp to the int32 limits, and non-integer flag values
// read false. friends_loaded 1.0 reads loaded while 'one' does not.
TEST_F(ProfileReadTest, HostileValuesReadWithoutFailing) {
  Exec(R"sql(
    INSERT INTO RZ_Profiles (id, profile_id, profile_id_name, name, profile_type,
        friend_count, flag1, friends_loaded) VALUES
      (6, '600', X'FF41', CAST(X'41C3' AS TEXT), 'abc', 1099511627776, 'yes', 1.0),
      (7, NULL, NULL, NULL, -5000000000, -1099511627776, 1.5, 'one');
  )sql");
  const TSNUserData six = db.GetUser(6);
  EXPECT_EQ(six.UserID,
            "\xEF\xBF\xBD"
            "A");  // a blob read as text, malformed UTF-8
  EXPECT_EQ(six.UserName, "A\xEF\xBF\xBD");
  EXPECT_EQ(six.ProfileType, 0);
  EXPECT_EQ(six.EdgeCount, std::numeric_limits<int32_t>::max());
  EXPECT_FALSE(six.FlagArray[0]);
  EXPECT_TRUE(six.FriendsLoaded);
  const TSNUserData seven = db.GetUser(7);
  // A NULL account reads as an empty string.
  EXPECT_EQ(seven.UserIDNumber, "");
  EXPECT_EQ(seven.ProfileType, std::numeric_limits<int32_t>::min());
  EXPECT_EQ(seven.EdgeCount, std::numeric_limits<int32_t>::min());
  EXPECT_FALSE(seven.FlagArray[0]);
  EXPECT_FALSE(seven.FriendsLoaded);
}

// With the details table gone, both GetUser overloads absorb the failure and return the not-found
// record, while GetNetwork_Nodes throws EDatabaseError.
TEST_F(ProfileReadTest, UnreadableProfileTableGivesEmptyRecord) {
  Exec("DROP TABLE RZ_Profiledetails;");
  EXPECT_EQ(db.GetUser(1).DBID, -1);
  EXPECT_EQ(db.GetUser(std::string("100")).DBID, -1);
  EXPECT_THROW(db.GetNetwork_Nodes(), EDatabaseError);
}

// Runs the same reads once normally and once inside BeginBulkRead and requires identical output.
// The id list includes 0, 99 and -1, and the key list includes an empty and an unknown key, so
// misses are compared too.
TEST_F(ProfileReadTest, BulkReadGivesTheSameProfiles) {
  const std::vector<int32_t> dbids = {0, 1, 2, 3, 4, 5, 99, -1};
  const std::vector<std::string> keys = {"100", "alice", "bob", "bobby", "o'neil", "", "999"};
  auto snapshot = [&] {
    std::vector<std::string> values = Describe(db.GetNetwork_Nodes());
    for (int32_t dbid : dbids) values.push_back(Describe(db.GetUser(dbid)));
    for (const auto& key : keys) {
      values.push_back(Describe(db.GetUser(key)));
      values.push_back(std::to_string(db.GetProfileID(key)));
    }
    // Only profiles 1 and 2 have details. Keys '100' and 'alice' each yield 4, 3, 2 and 1 rows for
    // the four types, and 'bob' (profile 2) yields 2, 2, 0 and 2, giving the 26 entries counted
    // below.
    for (const auto& key : keys) {
      for (const char* type : {"", "%", "current%", "Hometown"}) {
        TSNUserdetailsList details;
        db.GetUserdetails(details, key, type);
        for (const auto& d : details)
          values.push_back(key + "/" + type + ":" + d.DetailType + ":" + d.DetailMainContent + ":" +
                           d.DetailSubContent + ":" + std::to_string(d.Timestamp));
      }
    }
    return values;
  };
  const auto plain = snapshot();
  EXPECT_EQ(plain.size(), 53u);  // 5 + 8 + 14 values, and 26 detail entries
  db.BeginBulkRead();
  EXPECT_EQ(snapshot(), plain);
  // Checked after the reads, so none of them left bulk-read mode.
  EXPECT_TRUE(db.InBulkRead());
  db.EndBulkRead();
}

// A write through ExecSQL leaves bulk-read mode, and the next GetUser sees the new name instead of
// the value from before the write.
TEST_F(ProfileReadTest, WriteEndsBulkRead) {
  db.BeginBulkRead();
  EXPECT_EQ(db.GetUser(1).UserName, "Alice");
  db.ExecSQL("UPDATE RZ_Profiles SET name = ? WHERE id = ?", {std::string("Alicia"), int64_t{1}});
  EXPECT_FALSE(db.InBulkRead());
  EXPECT_EQ(db.GetUser(1).UserName, "Alicia");
}

}  // namespace
}  // namespace kvr
