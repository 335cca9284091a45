/*
 * Checks that BuildExportPackage turns a case folder, meaning its SQLite rows plus its loose
 * files, into an archive whose data/export.js and data/graph.js match the expected text byte for
 * byte. It also checks that a failure leaves the destination alone while archiving what was
 * written under an ".incomplete" name. The expected JSON is assembled from the profile constants
 * P0 to P3, which reappear wherever a record embeds a profile. The PackageBuilderTest fixture owns
 * a temporary folder, the source case, the export folder and the destination path, and it gathers
 * log lines and progress reports through the option callbacks. Build opens and upgrades the case
 * database, so each test fills the case before calling it.
 */
#include "export/package_builder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "casedb/datenbank.h"
#include "common/datetime.h"
#include "common/errors.h"
#include "common/workfolder.h"
#include "export/graph_script.h"
#include "platform/utf8_path.h"
#include "support/package_test_support.h"
#include "support/seven_zip.h"

namespace kvr {
namespace {

namespace fs = std::filesystem;
using testing::MaskNumberAfter;
using testing::ReadZipFiles;
using testing::TCaseFolder;
using testing::TTempDir;

// The profile objects of the case below, as the records write them.
const std::string P0 =
    R"({"id":"0","username":"","userid1":"","userid2":"","userurl":"","usertype":"0",)"
    R"("hometown":"","city":""})";
// Profile 1: the slashes in its URL come out escaped as \/, and every value, usertype included, is
// written as a string.
const std::string P1 =
    R"({"id":"1","username":"Jane Doe","userid1":"jane.doe","userid2":"100",)"
    R"("userurl":"https:\/\/fb.example\/jane","usertype":"0","hometown":"Hamburg",)"
    R"("city":"Berlin"})";
const std::string P2 =
    R"({"id":"2","username":"Eve \"the\" O'Hara \\ <script>alert(1)<\/script>\u0001)"
    R"(\uD83D\uDE00","userid1":"eve\"<x>\\","userid2":"200","userurl":"","usertype":"1",)"
    R"("hometown":"","city":""})";
// Profile 3, usertype 2, is the group whose chat messages fill its own "chat" array.
const std::string P3 =
    R"({"id":"3","username":"Chat Group","userid1":"group.chat","userid2":"300",)"
    R"("userurl":"https:\/\/fb.example\/g","usertype":"2","hometown":"","city":""})";

// Drops the last character, the closing brace of a profile object, so the expected export can
// append the chat, postings, media, locations and user_details fields to it; the argument must end
// in '}'.
std::string WithoutBrace(const std::string& object) { return object.substr(0, object.size() - 1); }

// One case of three profiles: Jane with postings, media, visits and details; Eve with a
// hostile name; a chat group holding the chat messages (a group chat network).
void FillFacebookCase(const TCaseFolder& c) {
  // In the expected Connections, the type rows give friendship 1 FTFriend and FTComment and give
  // friendship 3 FTReaction and FTUserentry; friendship 2 has no type rows and comes out as
  // FTFriend alone. Reaction 2 has rootType 1 and lands on photo 21, not on a posting. The
  // expected output leaves out photo 23, whose file the case lacks, photo 24, a video, chat
  // message 2, which has no text and a negative date, and visit 2, whose location is '0' and
  // timestamp negative.
  c.Sql(R"sql(
    INSERT INTO RZ_Profiles (id, profile_id, profile_id_name, name, url, profile_type,
        friends_loaded, friends_have_to_load, friend_count, flag1, flag2, flag3, flag4, flag5)
      VALUES (1, '100', 'jane.doe', 'Jane Doe', 'https://fb.example/jane', 0, 1, 0, 2,
              1, 0, NULL, 0, 1),
             (2, '200', 'eve"<x>\', 'Eve "the" O''Hara \ <script>alert(1)</script>' || char(1)
              || '😀', '', 1, 0, 0, 2, 0, 0, 0, 0, 0),
             (3, '300', 'group.chat', 'Chat Group', 'https://fb.example/g', 2, 0, 0, 2,
              0, 1, 0, 0, 0);
    INSERT INTO RZ_Friendship (id, profile1_id, profile2_id, reaction, first_seen, source)
      VALUES (1, 1, 2, 0, NULL, 'scan'), (2, 2, 3, 0, NULL, ''), (3, 1, 3, 5, 1600000000, 'm');
    INSERT INTO RZ_FriendshipTypes (Friendship_id, Friendship_type)
      VALUES (1, 0), (1, 3), (3, 4), (3, 2);
    INSERT INTO RZ_Profiledetails (RZ_Profiles_ID, detail_type, detail_content,
        detail_subcontent, timestamp)
      VALUES (1, 'CurrentCity', 'Berlin', '', 1600000000),
             (1, 'Hometown', 'Hamburg', 'Germany', 1600000001),
             (1, 'Work', 'ACME "Inc"', '', 300);
    INSERT INTO RZ_Postings (unique_postingid, RZ_Profiles_ID, profile_id1, profile_id2,
        timestamp, posting_url, location, title, image_filename, quoted_RZ_Profiles_ID,
        quited_profile_id1, quoted_profile_id2, sourcecode, content, quoted_content, css,
        style_id, unique_postingid_network, video_url, video_filename, comments, likes, tags)
      VALUES (11, 1, 'jane.doe', '100', 1588334400, 'https://fb.example/p/11', 'Berlin',
              'Spring', '', 0, '', '',
              '<div><img src="https://img.example/a.jpg?x=1&amp;y=2"><p style="background-image:'
              || ' url(''https://img.example/bg.jpg'')">Hi</p>'
              || '<img src="https://img.example/missing.jpg"></div>',
              'Spring is here', 'hi', '', 0, 'net11', NULL, NULL, '5', '', '[]'),
             (12, 1, 'jane.doe', '100', 1514808000, '', '', '', '', 0, '', '', '', 'Old', 'old',
              '', 0, '', 'https://vid.example/v.mp4', '100_vid.mp4', '7', '3', '[]');
    INSERT INTO RZ_Comments (posting_id, answer_id, timestamp, profile_id, content, comment_id,
        written_datetime)
      VALUES (11, 0, 1588338000, 2, 'Nice "pic"', 501, 'May 1');
    INSERT INTO RZ_Reactions (id, posting_id, profile_id, reaction_type, rootType)
      VALUES (1, 11, 2, 1, 0), (2, 21, 3, 0, 1);
    INSERT INTO RZ_Fotos (unique_fotoid, RZ_Profiles_ID, profile_id1, profile_id2, timestamp,
        foto_url, filename, location, title, album, sourcecode, profile_dbid_publisher,
        timestamp_error, tags, video_url, video_filename)
      VALUES (21, 1, 'jane.doe', '100', 1588334400, 'https://img.example/f21.jpg',
              '100_Foto_21.jpg', '', 'Beach', 'Holiday', '', 2, 0, '[]', NULL, NULL),
             (22, 1, 'jane.doe', '100', 1590000000, 'https://img.example/f22.jpg',
              '100_Foto_22.jpg', 'Paris', 'Louvre', 'holiday', '', 0, 1, '["a"]', NULL, NULL),
             (23, 1, 'jane.doe', '100', 1590000100, 'https://img.example/f23.jpg',
              '100_Foto_23.jpg', '', 'Gone', 'Holiday', '', 0, 0, '[]', NULL, NULL),
             (24, 1, 'jane.doe', '100', 1590000150, 'https://img.example/f24.jpg',
              '100_Foto_24.jpg', '', 'Clip', 'Holiday', '', 0, 0, '[]',
              'https://vid.example/24.mp4', '100_24.mp4'),
             (25, 1, 'jane.doe', '100', 1590000200, 'https://img.example/f25.jpg',
              '100_Foto_25.jpg', '', '', '', '', 0, 0, '[]', '', NULL);
    INSERT INTO RZ_Chatmessage (id, chat_unique_id, group_profile_dbid, sender_dbid, message,
        image, video, date, chat_type, chat_parent_id, chat_url, link_url, image_url,
        video_url, chat_unique_network_id)
      VALUES (1, 9001, 3, 1, 'Hello "group"', 'https://img.example/chat1.jpg', '0',
              1600000000, 'CTGroupchat', '-1', 'https://fb.example/chat', '',
              'https://img.example/chat1-full.jpg', '', 'm1'),
             (2, 9002, 3, 2, '', '', '', -86400, 'CTGroupchat', '-1', '', '',
              'https://img.example/m2.jpg', '', 'm2'),
             (3, 9003, 3, 2, 'clip', '', 'https://vid.example/c.mp4', 1600000100, 'CTGroupchat',
              'm1', '', 'https://link.example/x', '', 'https://vid.example/c-full.mp4', 'm3'),
             (4, 9004, 3, 1, 'pic', '', '', 1600000200, 'CTGroupchat', '-1', '', '',
              'https://img.example/m4.jpg', '', 'm4');
    INSERT INTO RZ_Visits (id, kvr1_id, visit_type, id_visitor, id_location, timestamp,
        "location.latitude", "location.longitude", "location.address", id_connected_posting,
        id_connected_media, id_connected_chat)
      VALUES (1, 777, 'SNVTVisit', '100', '300', 1600000000, 52.52, 13.405, 'Alexanderplatz',
              0, 0, 0),
             (2, 778, 'SNVTVisit', '100', '0', -100, 0, 0, '', 0, 0, 0);
  )sql");
  // Every file placed in the case folder, database.sqlite and meta.txt included, is expected again
  // under media/ in the package.
  c.File("meta.txt", "Facebook\r\n");
  c.File("Jane.Doe.JPG", "picture of jane");              // profile picture, other case
  c.File("jane.doe_11_screenshot.jpg", "screenshot 11");  // posting 12 has none
  c.File("100_2134855229.jpg", "html image");             // https://img.example/a.jpg?x=1&y=2
  c.File("100_Foto_21.jpg", "photo 21");
  c.File("100_FOTO_22.JPG", "photo 22");
  c.File("100_Foto_24.jpg", "photo 24");  // an album video: never written
  c.File("100_24.mp4", "video 24");
  c.File("100_Foto_25.jpg", "photo 25");
  c.File("100_vid.mp4", "posting video");
  c.File("300_1019878739.jpg", "chat image");  // https://img.example/chat1.jpg in group 300
  c.File("jane.doe_chatimage_m1.jpg", "chat image m1");
  c.File("jane.doe_chatimage_m4.jpg", "chat image m4");
}

// Builds the export.js text the whole-case test expects, with "<T>" where MaskNumberAfter removed
// the export time. Profiles come in database id order. Within a profile, postings are oldest first
// (12 before 11). Media is an object keyed by album name with its case kept, so "Holiday" and
// "holiday" are separate keys and an empty album becomes the key "".
std::string ExpectedFacebookExport() {
  // Photo 21's publisher column is 2, so profile 2 is embedded as its publisher; its one reaction
  // is the rootType 1 reaction from profile 3, where type 0 is written as SNRTLike.
  const std::string photo21 =
      R"({"photoid":"21","album":"Holiday","timestamp":"1588334400","title":"Beach",)"
      R"("location":"","fotourl":"https:\/\/img.example\/f21.jpg",)"
      R"("fotofilename":"100_Foto_21.jpg","videofilename":"","videourl":"","user":)" +
      P1 + R"(,"publisher":)" + P2 + R"(,"mediatype":"FTAlbumFoto","reactions":[{"user":)" + P3 +
      R"(,"postingid":"21","id":1109299190,"reactiontype":"SNRTLike"}],"comments":[]})";
  // The case file is named 100_FOTO_22.JPG, yet the photo is listed under its stored name with
  // different letter case; publisher 0 embeds the empty profile P0.
  const std::string photo22 =
      R"({"photoid":"22","album":"holiday","timestamp":"1590000000","title":"Louvre",)"
      R"("location":"Paris","fotourl":"https:\/\/img.example\/f22.jpg",)"
      R"("fotofilename":"100_Foto_22.jpg","videofilename":"","videourl":"","user":)" +
      P1 + R"(,"publisher":)" + P0 + R"(,"mediatype":"FTAlbumFoto","reactions":[],"comments":[]})";
  // An empty album, title and video_url stay empty strings; this photo is the only member of the
  // "" album.
  const std::string photo25 =
      R"({"photoid":"25","album":"","timestamp":"1590000200","title":"","location":"",)"
      R"("fotourl":"https:\/\/img.example\/f25.jpg","fotofilename":"100_Foto_25.jpg",)"
      R"("videofilename":"","videourl":"","user":)" +
      P1 + R"(,"publisher":)" + P0 + R"(,"mediatype":"FTAlbumFoto","reactions":[],"comments":[]})";
  // The posting's video is listed as a media item with photoid 0 in the "Timeline Videos" album,
  // its timestamp shifted the same way as posting 12's.
  const std::string postingVideo =
      R"({"photoid":"0","album":"Timeline Videos","timestamp":"1514775600","title":"",)"
      R"("location":"","fotourl":"","fotofilename":"","videofilename":"100_vid.mp4",)"
      R"("videourl":"https:\/\/vid.example\/v.mp4","user":)" +
      P1 + R"(,"publisher":)" + P0 +
      R"(,"mediatype":"FTTimelineVideo","reactions":[],"comments":[]})";
  // 2018 and earlier read nine hours back: 1514808000 is stored.
  const std::string posting12 =
      R"({"kvrpostingid":"12","networkpostingid":"","timestamp":"1514775600","location":"",)"
      R"("url":"","title":"","content":"Old","htmlContent":"","user":)" +
      P1 +
      R"(,"commentcount":"7","reactioncount":"3","pathScreenshot":)"
      R"("postings\\jane.doe_12_screenshot.jpg","reactions":[],"comments":[],)"
      R"("html_mediafiles":[],"mediafiles":[)" +
      postingVideo + "]}";
  // Posting 11 stores comments '5' and likes '' yet expects counts of 1 and 1, the numbers of its
  // comment and reaction rows; posting 12, which has no such rows, keeps its stored 7 and 3. In
  // htmlContent, the image with a local file points into ../data/media and is listed in
  // html_mediafiles. The background URL is rewritten to a name the case has no file for, and it is
  // not listed. The missing image's src becomes empty.
  const std::string posting11 =
      R"({"kvrpostingid":"11","networkpostingid":"net11","timestamp":"1588334400",)"
      R"("location":"Berlin","url":"https:\/\/fb.example\/p\/11","title":"Spring",)"
      R"("content":"Spring is here","htmlContent":"<div><img src=\"..\/data\/media\/)"
      R"(100_2134855229.jpg\"><p style=\"background-image: url(..\/data\/media\/)"
      R"(100_3617607976.jpg)\">Hi<\/p><img src=\"\"><\/div>","user":)" +
      P1 +
      R"(,"commentcount":"1","reactioncount":"1","pathScreenshot":)"
      R"("postings\\jane.doe_11_screenshot.jpg","reactions":[{"user":)" +
      P2 +
      R"(,"postingid":"11","id":1889600034,"reactiontype":"SNRTLove"}],)"
      R"("comments":[{"id":501,"commentid":"501","content":"Nice \"pic\"",)"
      R"("timestamp":"1588338000","postingid":"11","answerid":"0","user":)" +
      P2 +
      R"(,"writtenTimestamp":"May 1"}],"html_mediafiles":["100_2134855229.jpg"],)"
      R"("mediafiles":[)" +
      photo21 + "]}";
  // Only visit 1 is expected; its visitor '100' and location '300' resolve by profile_id to
  // profiles 1 and 3, and its coordinates come back as strings.
  const std::string visit =
      R"({"id":"1","visitorProfile":)" + P1 + R"(,"visitType":"SNVTVisit","locationProfile":)" +
      P3 +
      R"(,"latitude":"52.52","longitude":"13.405","address":"Alexanderplatz","origin":"",)"
      R"("timestamp":"1600000000"})";
  // Details keep their insertion order and the text form of their timestamps, the small value 300
  // included.
  const std::string details =
      R"([{"detail_type":"CurrentCity","main_content":"Berlin","sub_content":"",)"
      R"("time_stamp":"1600000000"},{"detail_type":"Hometown","main_content":"Hamburg",)"
      R"("sub_content":"Germany","time_stamp":"1600000001"},{"detail_type":"Work",)"
      R"("main_content":"ACME \"Inc\"","sub_content":"","time_stamp":"300"}])";
  // Profile 1 sent chat messages yet has an empty chat array, because messages are listed under
  // the group profile they belong to.
  const std::string jane = WithoutBrace(P1) + R"(,"chat":[],"postings":[)" + posting12 + "," +
                           posting11 + R"(],"media":{"Holiday":[)" + photo21 + R"(],"holiday":[)" +
                           photo22 + R"(],"":[)" + photo25 + R"(],"Timeline Videos":[)" +
                           postingVideo + R"(]},"locations":[)" + visit + R"(],"user_details":)" +
                           details + "}";
  // A profile with nothing attached still carries every field, as empty arrays and an empty media
  // object.
  const std::string eve =
      WithoutBrace(P2) + R"(,"chat":[],"postings":[],"media":{},"locations":[],"user_details":[]})";
  // The chat image of rule 2 wins over the sender's chat image; a video that the case lacks
  // keeps the local name the query gave it.
  const std::string m1 =
      R"({"id":"1","UniqueID":"9001","UniqueIDNetwork":"m1","text":"Hello \"group\"",)"
      R"("timestamp":"1600000000","videofile":"","videofileLocal":"",)"
      R"("imagefile":"https:\/\/img.example\/chat1.jpg","imagefileLocal":"300_1019878739.jpg",)"
      R"("mediafiles":["300_1019878739.jpg"],"chatType":"CTGroupchat","chat_parent_id":"-1",)"
      R"("chat_url":"https:\/\/fb.example\/chat","link_url":"",)"
      R"("image_url":"https:\/\/img.example\/chat1-full.jpg","video_url":"","Chatgroup":)" +
      P3 + R"(,"SenderUser":)" + P1 + "}";
  // Message 3 is a reply: its chat_parent_id is the network id of message 1.
  const std::string m3 =
      R"({"id":"3","UniqueID":"9003","UniqueIDNetwork":"m3","text":"clip",)"
      R"("timestamp":"1600000100","videofile":"https:\/\/vid.example\/c.mp4",)"
      R"("videofileLocal":"300_3508549660.mp4","imagefile":"","imagefileLocal":"",)"
      R"("mediafiles":["300_3508549660.mp4"],"chatType":"CTGroupchat","chat_parent_id":"m1",)"
      R"("chat_url":"","link_url":"https:\/\/link.example\/x","image_url":"",)"
      R"("video_url":"https:\/\/vid.example\/c-full.mp4","Chatgroup":)" +
      P3 + R"(,"SenderUser":)" + P2 + "}";
  // Message 4 has no value in its image column, so its local image is the sender's chatimage file
  // named by its network id m4.
  const std::string m4 =
      R"({"id":"4","UniqueID":"9004","UniqueIDNetwork":"m4","text":"pic",)"
      R"("timestamp":"1600000200","videofile":"","videofileLocal":"","imagefile":"",)"
      R"("imagefileLocal":"jane.doe_chatimage_m4.jpg","mediafiles":)"
      R"(["jane.doe_chatimage_m4.jpg"],"chatType":"CTGroupchat","chat_parent_id":"-1",)"
      R"("chat_url":"","link_url":"","image_url":"https:\/\/img.example\/m4.jpg",)"
      R"("video_url":"","Chatgroup":)" +
      P3 + R"(,"SenderUser":)" + P1 + "}";
  // The group's chat holds messages 1, 3 and 4 in id order; message 2 is absent.
  const std::string group = WithoutBrace(P3) + R"(,"chat":[)" + m1 + "," + m3 + "," + m4 +
                            R"(],"postings":[],"media":{},"locations":[],"user_details":[]})";
  return R"({"Info":{"projectname":"Case \"\u00C4\"","examiner":"Examiner","caseno":"AZ\/1",)"
         R"("exportdatetime":"<T>","network":"Facebook"},"Profiles":[)" +
         jane + "," + eve + "," + group +
         R"(],"Connections":[{"id1":"1","id2":"2","FriendshipType":["FTFriend","FTComment"]},)"
         R"({"id1":"2","id2":"3","FriendshipType":["FTFriend"]},)"
         R"({"id1":"1","id2":"3","FriendshipType":["FTReaction","FTUserentry"]}]})";
}

