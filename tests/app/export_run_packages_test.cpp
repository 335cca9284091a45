// Whole runs: a case file made here goes through kvr's export run to a package.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "app/export_run.h"
#include "common/workfolder.h"
#include "support/package_test_support.h"
#include "tools/case_maker.h"

namespace kvr {
namespace {

namespace fs = std::filesystem;
using testing::MaskNumberAfter;
using testing::ReadZipFiles;
using testing::TCaseFolder;
using testing::TTempDir;
using testing::WriteZip;

// Each test gets a fresh temporary folder. Run zips a case folder into that folder and exports it
// to out.kvrmeridon, and every line the run logs is kept in log. The destination is the same for
// every call, so a second Run in one test would export over the first.
class ExportRunTest : public ::testing::Test {
 protected:
  // The case file is named case.<extension>, as SNT, SNI or SNFN below. Its path is kept in
  // inputFile before the run, and the result is whatever RunExport returns.
  TExportResult Run(const TCaseFolder& c, const std::string& extension) {
    const std::string caseFile = dir.str("case." + extension);
    WriteZip(caseFile, c.Entries());
    // This is the exact path the run is expected to log after "Input File: ".
    inputFile = caseFile;
    return RunExport(caseFile, destination, [this](const std::string& l) { log.push_back(l); });
  }
  TTempDir dir;
  // The initializer reads dir, so dir must stay declared above destination. Members are built in
  // declaration order, and swapping them would use dir before it exists.
  std::string destination = dir.str("out.kvrmeridon");
  std::string inputFile;
  std::vector<std::string> log;
};

TEST_F(ExportRunTest, TwitterCaseReadsChatMessagesBySender) {
  const TCaseFolder c(dir.str("case"));
  c.Sql(R"sql(
    INSERT INTO RZ_Project (option, text) VALUES ('projectname', 'Twitter case'),
      ('examiner', 'E. Xaminer'), ('casenr', '7');
    INSERT INTO RZ_Profiles (id, profile_id, profile_id_name, name, url, profile_type,
        friends_loaded, friends_have_to_load, friend_count)
      VALUES (1, '10', 'alice', 'Alice', '', 0, 0, 0, 1),
             (2, '20', 'bob', 'Bob ' || char(8232) || ' "B"', '', 0, 0, 0, 1);
    INSERT INTO RZ_Friendship (id, profile1_id, profile2_id, reaction) VALUES (1, 1, 2, 0);
    INSERT INTO RZ_FriendshipTypes (Friendship_id, Friendship_type) VALUES (1, 1);
    INSERT INTO RZ_Chatmessage (id, chat_unique_id, group_profile_dbid, sender_dbid, message,
        image, video, date, chat_type, chat_parent_id, chat_url, link_url, image_url,
        video_url, chat_unique_network_id)
      VALUES (1, 1, 2, 1, 'dm', '', '', 1600000000, 'CTPrivate', '-1', '', '', '', '', 't1'),
             (2, 2, 1, 2, 'answer', '', '', 1600000060, 'CTPrivate', 't1', '', '', '', '', 't2');
  )sql");
  // The CRLF line ends must survive the copy into media/, which is checked below.
  c.File("meta.txt", "Twitter\r\nsecond line\r\n");
  // Only Alice has a picture. Still, graph.js points at bob.jpg in the source folder too.
  c.File("alice.jpg", "alice");

  const TExportResult result = Run(c, "SNT");
  EXPECT_TRUE(result.inputFound);
  ASSERT_TRUE(result.success) << result.error;
  // log[0] is not checked. The other three lines must come in this order.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[1], "Input File: " + inputFile);
  EXPECT_EQ(log[2], "Creating Export - Please wait ...");
  EXPECT_EQ(log[3], "Export successfully created!");

  // Each profile object is used twice. With its closing brace cut off, it begins the profile's
  // entry in Profiles, where chat and the empty lists are appended. Whole, it is the Chatgroup or
  // SenderUser of a message.
  const std::string alice =
      R"({"id":"1","username":"Alice","userid1":"alice","userid2":"10","userurl":"",)"
      R"("usertype":"0","hometown":"","city":""})";
  const std::string bob =
      R"({"id":"2","username":"Bob \u2028 \"B\"","userid1":"bob","userid2":"20","userurl":"",)"
      R"("usertype":"0","hometown":"","city":""})";
  // Message 1 has sender_dbid 1 and group_profile_dbid 2, so SenderUser is Alice and Chatgroup is
  // Bob. It sits in Alice's chat list. Message 2 is the reverse and sits in Bob's, so chats are
  // grouped by sender.
  const std::string t1 =
      R"({"id":"1","UniqueID":"1","UniqueIDNetwork":"t1","text":"dm","timestamp":"1600000000",)"
      R"("videofile":"","videofileLocal":"","imagefile":"","imagefileLocal":"","mediafiles":[],)"
      R"("chatType":"CTPrivate","chat_parent_id":"-1","chat_url":"","link_url":"",)"
      R"("image_url":"","video_url":"","Chatgroup":)" +
      bob + R"(,"SenderUser":)" + alice + "}";
  const std::string t2 =
      R"({"id":"2","UniqueID":"2","UniqueIDNetwork":"t2","text":"answer",)"
      R"("timestamp":"1600000060","videofile":"","videofileLocal":"","imagefile":"",)"
      R"("imagefileLocal":"","mediafiles":[],"chatType":"CTPrivate","chat_parent_id":"t1",)"
      R"("chat_url":"","link_url":"","image_url":"","video_url":"","Chatgroup":)" +
      alice + R"(,"SenderUser":)" + bob + "}";
  // This closes a profile that has no postings, media, locations or user details.
  const std::string empty = R"(,"postings":[],"media":{},"locations":[],"user_details":[]})";
  const auto files = ReadZipFiles(destination);
  // The export time is masked to <T> so the comparison does not depend on the clock. The one
  // RZ_FriendshipTypes row, type 1, comes out as FTFollower, and in graph.js as "Follower".
  EXPECT_EQ(MaskNumberAfter(files.at("data/export.js"), R"("exportdatetime":")", nullptr),
            R"({"Info":{"projectname":"Twitter case","examiner":"E. Xaminer","caseno":"7",)"
            R"("exportdatetime":"<T>","network":"Twitter"},"Profiles":[)" +
                alice.substr(0, alice.size() - 1) + R"(,"chat":[)" + t1 + "]" + empty + "," +
                bob.substr(0, bob.size() - 1) + R"(,"chat":[)" + t2 + "]" + empty +
                R"(],"Connections":[{"id1":"1","id2":"2","FriendshipType":["FTFollower"]}]})");
  // graph.js embeds the file URL of the folder this run unpacked the case into. That folder
  // differs from run to run, so the expected text is built from it.
  const std::string source = result.sourceWorkFolder;
  // graph.js starts with a UTF-8 byte order mark and ends each statement with CRLF. Each node's
  // edgeCount is 1 because the single friendship touches both profiles. imageURL is <userid1>.jpg
  // inside the source folder.
  EXPECT_EQ(files.at("data/graph.js"),
            "\xEF\xBB\xBF"
            R"(var nodes = [{"shsid": "10","edgeCount": 1,"id": 1,"label": "Alice | alice",)"
            R"("title": "User ID: alice<br>User No: 10<br>Username: Alice | alice","flag1": 0,)"
            R"("flag2": 0,"flag3": 0,"flag4": 0,"flag5": 0,"imageURL": ")" +
                PathToFileURL(source) +
                R"(/alice.jpg","profileType": 0},)"
                "\r\n"
                R"({"shsid": "20","edgeCount": 1,"id": 2,)"
                R"("label": "Bob \u2028 \"B\" | bob","title": "User ID: bob<br>)"
                R"(User No: 20<br>Username: Bob \u2028 \"B\" | bob","flag1": 0,)"
                R"("flag2": 0,"flag3": 0,"flag4": 0,"flag5": 0,"imageURL": ")" +
                PathToFileURL(source) +
                R"(/bob.jpg","profileType": 0}];)"
                "\r\n"
                R"(var edges = [{"from": 1,"to": 2,"title": "<br>",)"
                R"("connectiontype":["Follower"]}];)"
                "\r\n"
                "var CalculateCommunities = true; var maxStartEdges = 1;\r\n");
  // The picture named after userid1 goes to profilepic/, and every case file, the database
  // included, is copied into media/.
  EXPECT_EQ(files.at("profilepic/alice.jpg"), "alice");
  EXPECT_EQ(files.at("media/alice.jpg"), "alice");
  EXPECT_EQ(files.at("media/meta.txt"), "Twitter\r\nsecond line\r\n");
  EXPECT_EQ(files.count("media/database.sqlite"), 1u);
}

