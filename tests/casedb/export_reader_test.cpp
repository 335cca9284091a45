/*
 * Checks that TExportReader, reading a case during a bulk read, gives the same profiles, postings,
 * media, chat messages, visits, network and details as the database's own record reads, with both
 * sides compared as compact JSON text. Each test builds a reader on the fixture's database and
 * walks every profile, plus one the case does not hold. It builds the reader's output with the
 * Append*Json helpers, using ProfileJson for each referenced profile, and compares that with the
 * records' own JSON. SetUp opens a bulk read and TearDown ends it, so a test that writes to the
 * case ends it first.
 */
#include "casedb/export_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "casedb/content_fixture.h"
#include "casedb/datenbank.h"
#include "common/errors.h"
#include "common/json.h"
#include "records/record_writer.h"

namespace kvr {
namespace {

// Both sides are compared through this one compact form, so any difference in fields or escaping
// shows as a string mismatch.
template <typename Record>
std::string ObjectText(const Record& record) {
  return ToCompactJson(record.toJSONObject());
}

// Posting objects take a path argument; each comparison passes the same path to both sides,
// "postings\\" or "".
std::string PostingText(const TSNPostingData& posting, std::string_view path) {
  return ToCompactJson(posting.toJSONObject(path));
}

// The awkward case, plus a profile whose handle is another profile's account number: its
// postings are that other profile's, its media its own.
class ExportReaderTest : public testing::AwkwardContentTest {
 protected:
  // AddProfile writes to the case, so it runs before the bulk read begins.
  void SetUp() override {
    AwkwardContentTest::SetUp();
    AddProfile("5555", "1003", "Shadow");
    db.BeginBulkRead();
  }
  void TearDown() override { db.EndBulkRead(); }

  // Every profile of the case as the export walks them, and one the case does not hold.
  std::vector<TSNUserData> Walked(const TExportReader& reader) {
    // Profiles are addressed by TProfileRef from 0 to ProfileCount() - 1, in the reader's order.
    std::vector<TSNUserData> walked;
    for (size_t i = 0; i < reader.ProfileCount(); ++i)
      walked.push_back(reader.Profile(static_cast<TProfileRef>(i)));
    // The appended profile "4242" has only its handle and account set, so each read is also
    // compared for a profile that is absent from the case.
    TSNUserData unknown;
    unknown.UserID = unknown.UserIDNumber = "4242";
    walked.push_back(unknown);
    return walked;
  }