// Builds the expected graph.js for the source folder: a nodes array, an edges array and a closing
// settings line, with CR LF after each element. Flags stored as 1 appear as -1, and flags stored
// as 0 or NULL appear as 0. Every profile has edgeCount 2, since each sits in two of the three
// friendships. Label and title show "name | userid1", and the title also HTML-escapes < and >. An
// apostrophe in the name becomes a space. The image URL is the source folder as a file URL with
// the user id as the file name, any backslash in the id turned into a slash.
std::string ExpectedFacebookGraph(const std::string& source) {
  return "\xEF\xBB\xBF"
         R"(var nodes = [{"shsid": "100","edgeCount": 2,"id": 1,"label": "Jane Doe | jane.doe",)"
         R"("title": "User ID: jane.doe<br>User No: 100<br>Username: Jane Doe | jane.doe",)"
         R"("flag1": -1,"flag2": 0,"flag3": 0,"flag4": 0,"flag5": -1,"imageURL": ")" +
         PathToFileURL(source) +
         R"(/jane.doe.jpg","profileType": 0},)"
         "\r\n"
         R"({"shsid": "200","edgeCount": 2,"id": 2,)"
         R"("label": "Eve \"the\" O Hara \\ <script>alert(1)<\/script>\u0001)"
         R"(\uD83D\uDE00 | eve\"<x>\\","title": "User ID: eve\"&lt;x&gt;\\<br>)"
         R"(User No: 200<br>Username: Eve \"the\" O Hara \\ &lt;script&gt;alert(1))"
         R"(&lt;\/script&gt;\u0001\uD83D\uDE00 | eve\"&lt;x&gt;\\","flag1": 0,)"
         R"("flag2": 0,"flag3": 0,"flag4": 0,"flag5": 0,"imageURL": ")" +
         PathToFileURL(source) +
         R"(/eve\"<x>/.jpg","profileType": 1},)"
         "\r\n"
         R"({"shsid": "300","edgeCount": 2,"id": 3,"label": "Chat Group | group.chat",)"
         R"("title": "User ID: group.chat<br>User No: 300<br>)"
         R"(Username: Chat Group | group.chat","flag1": 0,"flag2": -1,"flag3": 0,)"
         R"("flag4": 0,"flag5": 0,"imageURL": ")" +
         PathToFileURL(source) +
         R"(/group.chat.jpg","profileType": 2}];)"
         "\r\n"
         R"(var edges = [{"from": 1,"to": 2,"title": "<br>comment<br>",)"
         R"("connectiontype":["Friendship","Comment"]},)"
         "\r\n"
         R"({"from": 2,"to": 3,"title": "<br>","connectiontype":["Friendship"]},)"
         "\r\n"
         R"({"from": 1,"to": 3,"title": "reaction / like<br>",)"
         R"("connectiontype":["Reaction","Manual"]}];)"
         "\r\n"
         "var CalculateCommunities = true; var maxStartEdges = 1;\r\n";
}

