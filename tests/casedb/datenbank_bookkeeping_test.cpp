/*
 * Exercises the bookkeeping parts of TDatenbank on an upgraded case. These are project values and
 * flag names in RZ_Project, the single report row, protocol entries, the viewing history,
 * sub-networks and text search. Each test writes through the database API and checks the result
 * either by reading back through the API or by querying the tables with the fixture's Text, Int
 * and Rows helpers. The test texts contain quotes, apostrophes and non-ASCII letters. Fixtures
 * SubnetMembers and Search call the base SetUp first and then seed their own profiles and content.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "casedb/datenbank.h"
#include "common/errors.h"
#include "upgraded_case.h"

namespace kvr {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using CaseValues = UpgradedCaseTest;
using Protocol = UpgradedCaseTest;
using History = UpgradedCaseTest;
using Subnets = UpgradedCaseTest;

// ---- Case values ------------------------------------------------------------------------

TEST_F(CaseValues, ProjectDataIsReplacedAndReadBackUnchanged) {
  // The first call fills every key, and the second must replace each value rather than add rows.
  db.SetProjectData("Alt", "Alt", "1", "{A}");
  db.SetProjectData("Ermittlung „Nordlicht“", "KHK'in O'Neill", "AZ 12'3", "{GUID-'1'}");
  EXPECT_EQ(db.GetProjectname(), "Ermittlung „Nordlicht“");
  EXPECT_EQ(db.GetExaminer(), "KHK'in O'Neill");
  EXPECT_EQ(db.GetCaseNr(), "AZ 12'3");
  EXPECT_EQ(db.GetGUID(), "{GUID-'1'}");
  // One row per key; the upgrade's own GUID row was replaced, not joined.
  EXPECT_EQ(Text("SELECT group_concat(option) FROM (SELECT option FROM RZ_Project ORDER BY 1)"),
            "casenr,examiner,guid,projectname");
}

TEST_F(CaseValues, FacerecognitionFlagIsFalseUntilSet) {
  EXPECT_FALSE(db.GetOptions_FacerecognitionFile());
  db.SetOptions_FacerecognitionFile(true);
  EXPECT_TRUE(db.GetOptions_FacerecognitionFile());
  db.SetOptions_FacerecognitionFile(false);
  EXPECT_FALSE(db.GetOptions_FacerecognitionFile());
  // false is stored as the text '0' under the FacerecognitionFile option, not by deleting the row.
  EXPECT_EQ(Text("SELECT text FROM RZ_Project WHERE option = 'FacerecognitionFile'"), "0");
}

TEST_F(CaseValues, FlagsAreCalledByNumberUntilNamed) {
  // An unnamed flag reads as "Flag " plus its number. Once a flag is named with an empty string,
  // it reads back empty, not as that default.
  EXPECT_EQ(db.GetFlagname(3), "Flag 3");
  db.SetFlagname(3, "Zeuge \"wichtig\"");
  db.SetFlagname(4, "");
  db.SetFlagname(3, "Verdächtig's");
  EXPECT_EQ(db.GetFlagname(3), "Verdächtig's");
  EXPECT_EQ(db.GetFlagname(4), "");
  EXPECT_EQ(db.GetFlagname(5), "Flag 5");
  // Naming flag 3 twice left one row for it.
  EXPECT_EQ(Int("SELECT count(*) FROM RZ_Project WHERE option = 'flag3'"), 1);
}

// ---- Report -----------------------------------------------------------------------------------

TEST_F(CaseValues, ReportIsEmptyObjectsUntilStoredAndStaysOneRow) {
  // With no report stored, both parts read as an empty JSON object.
  const TReportData empty = db.GetReport();
  EXPECT_EQ(empty.config_json, "{}");
  EXPECT_EQ(empty.data_json, "{}");
  db.SetReport({"{\"a\":1}", "{\"b\":2}"});
  db.SetReport({"{\"layout\":\"A4\"}", "{\"title\":\"O'Neill \\\"N\\\"\"}"});
  // Two SetReport calls leave one row, holding the second call's values.
  EXPECT_EQ(Rows("RZ_Reports"), 1);
  const TReportData report = db.GetReport();
  EXPECT_EQ(report.config_json, "{\"layout\":\"A4\"}");
  EXPECT_EQ(report.data_json, "{\"title\":\"O'Neill \\\"N\\\"\"}");
}

// ---- Protocol ---------------------------------------------------------------------------------

TEST_F(Protocol, UseractionEntryHoldsTheActionAsCompactJson) {
  TSNUserData target = Profile("anna", "100", "Anna \"A\"");
  target.DBID = 7;
  db.AddProtocol_UseractionMedia(target);
  db.AddProtocol_UseractionYoutube(target);
  // User actions store protocol_type 3 and ref_id 0. The text is compact JSON whose target carries
  // the DBID as a string and the name's quotes escaped. The media shortcut writes type 3 and the
  // Youtube one writes type 5.
  EXPECT_EQ(Text("SELECT protocol_type || '|' || ref_id || '|' || text FROM RZ_Protocol"),
            R"(3|0|{"info":"","type":3,"target":{"id":"7","username":"Anna \"A\"",)"
            R"("userid1":"anna","userid2":"100","userurl":"","usertype":"0","hometown":"",)"
            R"("city":""}})");
  EXPECT_EQ(Text("SELECT text FROM RZ_Protocol WHERE id = 2"),
            R"({"info":"","type":5,"target":{"id":"7","username":"Anna \"A\"","userid1":"anna",)"
            R"("userid2":"100","userurl":"","usertype":"0","hometown":"","city":""}})");
}

TEST_F(Protocol, EveryShortcutStoresItsActionType) {
  const TSNUserData target = Profile("anna", "100");
  db.AddProtocol_UseractionFriends(target);
  db.AddProtocol_UseractionQuicksave(target);
  db.AddProtocol_UseractionTimeline(target);
  db.AddProtocol_UseractionMedia(target);
  db.AddProtocol_UseractionUser(target);
  db.AddProtocol_UseractionYoutube(target);
  // substr takes the one character after "type": (7 characters long) in each entry. Joined in
  // insertion order, the six shortcuts give 012345.
  EXPECT_EQ(Text("SELECT group_concat(substr(text, instr(text, '\"type\":') + 7, 1), '') FROM "
                 "RZ_Protocol"),
            "012345");
  EXPECT_EQ(Int("SELECT count(*) FROM RZ_Protocol WHERE protocol_type = 3 AND ref_id = 0"), 6);
}

TEST_F(Protocol, EntriesForMissingItemsKeepTheUnsignedMinusOne) {
  TSNPostingData post;
  post.PostingID = 77;
  TSNFotoData foto;
  foto.PhotoID = 88;
  db.AddProtocol_Post(post, "Beitrag 'gesichert'");
  db.AddProtocol_Foto(foto, "Foto");
  db.AddProtocol_Friendship("999", "Freundesliste");
  // Posting 77 and media 88 are not stored, so their entries keep -1 read as an unsigned 32-bit
  // value, 4294967295. The unknown account gets ref_id 0.
  EXPECT_EQ(Text("SELECT group_concat(protocol_type || ':' || ref_id, ' ') FROM RZ_Protocol"),
            "2:4294967295 1:4294967295 0:0");
  EXPECT_THAT(db.GetProtocol_Post(77), IsEmpty());
  EXPECT_THAT(db.GetProtocol_Foto(88), IsEmpty());
}

TEST_F(Protocol, EntriesOfStoredItemsReadBackByItem) {
  const TSNUserData anna = Profile("anna", "100");
  db.AddSNProfile(Profile("bert", "200"), false);
  TSNPostingData post;
  post.Userdata = anna;
  // Bert was stored first as DBID 1, and the postings make the author DBID 2. Postings 76 and 77
  // become rows 1 and 2, so the entry for posting 77 refers to row 2.
  for (uint32_t id : {76u, 77u}) {
    post.PostingID = id;
    db.AddPosting(post);
  }
  TSNFotoData foto;
  foto.PhotoID = 88;
  foto.Userdata = anna;
  db.AddFoto(foto);
  // Taken before the writes, so the entry's Unix time must be at least this value.
  const int64_t before = NowLocalUnix();
  db.AddProtocol_Post(post, "Beitrag 'gesichert'");
  db.AddProtocol_Foto(foto, "Foto");
  // A friendship entry resolves either a handle or an account number to the profile's DBID. The
  // handle gives 2 and "200" gives 1.
  db.AddProtocol_Friendship("anna", "Freund 'A'");
  db.AddProtocol_Friendship("200", "Freund B");
  EXPECT_EQ(Text("SELECT group_concat(protocol_type || ':' || ref_id, ' ') FROM RZ_Protocol"),
            "2:2 1:1 0:2 0:1");

  const auto posts = db.GetProtocol_Post(77);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].text, "Beitrag 'gesichert'");
  EXPECT_EQ(posts[0].ProtcolType, TProtokolType::ptPost);
  EXPECT_EQ(posts[0].refer_id, 2u);
  EXPECT_GE(posts[0].Timestamp_Unix, before);
  EXPECT_EQ(posts[0].Timestamp, UnixToDateTime(posts[0].Timestamp_Unix));
  EXPECT_THAT(db.GetProtocol_Post(76), IsEmpty());
  ASSERT_EQ(db.GetProtocol_Foto(88).size(), 1u);
  // The entry written under the handle is found by the account number of the same profile.
  const auto account = db.GetProtocol_User("100");
  ASSERT_EQ(account.size(), 1u);
  EXPECT_EQ(account[0].text, "Freund 'A'");
  EXPECT_EQ(account[0].ProtcolType, TProtokolType::ptAccount);
}

TEST_F(Protocol, EntryThatCannotBeWrittenIsLostQuietly) {
  // With inserts into RZ_Protocol blocked, both add calls swallow the failure and write nothing.
  BlockInserts("RZ_Protocol");
  EXPECT_NO_THROW(db.AddProtocol_Friendship("100", "x"));
  EXPECT_NO_THROW(db.AddProtocolItem({1, 0, TProtokolType::ptPost, "y", 2}));
  EXPECT_EQ(Rows("RZ_Protocol"), 0);
}

// ---- History ----------------------------------------------------------------------------------

TEST_F(History, EveryViewingAddsARowAndTheNewestComesFirst) {
  TSNUserData anna = Profile("anna", "100", "Anna 'A'");
  anna.UserURL = "https://fb.example/anna";
  anna.Note = "not kept";
  db.AddHistoryProfile(anna);
  db.AddHistoryProfile(Profile("bert", "200", "Bert"));
  // Viewing the same profile again adds a further row instead of updating the first.
  db.AddHistoryProfile(anna);
  EXPECT_EQ(Rows("RZ_History"), 3);
  // Row ids 1, 2 and 3 get the base plus 60, 120 and 180 seconds. The newest, row 3 (the second
  // viewing of the first profile), comes first, and row 1 comes last.
  db.ExecSQL("UPDATE RZ_History SET timestamp = 1580637600 + id * 60");

  const TSNUserList list = db.GetHistoryProfilelist();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].UserName, "Anna 'A'");
  EXPECT_EQ(list[0].UserURL, "https://fb.example/anna");
  EXPECT_EQ(list[0].UserIDNumber, "100");
  EXPECT_EQ(list[0].History_timestamp, EncodeDateTime(2020, 2, 2, 10, 3, 0));
  // Note is not part of a history row, so it reads back empty.
  EXPECT_EQ(list[0].Note, "");
  EXPECT_EQ(list[1].UserID, "bert");
  EXPECT_EQ(list[2].History_timestamp, EncodeDateTime(2020, 2, 2, 10, 1, 0));
}

// ---- Sub-networks -----------------------------------------------------------------------------

class SubnetMembers : public UpgradedCaseTest {
 protected:
  void SetUp() override {
    UpgradedCaseTest::SetUp();
    for (const char* account : {"1", "2", "3"}) {
      // Each account is stored first, and its DBID is then looked up. The member carries the DBID
      // that subnet content rows reference.
      db.AddSNProfile(Profile(account, account), false);
      TSNUserData member = Profile(account, account);
      member.DBID = db.GetProfileID(account);
      members.push_back(member);
    }
  }
  TSNUserArray members;
};

TEST_F(SubnetMembers, EmptySubnetHasItsNameAndNoNodes) {
  const int32_t id = db.AddSubnet("Leer 'X'", {});
  // Subnet ids start at 1 in the fresh case.
  EXPECT_EQ(id, 1);
  const TNetwork network = db.GetSingleSubnet(id, false);
  EXPECT_EQ(network.subid, 1);
  EXPECT_EQ(network.subname, "Leer 'X'");
  EXPECT_THAT(network.Nodes, IsEmpty());
}

TEST_F(SubnetMembers, MembersReadBackByDbid) {
  db.AddSubnet("A", {members[0], members[2]});
  const int32_t second = db.AddSubnet("B", {members[1]});
  EXPECT_EQ(second, 2);
  const TNetwork b = db.GetSingleSubnet(second, true);
  ASSERT_EQ(b.Nodes.size(), 1u);
  EXPECT_EQ(b.Nodes[0].UserIDNumber, "2");

  const TNetworkArray all = db.GetSubnet();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].subname, "A");
  ASSERT_EQ(all[0].Nodes.size(), 2u);
  // Members of A come back in the order given, so account 3 is the second node. No edges are read.
  EXPECT_EQ(all[0].Nodes[1].UserIDNumber, "3");
  EXPECT_THAT(all[0].Edges, IsEmpty());
}

TEST_F(SubnetMembers, UnknownSubnetIsAnEmptyNetwork) {
  // An unknown id gives a default network with subid 0 instead of raising.
  const TNetwork none = db.GetSingleSubnet(42, true);
  EXPECT_EQ(none.subid, 0);
  EXPECT_EQ(none.subname, "");
  EXPECT_THAT(none.Nodes, IsEmpty());
}

TEST_F(SubnetMembers, AddingInsideAnOpenTransactionKeepsTheTransaction) {
  db.StartTransaction();
  db.AddSNProfile(Profile("4", "4"), false);
  // AddSubnet must not commit a transaction it did not open. Autocommit stays off until Commit,
  // after which a fresh connection sees the three members and all four profiles.
  const int32_t id = db.AddSubnet("In Transaktion", members);
  EXPECT_TRUE(db.InTransaction());
  EXPECT_FALSE(sqlite3_get_autocommit(db.Handle()));
  db.Commit();
  EXPECT_TRUE(sqlite3_get_autocommit(db.Handle()));
  TDatenbank reopened;
  reopened.OpenExisting(Path());
  EXPECT_EQ(reopened.GetSingleSubnet(id, true).Nodes.size(), 3u);
  EXPECT_EQ(reopened.GetTableValue("SELECT count(*) FROM RZ_Profiles"), 4);
}

TEST_F(SubnetMembers, FailingMemberKeepsTheEarlierOnesAndRaises) {
  EnableTriggers();
  // The trigger aborts the insert of pid 2. The member with pid 1 stays written, the error escapes
  // as EDatabaseError and no transaction is left open.
  db.ExecSQL(
      "CREATE TRIGGER block_member BEFORE INSERT ON RZ_Subnetcontent WHEN NEW.pid = 2 BEGIN "
      "SELECT RAISE(ABORT, 'blocked'); END;");
  EXPECT_THROW(db.AddSubnet("Teil", members), EDatabaseError);
  EXPECT_TRUE(sqlite3_get_autocommit(db.Handle()));
  EXPECT_EQ(Text("SELECT group_concat(pid) FROM RZ_Subnetcontent"), "1");
}

TEST_F(SubnetMembers, RenameAndDelete) {
  const int32_t a = db.AddSubnet("A", members);
  const int32_t b = db.AddSubnet("B", {members[0]});
  db.SetSubnetName(a, "Umfeld „Müller“ 'M'");
  // Deleting B also removes its content rows, while A keeps its three members.
  db.DeleteSubnet(b);
  EXPECT_EQ(Text("SELECT group_concat(name) FROM RZ_Subnet"), "Umfeld „Müller“ 'M'");
  EXPECT_EQ(Int("SELECT count(*) FROM RZ_Subnetcontent WHERE subid = ?", {int64_t{b}}), 0);
  EXPECT_EQ(Int("SELECT count(*) FROM RZ_Subnetcontent WHERE subid = ?", {int64_t{a}}), 3);
}

// ---- Search -----------------------------------------------------------------------------------

class Search : public UpgradedCaseTest {
 protected:
  void SetUp() override {
    UpgradedCaseTest::SetUp();
    anna = Profile("anna", "100", "Anna Müller");
    bert = Profile("bert", "200", "Bert O'Brien");
    AddPosting(1, anna, "Urlaub", "Grüße aus Köln", EncodeDateTime(2019, 1, 1));
    AddPosting(2, bert, "50% Rabatt", "heute_only", EncodeDateTime(2020, 1, 1));
    AddPosting(3, bert, "Treffen", "am Hafen", EncodeDateTime(2021, 1, 1));
    // Only the second profile gets a work detail, so a detail search can find that profile through
    // the detail alone.
    db.AddUserdetailsMore({"Work", "Bäckerei Köln", "", 0}, bert);
    TSNCommentData c;
    c.user = anna;
    c.PostingID = 3;
    c.CommentID = 9;
    c.Content = "Wo in Köln?";
    db.AddComment(c);
    // This comment's posting is never stored, so its hit must carry an empty posting.
    c.PostingID = 999;  // a posting that is not stored
    c.CommentID = 10;
    c.Content = "Köln again";
    db.AddComment(c);
    TSNChatmessage m;
    m.SenderUser = anna;
    m.Chatgroup = anna;
    m.UniqueID = 5;
    m.text = "Treffen in Köln";
    db.AddChatmessage(m);
  }
  void AddPosting(uint32_t id, const TSNUserData& author, const std::string& title,
                  const std::string& text, TDateTime when) {
    TSNPostingData p;
    p.PostingID = id;
    p.Userdata = author;
    p.Title = title;
    p.Text = text;
    p.Timestamp = when;
    db.AddPosting(p);
  }
  std::vector<uint32_t> PostingHits(const std::string& text) {
    std::vector<uint32_t> ids;
    for (const auto& hit : db.search(text, TSearchResultType::SRTPosting))
      ids.push_back(hit.searchResultPostingitem.PostingID);
    return ids;
  }
  TSNUserData anna, bert;
};

TEST_F(Search, PostingHitsAreTaggedAsProfileHitsAndCarryTheAuthor) {
  // "e" occurs in all three postings. Each hit is typed SRTUser despite the posting search and
  // carries the author. Posting 3, the newest, is first, and the first profile's older posting is
  // last.
  const auto hits = db.search("e", TSearchResultType::SRTPosting);
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].searchResultType, TSearchResultType::SRTUser);
  EXPECT_EQ(hits[0].searchItem, "e");
  EXPECT_EQ(hits[0].searchResultPostingitem.PostingID, 3u);  // newest first
  EXPECT_EQ(hits[0].searchResultUseritem.UserID, "bert");
  EXPECT_EQ(hits[2].searchResultUseritem.UserID, "anna");
}

TEST_F(Search, PercentAndUnderscoreAreWildcardsAndQuotesJustWork) {
  // The search text is matched with LIKE, so % and _ act as wildcards and the case of A-Z letters
  // is ignored. The apostrophe in "it's" raises no error and simply finds nothing.
  EXPECT_THAT(PostingHits("urlaub"), ElementsAre(1u));  // A-Z without regard to case
  EXPECT_THAT(PostingHits("50%Rab"), ElementsAre(2u));
  EXPECT_THAT(PostingHits("heute_o"), ElementsAre(2u));
  EXPECT_THAT(PostingHits("H_fen"), ElementsAre(3u));
  EXPECT_THAT(PostingHits("Gr%Köln"), ElementsAre(1u));
  EXPECT_THAT(PostingHits("it's"), IsEmpty());
}

TEST_F(Search, MediaSearchFindsNothing) {
  // The media search returns no hits even for the empty text, which would match everything
  // elsewhere.
  EXPECT_THAT(db.search("", TSearchResultType::SRTMedia), IsEmpty());
}

TEST_F(Search, ProfileHitsByNameOrDetailCarryAllDetails) {
  const auto byName = db.search("O'Bri", TSearchResultType::SRTUser);
  ASSERT_EQ(byName.size(), 1u);
  EXPECT_EQ(byName[0].searchResultType, TSearchResultType::SRTUser);
  EXPECT_EQ(byName[0].searchResultUseritem.UserID, "bert");
  ASSERT_TRUE(byName[0].searchResultUseritem.AccountDetails);
  ASSERT_EQ(byName[0].searchResultUseritem.AccountDetails->size(), 1u);
  EXPECT_EQ((*byName[0].searchResultUseritem.AccountDetails)[0].DetailMainContent, "Bäckerei Köln");

  const auto byDetail = db.search("ckerei", TSearchResultType::SRTUser);
  ASSERT_EQ(byDetail.size(), 1u);
  EXPECT_EQ(byDetail[0].searchResultUseritem.UserID, "bert");
  // "10" is found inside account number 100.
  EXPECT_EQ(db.search("10", TSearchResultType::SRTUser).size(), 1u);  // account number
}

TEST_F(Search, CommentHitsCarryTheirPostingOrAnEmptyOne) {
  const auto hits = db.search("Köln", TSearchResultType::SRTComment);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].searchResultType, TSearchResultType::SRTComment);
  EXPECT_EQ(hits[0].searchResultCommentitem.CommentID, 9u);
  EXPECT_EQ(hits[0].searchResultPostingitem.PostingID, 3u);
  EXPECT_EQ(hits[0].searchResultPostingitem.Title, "Treffen");
  EXPECT_EQ(hits[1].searchResultCommentitem.CommentID, 10u);
  // The comment on posting 999 still appears, paired with a default posting whose id is 0.
  EXPECT_EQ(hits[1].searchResultPostingitem.PostingID, 0u);
}

TEST_F(Search, ChatHitsCarryTheMessage) {
  // "in K" matches inside the single chat text.
  const auto hits = db.search("in K", TSearchResultType::SRTChat);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].searchResultType, TSearchResultType::SRTChat);
  EXPECT_EQ(hits[0].searchResultChatitem.text, "Treffen in Köln");
  EXPECT_THAT(db.search("xyz", TSearchResultType::SRTChat), IsEmpty());
}

}  // namespace
}  // namespace kvr