// With upgraded=false, the profile insert names no friend_count column and no friendship types are
// given. The run still has to succeed.
TEST_F(ExportRunTest, OldCaseIsUpgradedAndExported) {
  const TCaseFolder c(dir.str("case"), /*upgraded=*/false);
  c.Sql(R"sql(
    INSERT INTO RZ_Profiles (id, profile_id, profile_id_name, name, url, profile_type,
        friends_loaded, friends_have_to_load)
      VALUES (1, '5', 'five', 'Five', 'u', 7, 0, 0), (2, '6', 'six', 'Six', '', -1, 0, 0);
    INSERT INTO RZ_Friendship (id, profile1_id, profile2_id) VALUES (1, 1, 2), (2, 2, 1);
  )sql");
  c.File("meta.txt", "Instagram");
  const TExportResult result = Run(c, "SNI");
  ASSERT_TRUE(result.success) << result.error;

  // These are a profile's remaining keys when it has nothing at all, chat included.
  const std::string tail = R"(,"chat":[],"postings":[],"media":{},"locations":[],)"
                           R"("user_details":[]})";
  const auto files = ReadZipFiles(destination);
  // With no RZ_Project rows, each Info field is "..". A profile_type of 7 is written as usertype
  // "0" and profileType 0, while -1 stays -1. Without friendship types, each friendship is
  // FTFriend, and the two directions give two connections.
  EXPECT_EQ(MaskNumberAfter(files.at("data/export.js"), R"("exportdatetime":")", nullptr),
            R"({"Info":{"projectname":"..","examiner":"..","caseno":"..",)"
            R"("exportdatetime":"<T>","network":"Instagram"},"Profiles":[)"
            R"({"id":"1","username":"Five","userid1":"five","userid2":"5","userurl":"u",)"
            R"("usertype":"0","hometown":"","city":"")" +
                tail + "," +
                R"({"id":"2","username":"Six","userid1":"six","userid2":"6","userurl":"",)"
                R"("usertype":"-1","hometown":"","city":"")" +
                tail +
                R"(],"Connections":[{"id1":"1","id2":"2","FriendshipType":["FTFriend"]},)"
                R"({"id1":"2","id2":"1","FriendshipType":["FTFriend"]}]})");
  const std::string source = result.sourceWorkFolder;
  // Each node's edgeCount is 2, since both edges touch both profiles. The edge type here is
  // "Friendship".
  EXPECT_EQ(files.at("data/graph.js"),
            "\xEF\xBB\xBF"
            R"(var nodes = [{"shsid": "5","edgeCount": 2,"id": 1,"label": "Five | five",)"
            R"("title": "User ID: five<br>User No: 5<br>Username: Five | five","flag1": 0,)"
            R"("flag2": 0,"flag3": 0,"flag4": 0,"flag5": 0,"imageURL": ")" +
                PathToFileURL(source) +
                R"(/five.jpg","profileType": 0},)"
                "\r\n"
                R"({"shsid": "6","edgeCount": 2,"id": 2,"label": "Six | six",)"
                R"("title": "User ID: six<br>User No: 6<br>Username: Six | six",)"
                R"("flag1": 0,"flag2": 0,"flag3": 0,"flag4": 0,"flag5": 0,)"
                R"("imageURL": ")" +
                PathToFileURL(source) +
                R"(/six.jpg","profileType": -1}];)"
                "\r\n"
                R"(var edges = [{"from": 1,"to": 2,"title": "<br>",)"
                R"("connectiontype":["Friendship"]},)"
                "\r\n"
                R"({"from": 2,"to": 1,"title": "<br>","connectiontype":["Friendship"]}];)"
                "\r\n"
                "var CalculateCommunities = true; var maxStartEdges = 1;\r\n");
}