// Fixture shared by the package tests; tests that need another way of opening the database, or
// other options, call BuildExportPackage themselves.
class PackageBuilderTest : public ::testing::Test {
 protected:
  // Opens the source case database, upgrades it with DBUpdate, and builds with callbacks that
  // append to log and progress. The project name holds a quote and a non-ASCII letter, so the
  // escaping of Info is checked.
  void Build(const std::string& product, uint8_t networkCode) {
    TDatenbank database;
    database.init(source.DatabasePath());
    database.DBUpdate();
    TPackageOptions options;
    options.log = [this](const std::string& line) { log.push_back(line); };
    options.progress = [this](const TExportProgress& p) { progress.push_back(p); };
    const TCaseValues caseValues{"Case \"\u00c4\"", "Examiner", "AZ/1", product,
                                 static_cast<TNetworkCode>(networkCode)};
    BuildExportPackage(database, source.Folder(), exportFolder, destination, caseValues, options);
  }

  // Declared first because the members below are initialised from dir in declaration order; placed
  // lower, it would be used before it is constructed.
  TTempDir dir;
  // The case folder with its base database; each test fills it before calling Build.
  TCaseFolder source{dir.str("src")};
  std::string exportFolder = dir.str("pkg");
  std::string destination = dir.str("out.kvrmeridon");
  std::vector<std::string> log;
  // Every progress report, in order; the whole-case test looks at the reports whose total is 3.
  std::vector<TExportProgress> progress;
};