  // Starts from an empty string, so the text holds exactly one item's JSON, which compares against
  // ObjectText of a foto record.
  std::string ItemText(TExportReader& reader, const TExportFoto& item) {
    std::string text;
    reader.AppendMediaItemJson(text, item);
    return text;
  }
};

TEST_F(ExportReaderTest, ProfilesAreTheNetworkNodesWithTheirObjectTexts) {
  TExportReader reader(db);
  const TSNUserArray nodes = db.GetNetwork_Nodes();
  // Refs and network nodes must line up one to one, so a ref's index equals the node's position.
  ASSERT_EQ(reader.ProfileCount(), nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    const auto ref = static_cast<TProfileRef>(i);
    EXPECT_EQ(reader.Profile(ref).toJSON(), nodes[i].toJSON());
    EXPECT_EQ(reader.ProfileJson(ref), ObjectText(nodes[i]));
    // Looking a profile up by its DBID must lead back to the same ref's JSON.
    EXPECT_EQ(reader.ProfileJson(reader.ProfileById(nodes[i].DBID)), ObjectText(nodes[i]));
  }
  EXPECT_EQ(reader.ProfileJson(reader.ProfileById(4711)), ObjectText(db.GetUser(4711)));
  EXPECT_EQ(reader.ProfileJson(reader.ProfileByAccount("1003")), ObjectText(db.GetUser("1003")));
  // For an unknown account the reader must give whatever GetUser gives, not something of its own.
  EXPECT_EQ(reader.ProfileJson(reader.ProfileByAccount("nobody")),
            ObjectText(db.GetUser("nobody")));
  // UnsetProfile renders as an empty TSNUserData.
  EXPECT_EQ(reader.ProfileJson(UnsetProfile), ObjectText(TSNUserData()));
}

TEST_F(ExportReaderTest, PostingsWithCommentsReactionsAndMediaEqualTheRecordReads) {
  TExportReader reader(db);
  for (const TSNUserData& profile : Walked(reader)) {
    TSNPostingList expected;
    db.GetPostings(expected, profile.UserID, true);
    size_t n = 0;
    // The callback must run once per posting, in GetPostings order; ASSERT_LT returns from this
    // lambda call only, before expected is indexed past its end.
    reader.ForEachPosting(profile.UserID, [&](TSNPostingData& posting, TProfileRef author) {
      ASSERT_LT(n, expected.size());
      const TSNPostingData& record = expected[n++];
      std::string text;
      // The posting is built in pieces: head with the author's profile JSON, reactions, comments,
      // closing brace. Together they must equal the record's whole JSON.
      AppendPostingJsonHead(text, posting, "postings\\", reader.ProfileJson(author));
      AppendJsonKey(text, "reactions");
      reader.AppendReactionsJson(text, posting.PostingID, TSNReactionRootType::SNRRTPosting);
      AppendJsonKey(text, "comments");
      reader.AppendCommentsJson(text, posting.PostingID);
      text += '}';
      EXPECT_EQ(text, PostingText(record, "postings\\")) << profile.UserID;
      // The image file, source code and author account are not all covered by the JSON text, so
      // they are checked directly.
      EXPECT_EQ(posting.getPostingJPGFile(), record.getPostingJPGFile());
      EXPECT_EQ(posting.Sourcecode, record.Sourcecode);
      EXPECT_EQ(posting.Userdata.UserIDNumber, record.Userdata.UserIDNumber);

      TSNFotoList media;
      db.GetFotos(media, profile, record);
      // The reader's media for a posting must match GetFotos in count, order, text and type.
      const auto items = reader.PostingFotos(profile, posting, author);
      ASSERT_EQ(items.size(), media.size()) << profile.UserID;
      for (size_t i = 0; i < media.size(); ++i) {
        EXPECT_EQ(ItemText(reader, items[i]), ObjectText(media[i]));
        EXPECT_EQ(items[i].foto.FotoType, media[i].FotoType);
      }
    });
    // Catches a reader that calls back for fewer postings than the record read returns.
    EXPECT_EQ(n, expected.size()) << profile.UserID;
  }
}

TEST_F(ExportReaderTest, ProfileMediaEqualTheListReadWithoutTimelineImages) {
  TExportReader reader(db);
  // After the profile's postings (whose videos are reused) and on their own.
  for (const bool postingsFirst : {true, false}) {
    for (const TSNUserData& profile : Walked(reader)) {
      // The callback is empty, so this pass only leaves whatever state reading the postings leaves
      // in the reader.
      if (postingsFirst) reader.ForEachPosting(profile.UserID, [](TSNPostingData&, TProfileRef) {});
      TSNFotoList media;
      db.GetFotos(media, false, profile.UserIDNumber);
      std::vector<std::string> expected;
      for (const TSNFotoData& item : media)
        if (item.FotoType != TSNFotoType::FTTimelineFoto) expected.push_back(ObjectText(item));
      std::vector<std::string> actual;
      for (const TExportFoto& item : reader.ProfileFotos(profile.UserIDNumber))
        actual.push_back(ItemText(reader, item));
      EXPECT_EQ(actual, expected) << profile.UserID << (postingsFirst ? " after postings" : "");
    }
  }
}

TEST_F(ExportReaderTest, ChatMessagesEqualTheRecordReads) {
  TExportReader reader(db);
  for (const TSNUserData& profile : Walked(reader)) {
    for (const auto type : {TSNChatmessageType::SNCUser, TSNChatmessageType::SNCGroup}) {
      TSNChatmessageList list;
      db.GetChatmessages(list, type, profile.UserIDNumber, true, false);
      std::vector<std::string> expected;
      for (const TSNChatmessage& message : list) expected.push_back(ObjectText(message));
      std::vector<std::string> actual;
      reader.ForEachChatmessage(
          type, profile.UserIDNumber,
          [&](TSNChatmessage& message, TProfileRef chatgroup, TProfileRef sender) {
            std::string text;
            AppendChatmessageJson(text, message, reader.ProfileJson(chatgroup),
                                  reader.ProfileJson(sender));
            // The record itself is whole too: the export names the media files from it.
            EXPECT_EQ(text, ObjectText(message));
            actual.push_back(text);
          });
      EXPECT_EQ(actual, expected) << profile.UserID;
    }
  }
}

TEST_F(ExportReaderTest, VisitsAndConnectedPostingsEqualTheRecordReads) {
  TExportReader reader(db);
  for (const TSNUserData& profile : Walked(reader)) {
    std::vector<std::string> expected;
    for (const TSNVisitData& visit : db.GetVisits(profile))
      expected.push_back(ObjectText(visit) + (visit.isValide() ? "" : " (not valid)"));
    std::vector<std::string> actual;
    reader.ForEachVisit(profile, [&](const TExportVisit& item) {
      std::string text;
      // connectedJson arrives already rendered, so it is passed through as it is.
      AppendVisitJson(text, item.visit, reader.ProfileJson(item.visitor), item.connectedJson);
      actual.push_back(text + (item.visit.isValide() ? "" : " (not valid)"));
    });
    EXPECT_EQ(actual, expected) << profile.UserID;
  }
  // Every post number from 0 through 52, with the empty path on both sides.
  for (uint32_t number = 0; number <= 52; ++number) {
    TSNPostingData post;
    db.GetPost(number, true, post);
    std::string text;
    reader.AppendPostJson(text, number, "");
    EXPECT_EQ(text, PostingText(post, "")) << number;
  }
}

TEST_F(ExportReaderTest, NetworkAndDetailsEqualTheRecordReads) {
  // Ends the fixture's bulk read so the raw inserts below can be made; the reader is built
  // afterwards.
  db.EndBulkRead();
  // Three friendships: a pair in both directions between profiles 1 and 2, a zero first_seen and a
  // blank source. Friendship 1 also gets two types.
  Exec(
      "INSERT INTO RZ_Friendship (profile1_id, profile2_id, reaction, source, first_seen) "
      "VALUES (1, 2, 4, 'list', 0), (3, 1, 0, '', 1600000000), (2, 1, 1, 'again', 7)");
  Exec("INSERT INTO RZ_FriendshipTypes (Friendship_id, friendship_type) VALUES (1, 1), (1, 3)");
  // The details include quotes that need JSON escaping, a NULL detail_type and a timestamp of 0.
  Exec(
      "INSERT INTO RZ_Profiledetails (RZ_Profiles_ID, detail_type, detail_content, "
      "detail_subcontent, timestamp) VALUES (2, 'WorkEdu', 'a \"b\"', 'c', 1500000000), "
      "(1, NULL, 'untyped', '', 0), (1, 'Hometown', 'Thun', 'x', 3)");
  const TNetwork expected = db.GetNetwork(true);
  // Guards against an empty network, where two empty lists would pass the comparisons.
  ASSERT_EQ(expected.Edges.size(), 3u);
  TExportReader reader(db);
  const TNetwork network = reader.Network();
  std::vector<std::string> nodes, expectedNodes, edges, expectedEdges;
  for (const TSNUserData& node : network.Nodes) nodes.push_back(ObjectText(node));
  for (const TSNUserData& node : expected.Nodes) expectedNodes.push_back(ObjectText(node));
  for (const TFriendship& edge : network.Edges) edges.push_back(ObjectText(edge));
  for (const TFriendship& edge : expected.Edges) expectedEdges.push_back(ObjectText(edge));
  EXPECT_EQ(nodes, expectedNodes);
  EXPECT_EQ(edges, expectedEdges);
  EXPECT_EQ(network.subname, "Maindata");

  for (const TSNUserData& profile : Walked(reader)) {
    TSNUserdetailsList details;
    // The pattern "%" asks for details of any type.
    db.GetUserdetails(details, profile.UserIDNumber, "%");
    std::string text = "[";
    for (const TSNUserdetails& detail : details)
      text += (text.size() > 1 ? "," : "") + ObjectText(detail);
    text += ']';
    std::string actual;
    reader.AppendDetailsJson(actual, profile.UserIDNumber);
    EXPECT_EQ(actual, text) << profile.UserID;
  }
  std::string first;
  reader.AppendDetailsJson(first, "1001");  // the untyped entry is not among them
  // The NULL-typed entry must be missing while the typed "Thun" entry remains.
  EXPECT_EQ(first.find("untyped"), std::string::npos) << first;
  EXPECT_NE(first.find("Thun"), std::string::npos) << first;
}

// The reader opens a bulk read of its own and ends it, but leaves a caller's bulk read open.
TEST_F(ExportReaderTest, EndsOnlyTheBulkReadItOpened) {
  { TExportReader reader(db); }
  // The scoped reader has been destroyed, yet the bulk read SetUp opened is still open.
  EXPECT_TRUE(db.InBulkRead());
  db.EndBulkRead();
  {
    TExportReader reader(db);
    // With no bulk read open, the reader opens its own, and its destructor ends it.
    EXPECT_TRUE(db.InBulkRead());
  }
  EXPECT_FALSE(db.InBulkRead());
}

TEST_F(ExportReaderTest, NeedsAnOpenDatabase) {
  TDatenbank closed;
  // The constructor throws EKVRError on a database that was never opened, so no reader exists.
  EXPECT_THROW(TExportReader reader(closed), EKVRError);
}

}  // namespace
}  // namespace kvr