// A failure partway through must fail the run, yet still leave a package holding the copied case.
TEST_F(ExportRunTest, ErrorWhileReadingPostingsFailsTheRunButLeavesTheCaseCopy) {
  const TCaseFolder c(dir.str("case"));
  // Postings lack their author column, so reading a profile's postings fails.
  c.Sql(R"sql(
    DROP TABLE RZ_Postings;
    CREATE TABLE RZ_Postings (id INTEGER PRIMARY KEY, unique_postingid INTEGER,
      profile_id1 TEXT, profile_id2 TEXT, timestamp INTEGER, sourcecode TEXT);
    CREATE INDEX Index_posting_ProfileDBID ON RZ_Postings (profile_id2);
    INSERT INTO RZ_Profiles (id, profile_id, profile_id_name, name, url, profile_type)
      VALUES (1, '1', 'one', 'One', '', 0);
  )sql");
  c.File("meta.txt", "Facebook");
  c.File("one.jpg", "one");
  // The input was found, so this is a failure of the export, not a missing file. The log must
  // mention "incomplete" and never report success.
  const TExportResult result = Run(c, "SNFN");
  EXPECT_TRUE(result.inputFound);
  EXPECT_FALSE(result.success);
  EXPECT_FALSE(result.error.empty());
  bool incompleteLogged = false;
  for (const auto& line : log) incompleteLogged |= line.find("incomplete") != std::string::npos;
  EXPECT_TRUE(incompleteLogged);
  for (const auto& line : log) EXPECT_NE(line, "Export successfully created!");

  // Nothing is written at the destination. The partial package takes the name
  // out.incomplete.kvrmeridon instead. It holds the media copy and the database but no export.js.
  EXPECT_FALSE(std::filesystem::exists(destination));
  const auto files = ReadZipFiles(dir.str("out.incomplete.kvrmeridon"));
  EXPECT_EQ(files.at("media/one.jpg"), "one");
  EXPECT_EQ(files.at("media/meta.txt"), "Facebook");
  EXPECT_EQ(files.count("media/database.sqlite"), 1u);
  EXPECT_EQ(files.count("data/export.js"), 0u);
}