TEST_F(PackageBuilderTest, WholeCaseByteForByte) {
  // Building the archive needs the external archiver; without it, the test is skipped.
  KVR_SKIP_WITHOUT_SEVEN_ZIP();
  FillFacebookCase(source);
  // This test creates the export folder beforehand; the other tests leave that to the build.
  fs::create_directory(exportFolder);
  // before and after bracket the build, so the masked export time, in local Unix seconds, must lie
  // between them.
  const long long before = NowLocalUnix();
  Build("Facebook", 0);
  const long long after = NowLocalUnix();

  const auto files = ReadZipFiles(destination);
  long long exported = 0;
  const std::string exportJs =
      MaskNumberAfter(files.at("data/export.js"), R"("exportdatetime":")", &exported);
  EXPECT_EQ(exportJs, ExpectedFacebookExport());
  EXPECT_GE(exported, before);
  EXPECT_LE(exported, after);
  EXPECT_EQ(files.at("data/graph.js"), ExpectedFacebookGraph(source.Folder()));

  std::set<std::string> names;
  for (const auto& [name, bytes] : files) names.insert(name);
  // Besides the two scripts, the package holds profile 1's picture under its user id with a
  // lowercase .jpg, the one screenshot the case has, and every source file under media/; profiles
  // 2 and 3 have no picture file, so there are no further profilepic entries.
  std::set<std::string> expected = {"data/export.js", "data/graph.js", "profilepic/jane.doe.jpg",
                                    "postings/jane.doe_11_screenshot.jpg"};
  for (const auto& entry : fs::directory_iterator(source.Folder()))
    expected.insert("media/" + Utf8Of(entry.path().filename()));
  EXPECT_EQ(names, expected);
  EXPECT_EQ(files.at("profilepic/jane.doe.jpg"), "picture of jane");
  // The same picture also stays under its original name in media/.
  EXPECT_EQ(files.at("media/Jane.Doe.JPG"), "picture of jane");
  EXPECT_EQ(files.at("media/100_vid.mp4"), "posting video");
  // log.front() is evaluated only when the expectation fails, that is, only when log is not empty.
  EXPECT_TRUE(log.empty()) << log.front();

  ASSERT_FALSE(progress.empty());
  // Reports with total 3 count profiles, and the last of them must reach 3, one step per profile.
  int lastProfile = 0;
  for (const auto& p : progress)
    if (p.total == 3) lastProfile = p.current;
  EXPECT_EQ(lastProfile, 3);
}

// A case with no rows still yields Info with the network name from the case values, empty Profiles
// and Connections, and a graph script of empty arrays.
TEST_F(PackageBuilderTest, EmptyCaseHasInfoEmptyProfilesAndEmptyFolders) {
  KVR_SKIP_WITHOUT_SEVEN_ZIP();
  source.File("meta.txt", "T\u00efkTok\n");
  Build("T\u00efkTok", 7);
  const auto files = ReadZipFiles(destination);
  EXPECT_EQ(MaskNumberAfter(files.at("data/export.js"), R"("exportdatetime":")", nullptr),
            R"({"Info":{"projectname":"Case \"\u00C4\"","examiner":"Examiner","caseno":"AZ\/1",)"
            R"("exportdatetime":"<T>","network":"T\u00EFkTok"},"Profiles":[],"Connections":[]})");
  EXPECT_EQ(files.at("data/graph.js"),
            "\xEF\xBB\xBFvar nodes = [];\r\nvar edges = [];\r\n"
            "var CalculateCommunities = true; var maxStartEdges = 1;\r\n");
  // The working export folder stays on disk after the archive is written, with its profilepic
  // folder and an empty postings folder.
  EXPECT_TRUE(fs::is_directory(Utf8Path(exportFolder) / "profilepic"));
  EXPECT_TRUE(fs::is_empty(Utf8Path(exportFolder) / "postings"));
  EXPECT_EQ(files.count("media/database.sqlite"), 1u);
  EXPECT_EQ(files.at("media/meta.txt"), "T\u00efkTok\n");
}