// The number of deflate workers changes nothing in the package: a generated case, several
// blocks of export.js, gives the same entries with one, two and eight of them. (The
// ThreadSanitizer run meets the workers, the writing and the copies here.)
TEST(ExportWorkers, OneTwoAndEightWorkersWriteTheSameEntries) {
  // This test has no fixture. Each worker count exports the same generated case file to its own
  // package, named 1, 2 and 8.kvrmeridon.
  TTempDir dir;
  TCaseMakerOptions make;
  // The case has 300 profiles with six connections each and 4096-byte media files. The size check
  // below requires export.js to exceed 4 << 20 = 4194304 bytes, so there are more blocks than the
  // eight workers.
  make.profiles = 300;
  make.connectionsPerProfile = 6;
  make.mediaBytes = 4096;
  const std::string caseFile = dir.str("case.SNT");
  MakeCaseFile(make, caseFile);
  std::map<std::string, std::string> first;
  for (const unsigned workers : {1u, 2u, 8u}) {
    TExportOptions options;
    options.deflateThreads = workers;
    const std::string destination = dir.str(std::to_string(workers) + ".kvrmeridon");
    // No log callback is given. Only deflateThreads differs between the runs.
    const TExportResult result = RunExport(caseFile, destination, {}, options);
    ASSERT_TRUE(result.success) << workers << ": " << result.error;
    std::map<std::string, std::string> entries = ReadZipFiles(destination);
    std::string& exportJs = entries.at("data/export.js");
    EXPECT_GT(exportJs.size(), size_t{4} << 20) << "more blocks than workers";
    exportJs = MaskNumberAfter(exportJs, R"("exportdatetime":")", nullptr);
    // graph.js names the run's own working folder, by its file URL.
    std::string& graphJs = entries.at("data/graph.js");
    // Every occurrence of this run's own source folder URL becomes <source>, so graph.js compares
    // equal across runs.
    const std::string sourceUrl = PathToFileURL(result.sourceWorkFolder);
    for (size_t at; (at = graphJs.find(sourceUrl)) != std::string::npos;)
      graphJs.replace(at, sourceUrl.size(), "<source>");
    // The one-worker run is the reference, and the later runs are compared against it entry by
    // entry.
    if (first.empty()) {
      first = std::move(entries);
      continue;
    }
    EXPECT_EQ(entries.size(), first.size()) << workers;
    // The size check comes first, because operator[] inserts an empty string for a missing name.
    // EXPECT_TRUE prints only the worker count and the entry name, never the megabytes of content.
    for (const auto& [name, bytes] : first)
      EXPECT_TRUE(entries[name] == bytes) << workers << " workers wrote another " << name;
  }
}

}  // namespace
}  // namespace kvr