// The graph script written from the database alone is the one the package carries, and its
// arrays are the ones BuildGraphArrays gives.
TEST_F(PackageBuilderTest, GraphScriptFromTheDatabaseIsThePackagesGraphScript) {
  // This test writes no archive, so it runs without the archiver.
  FillFacebookCase(source);
  TDatenbank database;
  database.init(source.DatabasePath());
  database.DBUpdate();
  const std::string path = dir.str("graph.js");
  WriteGraphScript(path, source.Folder(), database, 1);
  const std::string expected = ExpectedFacebookGraph(source.Folder());
  EXPECT_EQ(testing::ReadFile(path), expected);

  // The script is saved as lines: each carriage return between elements ends a line (CR LF).
  const auto asLines = [](std::string text) {
    // Inserts LF after each CR; the search resumes two past the CR so it skips the LF just
    // inserted. For example, "x\ry" becomes "x\r\ny", and the next search starts past the LF and
    // finds nothing.
    for (size_t at = text.find('\r'); at != std::string::npos; at = text.find('\r', at + 2))
      text.insert(at + 1, "\n");
    return text;
  };
  // BuildGraphArrays gives the node and edge arrays with a bare CR between elements, which asLines
  // turns into the script's CR LF.
  const TGraphArrays arrays = BuildGraphArrays(source.Folder(), database);
  EXPECT_EQ("\xEF\xBB\xBFvar nodes = " + asLines(arrays.nodes) +
                ";\r\nvar edges = " + asLines(arrays.edges) +
                ";\r\nvar CalculateCommunities = true; var maxStartEdges = 1;\r\n",
            expected);
}

// Two user ids that differ only in case share one picture file: the first profile's name is used,
// and the second gets no entry.
TEST_F(PackageBuilderTest, ProfilesSharingAPictureNameGetTheFirstPicture) {
  KVR_SKIP_WITHOUT_SEVEN_ZIP();
  source.Sql(R"sql(
    INSERT INTO RZ_Profiles (id, profile_id, profile_id_name, name, url, profile_type)
      VALUES (1, '1', 'Twin', 'First', '', 0), (2, '2', 'twin', 'Second', '', 0);
  )sql");
  source.File("Twin.jpg", "first twin");
  Build("Facebook", 0);
  const auto files = ReadZipFiles(destination);
  EXPECT_EQ(files.at("profilepic/Twin.jpg"), "first twin");
  EXPECT_EQ(files.count("profilepic/twin.jpg"), 0u);  // one file to a case-blind file system
}

TEST_F(PackageBuilderTest, ErrorWhileReadingPostingsArchivesTheCaseBesideTheDestination) {
  KVR_SKIP_WITHOUT_SEVEN_ZIP();
  // Postings lack their author column, so reading a profile's postings fails.
  source.Sql(R"sql(
    DROP TABLE RZ_Postings;
    CREATE TABLE RZ_Postings (id INTEGER PRIMARY KEY, unique_postingid INTEGER,
      profile_id1 TEXT, profile_id2 TEXT, timestamp INTEGER, sourcecode TEXT);
    CREATE INDEX Index_posting_ProfileDBID ON RZ_Postings (profile_id2);
    INSERT INTO RZ_Profiles (id, profile_id, profile_id_name, name, url, profile_type)
      VALUES (1, '1', 'one', 'One', '', 0);
  )sql");
  source.File("one.jpg", "picture");
  source.File("meta.txt", "Facebook");
  // A destination that already exists must come through the failure unchanged.
  testing::WriteFile(destination, "previous package");
  EXPECT_THROW(Build("Facebook", 0), EKVRError);

  EXPECT_EQ(testing::ReadFile(destination), "previous package");
  // The incomplete archive sits beside the destination, under the name IncompletePackagePath
  // gives.
  const std::string incomplete = dir.str("out.incomplete.kvrmeridon");
  const auto files = ReadZipFiles(incomplete);
  EXPECT_EQ(files.count("data/export.js"), 0u);
  EXPECT_EQ(files.count("data/graph.js"), 0u);
  EXPECT_EQ(files.at("media/one.jpg"), "picture");
  EXPECT_EQ(files.at("media/meta.txt"), "Facebook");
  EXPECT_EQ(files.count("media/database.sqlite"), 1u);
  EXPECT_EQ(files.at("profilepic/one.jpg"), "picture");
  EXPECT_TRUE(fs::is_empty(Utf8Path(exportFolder) / "data"));  // no unfinished files
  // Two log lines: first the notice that the export is incomplete, then where the partial archive
  // went and that the destination was not changed.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[0].find("The export is incomplete"), std::string::npos) << log[0];
  EXPECT_EQ(log[1], "What was written before the error is in \"" + incomplete +
                        "\"; the destination file was not changed.");
}

// IncompletePackagePath inserts ".incomplete" before the last extension as std::filesystem splits
// the name; a name with no extension, such as "case" or a bare ".kvrmeridon", gets it appended
// instead.
TEST(IncompletePackagePath, MarksTheNameBeforeItsExtension) {
  struct Case {
    std::string destination, incomplete;
  };
  const Case cases[] = {{"/out/case.kvrmeridon", "/out/case.incomplete.kvrmeridon"},
                        {"case.kvrmeridon", "case.incomplete.kvrmeridon"},
                        {"/out/a.b.zip", "/out/a.b.incomplete.zip"},
                        {"/out/case", "/out/case.incomplete"},
                        {"/out/.kvrmeridon", "/out/.kvrmeridon.incomplete"}};
  for (const Case& c : cases) EXPECT_EQ(IncompletePackagePath(c.destination), c.incomplete);
}

// A damaged row in RZ_Profiles must surface as EDatabaseError with SQLite's "malformed" text,
// while the partial package is still archived under the incomplete name and the destination is
// never created.
TEST_F(PackageBuilderTest, ADamagedPageMetWhileReadingIsAnErrorAndThePackageIsStillArchived) {
  KVR_SKIP_WITHOUT_SEVEN_ZIP();
  source.Sql(R"sql(
    INSERT INTO RZ_Profiles (id, profile_id, profile_id_name, name, url, profile_type)
      VALUES (1, '1', 'one', 'One', '', 0);
  )sql");
  source.File("meta.txt", "Facebook");
  testing::DamageFirstRow(source.DatabasePath(), "RZ_Profiles");
  TDatenbank database;
  // OpenExisting replaces the init and DBUpdate pair that Build uses, and the expected error must
  // then come from BuildExportPackage.
  database.OpenExisting(source.DatabasePath());
  TPackageOptions options;
  options.log = [this](const std::string& line) { log.push_back(line); };
  try {
    BuildExportPackage(database, source.Folder(), exportFolder, destination,
                       {"", "", "", "Facebook", TNetworkCode::Facebook}, options);
    // Reached only if the build returns normally.
    ADD_FAILURE() << "the damaged database was read without an error";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("malformed"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(destination));
  const auto files = ReadZipFiles(dir.str("out.incomplete.kvrmeridon"));
  EXPECT_EQ(files.count("data/export.js"), 0u);
  EXPECT_EQ(files.at("media/meta.txt"), "Facebook");
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.front().find("The export is incomplete"), std::string::npos) << log.front();
}

// A path to an archiver executable that does not exist raises EArchiverError and leaves no
// destination file, so this test needs no real archiver.
TEST_F(PackageBuilderTest, ArchiverFailureIsAnError) {
  TDatenbank database;
  database.init(source.DatabasePath());
  database.DBUpdate();
  TPackageOptions options;
  options.archiverPath = dir.str("no-such-7za");
  EXPECT_THROW(BuildExportPackage(database, source.Folder(), exportFolder, destination,
                                  {"", "", "", "Facebook", TNetworkCode::Facebook}, options),
               EArchiverError);
  EXPECT_FALSE(fs::exists(destination));
}

}  // namespace
}  // namespace kvr
