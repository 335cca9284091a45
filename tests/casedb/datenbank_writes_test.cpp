/*
 * Checks, mostly through direct SQL on the tables, what each write method of the database class
 * stores. The writes covered are profile columns and marks, connections and their kind rows,
 * postings, photos, comments, reactions, chat messages, visits and profile details. The Boolean
 * content writes store their author profile first, then return false for a new item and true when
 * it already existed. Texts with quotes and non-ASCII letters are compared byte for byte, so
 * nothing may be escaped twice or lost. The last part checks which writes end quietly and which
 * raise when an insert into their table fails.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <string>

#include "casedb/datenbank.h"
#include "common/errors.h"
#include "upgraded_case.h"

namespace kvr {
namespace {

using ProfileWrites = UpgradedCaseTest;
using ConnectionWrites = UpgradedCaseTest;
using ContentWrites = UpgradedCaseTest;
using WriteFailures = UpgradedCaseTest;

// ---- Profiles ------------------------------------------------------------------------------

TEST_F(ProfileWrites, AddSNProfileStoresEveryTextUnchangedAndLimitsTheType) {
  TSNUserData u = Profile("o'brien.1", "1000'7", "Zoë \"Zo\" O'Brien 🌸");
  u.UserURL = "https://www.facebook.com/o'brien.1";
  u.ProfileType = 7;
  u.Note = "Alias 'Z'";
  u.ProfileDetails = "Lebt in Köln; sagt \"Servus\"";
  u.phone = "+49 '1";
  u.Accesshash = "ab'cd";
  // The second argument marks the profile as still having to load its friends, so
  // friends_have_to_load is stored as 1.
  db.AddSNProfile(u, true);

  auto row = db.GetTable(
      "SELECT profile_id, profile_id_name, name, url, friends_loaded, friends_have_to_load, "
      "profile_type, profile_notes, profile_details, flag1 + flag2 + flag3 + flag4 + flag5, "
      "phone, telegram_hash FROM RZ_Profiles");
  ASSERT_EQ(row->RowCount(), 1);
  // Type 7 is outside the accepted range and is stored as 0; friends_loaded and the sum of the
  // five flags are 0 on a new profile.
  const char* expected[] = {"1000'7",
                            "o'brien.1",
                            "Zoë \"Zo\" O'Brien 🌸",
                            "https://www.facebook.com/o'brien.1",
                            "0",
                            "1",
                            "0",
                            "Alias 'Z'",
                            "Lebt in Köln; sagt \"Servus\"",
                            "0",
                            "+49 '1",
                            "ab'cd"};
  for (int col = 0; col < 12; ++col) EXPECT_EQ(row->FieldAsString(col), expected[col]) << col;
}

TEST_F(ProfileWrites, ProfileWithoutAddressIsStoredWithTheEmptyAddress) {
  db.AddSNProfile(Profile("anna", "100"), false);
  // Without the second flag friends_have_to_load is 0, and a missing URL is stored as the empty
  // string, not NULL.
  EXPECT_EQ(Int("SELECT count(*) FROM RZ_Profiles WHERE url = '' AND friends_have_to_load = 0"), 1);
}

TEST_F(ProfileWrites, UpdateSNProfileRewritesHandleNameAndAddressOnly) {
  TSNUserData u = Profile("anna", "100");
  u.Note = "kept";
  db.AddSNProfile(u, false);
  TSNUserData changed = Profile("anna'neu", "100", "Anna \"Neu\"");
  changed.UserURL = "https://x.example/anna'neu";
  changed.Note = "ignored";
  // The note in changed is not written, so the stored note stays kept.
  db.UpdateSNProfile(changed);
  EXPECT_EQ(Text("SELECT profile_id_name || '|' || name || '|' || url || '|' || profile_notes "
                 "FROM RZ_Profiles"),
            "anna'neu|Anna \"Neu\"|https://x.example/anna'neu|kept");
}

TEST_F(ProfileWrites, MarksChangeTheNamedProfileOnly) {
  db.AddSNProfile(Profile("anna", "10'0"), false);
  db.AddSNProfile(Profile("bert", "200"), false);
  db.SetProfileFriendloaded("10'0");
  db.SetProfileFriendHaveToLoad("10'0");
  db.SetProfileNotes("10'0", "Notiz 'eins'");
  db.SetProfileDetails("10'0", "Details \"zwei\"");
  db.SetProfileFlag("10'0", 3, true);
  db.SetProfileFlag("10'0", 5, true);
  // Clearing flag 5 again leaves only flag 3 set, hence 00100.
  db.SetProfileFlag("10'0", 5, false);
  EXPECT_EQ(Text("SELECT friends_loaded || friends_have_to_load || '|' || profile_notes || '|' || "
                 "profile_details || '|' || flag1 || flag2 || flag3 || flag4 || flag5 FROM "
                 "RZ_Profiles WHERE profile_id = ?",
                 {std::string("10'0")}),
            "11|Notiz 'eins'|Details \"zwei\"|00100");
  // Profile 200 keeps its defaults: friends_loaded 0, flag3 0 and empty notes, so the
  // concatenation is 00.
  EXPECT_EQ(Text("SELECT friends_loaded || flag3 || profile_notes FROM RZ_Profiles WHERE "
                 "profile_id = '200'"),
            "00");
}

TEST_F(ProfileWrites, FlagNumberOutsideOneToFiveFails) {
  db.AddSNProfile(Profile("anna", "100"), false);
  // Flags are numbered 1 to 5; both neighbours of that range raise EDatabaseError.
  EXPECT_THROW(db.SetProfileFlag("100", 6, true), EDatabaseError);
  EXPECT_THROW(db.SetProfileFlag("100", 0, true), EDatabaseError);
}

TEST_F(ProfileWrites, DeleteUserRemovesTheProfileAndItsRows) {
  TSNPostingData posting;
  posting.PostingID = 1;
  posting.Userdata = Profile("anna", "100");
  // AddPosting also stores the author profile, so anna and bert exist without AddSNProfile.
  db.AddPosting(posting);
  posting.PostingID = 2;
  posting.Userdata = Profile("bert", "200");
  db.AddPosting(posting);
  TSNFotoData foto;
  foto.PhotoID = 5;
  foto.Userdata = Profile("anna", "100");
  db.AddFoto(foto);
  db.AddSNFriendship("100", "200", TFriendshipType::FTFollower, "");
  db.AddUserdetailsMore({"CurrentCity", "Köln", "", 0}, Profile("anna", "100"));
  TSNUserData member = Profile("anna", "100");
  // AddSubnet takes the member's database id, so it is read back here first.
  member.DBID = db.GetProfileID("100");
  db.AddSubnet("Umfeld", {member});

  // Deleting account 100 removes its posting, photo, connection, detail and subnet row, while
  // bert's posting and profile stay.
  db.DeleteUser("100");
  EXPECT_EQ(Text("SELECT group_concat(profile_id) FROM RZ_Profiles"), "200");
  EXPECT_EQ(Text("SELECT group_concat(unique_postingid) FROM RZ_Postings"), "2");
  EXPECT_EQ(Rows("RZ_Fotos") + Rows("RZ_Friendship") + Rows("RZ_Profiledetails") +
                Rows("RZ_Subnetcontent"),
            0);
  EXPECT_EQ(Rows("RZ_FriendshipTypes"), 1);  // kind rows are left alone
}

TEST_F(ProfileWrites, DeleteUserOfAnUnknownAccountChangesNothing) {
  db.AddSNProfile(Profile("anna", "100"), false);
  // A connection of the profile with itself shows that deleting an unknown account removes no
  // connection.
  db.AddSNFriendship("100", "100", TFriendshipType::FTFriend, "");
  db.DeleteUser("999");
  EXPECT_EQ(Text("SELECT group_concat(profile_id) FROM RZ_Profiles"), "100");
  EXPECT_EQ(Rows("RZ_Friendship"), 1);
}

// ---- Connections ---------------------------------------------------------------------------

class ConnectionKinds : public UpgradedCaseTest {
 protected:
  void SetUp() override {
    UpgradedCaseTest::SetUp();
    for (const char* account : {"1", "2", "3"}) db.AddSNProfile(Profile(account, account), false);
  }
  // Kind codes of the connections of profiles 1 and 2, in code order.
  std::string Kinds() {
    // Only kind rows whose connection still exists are counted, so kind rows of connections
    // deleted in an earlier pass do not show; ifnull turns no rows into the empty string.
    return Text(
        "SELECT ifnull(group_concat(Friendship_type), '') FROM (SELECT Friendship_type FROM "
        "RZ_FriendshipTypes WHERE Friendship_id IN (SELECT id FROM RZ_Friendship) ORDER BY 1)");
  }
};

TEST_F(ConnectionKinds, EachKindIsStoredUnderItsCode) {
  struct Case {
    TFriendshipType kind;
    const char* codes;
  };
  // Quote shares code 3 with comment, and a page like writes no kind row at all, hence the empty
  // string.
  const Case cases[] = {{TFriendshipType::FTFriend, "0"},    {TFriendshipType::FTFollower, "1"},
                        {TFriendshipType::FTReaction, "2"},  {TFriendshipType::FTComment, "3"},
                        {TFriendshipType::FTUserentry, "4"}, {TFriendshipType::FTQuote, "3"},
                        {TFriendshipType::FTPagelikes, ""}};
  for (const Case& c : cases) {
    // Each pass starts with no connection, so exactly one connection and its kinds are checked.
    db.ExecSQL("DELETE FROM RZ_Friendship");
    db.AddSNFriendship("1", "2", c.kind, "Liste 'A'");
    EXPECT_EQ(Kinds(), c.codes) << static_cast<int>(c.kind);
    EXPECT_EQ(Rows("RZ_Friendship"), 1);
  }
  EXPECT_EQ(Text("SELECT source FROM RZ_Friendship"), "Liste 'A'");
}

TEST_F(ConnectionKinds, AddSNFriendshipStoresThePairWithTimeOfStoringAndNoReaction) {
  // first_seen holds the local time of storing in Unix seconds, so it must fall between the two
  // readings.
  const int64_t before = NowLocalUnix();
  db.AddSNFriendship("2", "1", TFriendshipType::FTFriend, "");
  const int64_t after = NowLocalUnix();
  // The first account goes into profile1_id, so the pair keeps the order given, and the reaction
  // counter starts at 0.
  EXPECT_EQ(Text("SELECT profile1_id || '-' || profile2_id || '-' || reaction FROM RZ_Friendship"),
            "2-1-0");
  const int64_t firstSeen = Int("SELECT first_seen FROM RZ_Friendship");
  EXPECT_GE(firstSeen, before);
  EXPECT_LE(firstSeen, after);
  db.AddSNFriendship("2", "1", TFriendshipType::FTFriend, "");  // no test for an existing pair
  EXPECT_EQ(Rows("RZ_Friendship"), 2);
}

TEST_F(ConnectionKinds, ExistsAddsAMissingKindOnceInEitherOrder) {
  db.AddSNFriendship("1", "2", TFriendshipType::FTFriend, "");
  // The pair is found in reversed order, and because the last argument is true the missing
  // follower kind is added.
  EXPECT_TRUE(db.SNFriendshipExists("2", "1", TFriendshipType::FTFollower, true));
  EXPECT_EQ(Kinds(), "0,1");
  EXPECT_TRUE(db.SNFriendshipExists("1", "2", TFriendshipType::FTFollower, true));
  // With false a missing kind is not added, yet the call still returns true because the pair
  // exists.
  EXPECT_TRUE(db.SNFriendshipExists("1", "2", TFriendshipType::FTReaction, false));
  EXPECT_EQ(Kinds(), "0,1");
  // There is no connection between 1 and 3, so the call returns false and writes no kind row,
  // which leaves two.
  EXPECT_FALSE(db.SNFriendshipExists("1", "3", TFriendshipType::FTFollower, true));
  EXPECT_EQ(Rows("RZ_FriendshipTypes"), 2);
}

TEST_F(ConnectionKinds, RemovingTheLastKindRemovesTheConnection) {
  db.AddSNFriendship("1", "2", TFriendshipType::FTFriend, "");
  db.SNFriendshipExists("1", "2", TFriendshipType::FTComment, true);
  // Removal finds the pair in either order and deletes only the friend kind.
  db.RemoveSNFriendship("2", "1", TFriendshipType::FTFriend);
  EXPECT_EQ(Kinds(), "3");
  EXPECT_EQ(Rows("RZ_Friendship"), 1);
  db.RemoveSNFriendship("1", "2", TFriendshipType::FTQuote);  // shares the comment code
  // With its last kind gone, the connection row is deleted too.
  EXPECT_EQ(Rows("RZ_Friendship"), 0);
  EXPECT_EQ(Rows("RZ_FriendshipTypes"), 0);
}

TEST_F(ConnectionKinds, RemovingPagelikesDeletesOnlyAConnectionWithoutKinds) {
  db.AddSNFriendship("1", "2", TFriendshipType::FTFollower, "");
  db.AddSNFriendship("1", "3", TFriendshipType::FTPagelikes, "");  // no kind row: a friend
  // The page like removal skips 1-2 because it still has the follower kind, and deletes 1-3, which
  // has none.
  db.RemoveSNFriendship("1", "2", TFriendshipType::FTPagelikes);
  db.RemoveSNFriendship("1", "3", TFriendshipType::FTPagelikes);
  EXPECT_EQ(Text("SELECT group_concat(profile2_id) FROM RZ_Friendship"), "2");
  EXPECT_EQ(Kinds(), "1");
}

TEST_F(ConnectionKinds, ReactionCounterCountsUpAndClearsForEveryConnectionOfTheProfile) {
  db.AddSNFriendship("1", "2", TFriendshipType::FTFriend, "");
  db.AddSNFriendship("3", "1", TFriendshipType::FTFriend, "");
  db.AddSNFriendship("2", "3", TFriendshipType::FTFriend, "");
  // The pair is found in either order: 1-2 is counted twice, 3-1 and 2-3 once each, so in row
  // order 2,1,1.
  db.IncReactionFriendship("2", "1");
  db.IncReactionFriendship("1", "2");
  db.IncReactionFriendship("1", "3");
  db.IncReactionFriendship("2", "3");
  EXPECT_EQ(Text("SELECT group_concat(reaction) FROM RZ_Friendship"), "2,1,1");
  // Clearing profile 1 zeroes every connection it is in on either side, here 1-2 and 3-1, and
  // leaves 2-3 at 1.
  db.ClearReactionFriendship("1");
  EXPECT_EQ(Text("SELECT group_concat(reaction) FROM RZ_Friendship"), "0,0,1");
}

// ---- Content -------------------------------------------------------------------------------

TEST_F(ContentWrites, AddPostingStoresEveryColumn) {
  TSNPostingData p = Posting(77, Profile("anna", "100"));
  p.QuotedUser = Profile("bert", "200", "Bert");
  p.PostingURL = "https://fb.example/anna/posts/1?a=1&b='2'";
  p.Location = "Köln";
  p.Title = "Titel \"eins\"";
  p.ImageFiles = {"a.jpg", "b'c.jpg"};
  p.Sourcecode = "<p>ÜBER Köln</p>\r\n<b>HALLO</b> &quot;x&quot; &amp;";
  p.Text = "It's \"text\" 😀";
  p.Stylesheet = "p{font-family:'Segoe UI'}";
  p.StyleID = 4;
  p.PostingID_Network = "1015'0";
  p.Video = {"https://v.example/1.mp4", "100_9.mp4"};
  p.CommentCount = 7;
  p.ReactionCount = 12;
  p.tags = {"wichtig", "Beweis \"A\""};
  // False means the posting was new.
  EXPECT_FALSE(db.AddPosting(p));

  auto row = db.GetTable(
      "SELECT unique_postingid, RZ_Profiles_ID, profile_id1, profile_id2, timestamp, posting_url, "
      "location, title, image_filename, quoted_RZ_Profiles_ID, quited_profile_id1, "
      "quoted_profile_id2, sourcecode, content, css, style_id, unique_postingid_network, "
      "video_url, video_filename, comments, likes, tags, quoted_content FROM RZ_Postings");
  ASSERT_EQ(row->RowCount(), 1);
  // Anna is stored first and gets database id 1, bert 2; the image files are joined with |, and
  // the tags become a JSON array with escaped quotes.
  const char* expected[] = {"77",
                            "1",
                            "anna",
                            "100",
                            "1556712000",
                            "https://fb.example/anna/posts/1?a=1&b='2'",
                            "Köln",
                            "Titel \"eins\"",
                            "a.jpg|b'c.jpg",
                            "2",
                            "bert",
                            "200",
                            "<p>ÜBER Köln</p>\r\n<b>HALLO</b> &quot;x&quot; &amp;",
                            "It's \"text\" 😀",
                            "p{font-family:'Segoe UI'}",
                            "4",
                            "1015'0",
                            "https://v.example/1.mp4",
                            "100_9.mp4",
                            "7",
                            "12",
                            R"(["wichtig","Beweis \"A\""])",
                            "Über kölnhallo x &amp;"};
  // The last column is derived from the source code: the tags and the line break are dropped with
  // no space, &quot; is removed while &amp; stays, and only ASCII letters are lowered, so ÜBER
  // becomes Über.
  for (int col = 0; col < 23; ++col) EXPECT_EQ(row->FieldAsString(col), expected[col]) << col;
}

TEST_F(ContentWrites, SamePostingTwiceIsStoredOnceWithOneAuthor) {
  const TSNPostingData p = Posting(77, Profile("anna", "100"));
  EXPECT_FALSE(db.AddPosting(p));
  // The second call finds the posting and returns true without adding a row or a second profile.
  EXPECT_TRUE(db.AddPosting(p));
  EXPECT_EQ(Rows("RZ_Postings"), 1);
  EXPECT_EQ(Rows("RZ_Profiles"), 1);
}

TEST_F(ContentWrites, PostingWithoutAuthorHandleWritesNothing) {
  // An empty handle stops the write before the author profile is stored.
  EXPECT_FALSE(db.AddPosting(Posting(77, Profile("", "100"))));
  EXPECT_EQ(Rows("RZ_Postings") + Rows("RZ_Profiles"), 0);
}

TEST_F(ContentWrites, InvalidQuotedProfileIsNotStored) {
  TSNPostingData p = Posting(77, Profile("anna", "100"));
  // Account 0 counts as no profile: it is not stored, and the posting refers to it with id 0 and
  // account 0.
  p.QuotedUser = Profile("bert", "0", "Bert");
  db.AddPosting(p);
  EXPECT_EQ(Rows("RZ_Profiles"), 1);
  EXPECT_EQ(Text("SELECT quoted_RZ_Profiles_ID || '|' || quoted_profile_id2 FROM RZ_Postings"),
            "0|0");
}

TEST_F(ContentWrites, StylesAreStoredEachTimeUnderNewIds) {
  // Identical CSS is not looked up: every call inserts a row and returns its new id.
  EXPECT_EQ(db.AddPostingStyle("p{color:'red'}"), 1);
  EXPECT_EQ(db.AddPostingStyle("p{color:'red'}"), 2);
  EXPECT_EQ(Text("SELECT group_concat(css, '/') FROM RZ_Styles"), "p{color:'red'}/p{color:'red'}");
}

TEST_F(ContentWrites, PostingReactionsJsonChangesNothingAndReportsNothing) {
  db.AddPosting(Posting(77, Profile("anna", "100")));
  // Joins every column of the row into one string, so the whole row can be compared before and
  // after.
  auto everything = [&] {
    auto row = db.GetTable("SELECT * FROM RZ_Postings");
    std::string text;
    for (int col = 0; col < row->ColumnCount(); ++col) text += row->FieldAsString(col) + "|";
    return text;
  };
  const std::string before = everything();
  // The call takes a JSON reaction list but leaves the stored posting as it was.
  EXPECT_NO_THROW(db.AddPostingReactions(77, R"([{"type":"like"}])"));
  EXPECT_EQ(everything(), before);
}

TEST_F(ContentWrites, TagUpdatesReplaceTheTagsOfPostingAndPhoto) {
  TSNPostingData p = Posting(77, Profile("anna", "100"));
  db.AddPosting(p);
  TSNFotoData f;
  f.PhotoID = 77;
  f.Userdata = p.Userdata;
  db.AddFoto(f);
  p.tags = {"neu'"};
  f.tags = {"a", "b"};
  // Tags are replaced as a whole and stored as JSON arrays; the posting and the photo share number
  // 77 without clashing.
  db.UpdatePostingTags(p);
  db.UpdateFotoTags(f);
  EXPECT_EQ(Text("SELECT tags FROM RZ_Postings"), R"(["neu'"])");
  EXPECT_EQ(Text("SELECT tags FROM RZ_Fotos"), R"(["a","b"])");
}

TEST_F(ContentWrites, AddFotoStoresEveryColumnAndReferencesThePublisher) {
  // Carl is stored first with id 1, so anna becomes 2 and the publisher column holds carl's id.
  db.AddSNProfile(Profile("carl", "300"), false);
  TSNFotoData f;
  // A number above the signed 32-bit range must be stored unchanged.
  f.PhotoID = 4000000000u;
  f.Userdata = Profile("anna", "100");
  f.Publisher = Profile("carl", "300");
  f.Timestamp = EncodeDateTime(2019, 5, 1, 12, 0, 0);
  f.FotoURL = "https://fb.example/photo.php?fbid=1&set='a'";
  f.Location = "Wien";
  f.title = "Foto \"1\"";
  f.Filename = "100_Foto_4000000000.jpg";
  f.Album = "Urlaub Ägypten";
  f.TimestampOK = false;
  f.tags = {"x"};
  f.VideoData = {"https://v.example/2.mp4", "100_2.mp4"};
  f.sourcecode = "<div>BILD von <b>Anna</b></div>";
  // The first store returns false and the repeat returns true, still as one row.
  EXPECT_FALSE(db.AddFoto(f));
  EXPECT_TRUE(db.AddFoto(f));
  // TimestampOK false is stored as timestamp_error 1, and the source code is reduced to lowered
  // text without tags, bild von anna.
  EXPECT_EQ(Text("SELECT unique_fotoid || '|' || RZ_Profiles_ID || '|' || profile_id1 || '|' || "
                 "profile_id2 || '|' || timestamp || '|' || foto_url || '|' || location || '|' || "
                 "title || '|' || filename || '|' || album || '|' || profile_dbid_publisher || "
                 "'|' || timestamp_error || '|' || tags || '|' || video_url || '|' || "
                 "video_filename || '|' || sourcecode FROM RZ_Fotos"),
            "4000000000|2|anna|100|1556712000|https://fb.example/photo.php?fbid=1&set='a'|Wien|"
            "Foto \"1\"|100_Foto_4000000000.jpg|Urlaub Ägypten|1|1|[\"x\"]|"
            "https://v.example/2.mp4|100_2.mp4|bild von anna");
  f.PhotoID = 5;
  f.Publisher = Profile("dora", "400");  // not stored: referenced as 0, not added
  db.AddFoto(f);
  EXPECT_EQ(Int("SELECT profile_dbid_publisher FROM RZ_Fotos WHERE unique_fotoid = 5"), 0);
  // Still only carl and anna.
  EXPECT_EQ(Rows("RZ_Profiles"), 2);
}

TEST_F(ContentWrites, CommentNumbersAreStoredOnce) {
  TSNCommentData c;
  c.user = Profile("anna", "100");
  c.PostingID = 77;
  c.CommentID = 9;
  c.AnswerID = 8;
  c.Content = "Stimmt's? \"Ja\"";
  c.writtenTimestamp = "1. Mai 2019 um 12:00";
  c.Timestamp = EncodeDateTime(2019, 5, 1, 12, 0, 0);
  db.AddComment(c);
  // The repeat has the same posting and comment numbers and is ignored, so the first content
  // stays.
  c.Content = "second";
  db.AddComment(c);
  // profile_id holds anna's database id 1, and the written date text is kept as given.
  EXPECT_EQ(Text("SELECT posting_id || '|' || answer_id || '|' || timestamp || '|' || profile_id "
                 "|| '|' || content || '|' || comment_id || '|' || written_datetime FROM "
                 "RZ_Comments"),
            "77|8|1556712000|1|Stimmt's? \"Ja\"|9|1. Mai 2019 um 12:00");
}

TEST_F(ContentWrites, ReactionsAreKeptOncePerProfileItemAndRootType) {
  TSNReactionData r;
  r.user = Profile("anna", "100");
  r.PostingID = 77;
  r.ReactionType = TSNReactionType::SNRTLike;
  r.RootType = TSNReactionRootType::SNRRTFoto;  // the argument decides, not the record
  db.AddReaction(r, TSNReactionRootType::SNRRTPosting);
  r.ReactionType = TSNReactionType::SNRTAngry;
  // Same profile, item and root type as before: the angry reaction is dropped and the like, code
  // 0, stays.
  db.AddReaction(r, TSNReactionRootType::SNRRTPosting);
  // Root type photo, code 1, makes it a new key, so it is stored.
  db.AddReaction(r, TSNReactionRootType::SNRRTFoto);
  r.user = Profile("bert", "200");
  // Another profile is also a new key; bert becomes profile 2.
  db.AddReaction(r, TSNReactionRootType::SNRRTPosting);
  EXPECT_EQ(Text("SELECT group_concat(profile_id || ':' || posting_id || ':' || reaction_type || "
                 "':' || rootType, ' ') FROM RZ_Reactions"),
            "1:77:0:0 1:77:5:1 2:77:5:0");
}

TEST_F(ContentWrites, ReactionWithoutAccountStoresNothing) {
  TSNReactionData r;
  // With no account number, neither the reaction nor its profile is written.
  r.user = Profile("anna", "");
  db.AddReaction(r, TSNReactionRootType::SNRRTPosting);
  EXPECT_EQ(Rows("RZ_Reactions") + Rows("RZ_Profiles"), 0);
}

TEST_F(ContentWrites, ChatmessageStoredAgainOnlyGetsItsParentReplaced) {
  // The group profile is stored first and gets id 1, so the sender gets 2.
  db.AddSNProfile(Profile("group.1", "900", "Gruppe"), false);
  TSNChatmessage m = Message(Profile("anna", "100"), Profile("group.1", "900"));
  EXPECT_FALSE(db.AddChatmessage(m));
  EXPECT_EQ(Text("SELECT chat_unique_id || '|' || group_profile_dbid || '|' || sender_dbid || '|' "
                 "|| chat_type || '|' || chat_parent_id || '|' || chat_unique_network_id || '|' "
                 "|| message || '|' || image || '|' || chat_url || '|' || link_url || '|' || "
                 "image_url || '|' || video_url || '|' || video || '|' || date FROM "
                 "RZ_Chatmessage"),
            "5000000000000000001|1|2|CTGroupchat|-1|mid.1|Bring's mit \"heute\"|bild'1.jpg|"
            "https://fb.example/messages/t/1|https://l.example/'x'|https://i.example/1.jpg|"
            "https://i.example/1.mp4|v.mp4|1556712000");
  m.text = "changed";
  m.chat_parent_id = "mid.0'";
  // Storing the same message again returns true and only replaces the parent id; the changed text
  // is not written.
  EXPECT_TRUE(db.AddChatmessage(m));
  EXPECT_EQ(Text("SELECT message || '|' || chat_parent_id FROM RZ_Chatmessage"),
            "Bring's mit \"heute\"|mid.0'");
  EXPECT_EQ(Rows("RZ_Chatmessage"), 1);
}

TEST_F(ContentWrites, ChatGroupIsReferencedByHandleAndNotStored) {
  // An unknown group is looked up by handle, referenced as 0 and not added; only the sender is
  // stored.
  EXPECT_FALSE(db.AddChatmessage(Message(Profile("anna", "100"), Profile("group.x", "901"))));
  EXPECT_EQ(Int("SELECT group_profile_dbid FROM RZ_Chatmessage"), 0);
  EXPECT_EQ(Rows("RZ_Profiles"), 1);
  // Without a sender account the message is not written and the call returns false.
  EXPECT_FALSE(db.AddChatmessage(Message(Profile("anna", ""), Profile("group.x", "901"))));
  EXPECT_EQ(Rows("RZ_Chatmessage"), 1);
}

TEST_F(ContentWrites, VisitCoordinatesAreStoredAsExactRealNumbers) {
  TSNVisitData w = Visit(TSNVisitType::SNVTVisit);
  w.locationProfile = Profile("platz", "200", "Platz");
  // The current numeric locale is saved so it can be restored afterwards.
  const std::string localeBefore = std::setlocale(LC_NUMERIC, nullptr);
  // A decimal comma in the process locale must not matter.
  const bool haveComma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  EXPECT_FALSE(db.AddVisit(w));
  // Restore only when the switch succeeded; otherwise the locale never changed.
  if (haveComma) std::setlocale(LC_NUMERIC, localeBefore.c_str());
  EXPECT_EQ(std::setlocale(LC_NUMERIC, nullptr), localeBefore);

  // typeof real shows the coordinates were stored as numbers, so a decimal comma could not have
  // altered them.
  EXPECT_EQ(Text("SELECT typeof(\"location.latitude\") || typeof(\"location.longitude\") FROM "
                 "RZ_Visits"),
            "realreal");
  auto row = db.GetTable(
      "SELECT \"location.latitude\", \"location.longitude\", kvr1_id, visit_type, id_visitor, "
      "id_location, timestamp, \"location.address\", id_connected_posting + id_connected_media + "
      "id_connected_chat FROM RZ_Visits");
  EXPECT_EQ(row->FieldAsDouble(0), 52.5);
  EXPECT_EQ(row->FieldAsDouble(1), 13.123456789012345);
  EXPECT_EQ(row->FieldAsInteger(2), 23270167);
  EXPECT_EQ(row->FieldAsString(3), "SNVTVisit");
  EXPECT_EQ(row->FieldAsString(4), "100");
  EXPECT_EQ(row->FieldAsString(5), "200");
  EXPECT_EQ(row->FieldAsInteger(6), 1580637600);
  EXPECT_EQ(row->FieldAsString(7), "Straße des 17. Juni 135, 10623 Berlin 'Tiergarten'");
  EXPECT_EQ(row->FieldAsInteger(8), 0);
  EXPECT_EQ(Rows("RZ_Profiles"), 2);  // visitor and visited place
  // Storing the same visit again reports it as existing and keeps one row.
  EXPECT_TRUE(db.AddVisit(w));
  EXPECT_EQ(Rows("RZ_Visits"), 1);
}

TEST_F(ContentWrites, VisitsLinkTheirItemOrStopWithoutIt) {
  TSNVisitData noPlace = Visit(TSNVisitType::SNVTVisit);
  // A plain visit without a place profile is not stored.
  EXPECT_FALSE(db.AddVisit(noPlace));
  TSNVisitData noAddress = Visit(TSNVisitType::SNVTPosting);
  noAddress.connectedPosting.PostingID = 77;
  // A posting visit without the posting's URL is not stored either.
  EXPECT_FALSE(db.AddVisit(noAddress));
  EXPECT_EQ(Rows("RZ_Visits"), 0);
  EXPECT_EQ(Rows("RZ_Profiles"), 1);  // the visitor is stored first

  TSNVisitData posting = Visit(TSNVisitType::SNVTPosting);
  posting.connectedPosting.PostingID = 77;
  posting.connectedPosting.PostingURL = "https://fb.example/p/77";
  TSNVisitData media = Visit(TSNVisitType::SNVTMedia);
  // The media and chat visits are shifted by 1.0 and 2.0, so the three rows differ in time.
  media.timestamp += 1.0;
  media.connectedMedia.PhotoID = 88;
  TSNVisitData chat = Visit(TSNVisitType::SNVTChat);
  chat.timestamp += 2.0;
  chat.connectedChatmessage = Message(Profile("anna", "100"), Profile("anna", "100"));
  for (const TSNVisitData* w : {&posting, &media, &chat}) EXPECT_FALSE(db.AddVisit(*w));
  // Each visit links only its own item and stores place 0; the chat link is compared with the
  // message's unique id, bound as a parameter.
  EXPECT_EQ(Text("SELECT group_concat(visit_type || ':' || id_location || ':' || "
                 "id_connected_posting || ':' || id_connected_media || ':' || (id_connected_chat "
                 "= ?), ' ') FROM RZ_Visits",
                 {int64_t{chat.connectedChatmessage.getUniqueID()}}),
            "SNVTPosting:0:77:0:0 SNVTMedia:0:0:88:0 SNVTChat:0:0:0:1");
}

TEST_F(ContentWrites, DetailWithSameTypeAndContentIsStoredOnce) {
  const TSNUserData anna = Profile("anna", "100");
  const int64_t before = NowLocalUnix();
  // A new detail gives false.
  EXPECT_FALSE(db.AddUserdetailsMore({"Hometown", "Köln 'Süd'", "seit 1990", 5}, anna));
  // Type and content form the key, so the new subcontent is ignored and true is returned.
  EXPECT_TRUE(db.AddUserdetailsMore({"Hometown", "Köln 'Süd'", "seit 2000", 5}, anna));
  // Another type with the same content is a new row.
  EXPECT_FALSE(db.AddUserdetailsMore({"CurrentCity", "Köln 'Süd'", "", 5}, anna));
  EXPECT_EQ(Text("SELECT group_concat(RZ_Profiles_ID || ':' || detail_type || ':' || "
                 "detail_content || ':' || detail_subcontent, ' ') FROM RZ_Profiledetails"),
            "1:Hometown:Köln 'Süd':seit 1990 1:CurrentCity:Köln 'Süd':");
  // The time of storing, not the record's time.
  EXPECT_GE(Int("SELECT min(timestamp) FROM RZ_Profiledetails"), before);
}

// ---- Guarded and unguarded failures -------------------------------------------------------

TEST_F(WriteFailures, GuardedWritesEndQuietlyAndKeepEarlierRows) {
  struct Case {
    const char* table;
    std::function<bool(TDatenbank&)> write;  // the Boolean result, false where there is none
  };
  const TSNUserData anna = Profile("anna", "100");
  // Each case pairs a table with a write that inserts into it after storing anna.
  const Case cases[] = {
      {"RZ_Postings", [&](TDatenbank& d) { return d.AddPosting(Posting(1, anna)); }},
      {"RZ_Comments",
       [&](TDatenbank& d) {
         TSNCommentData c;
         c.user = anna;
         d.AddComment(c);
         return false;
       }},
      {"RZ_Reactions",
       [&](TDatenbank& d) {
         TSNReactionData r;
         r.user = anna;
         d.AddReaction(r, TSNReactionRootType::SNRRTPosting);
         return false;
       }},
      {"RZ_Chatmessage", [&](TDatenbank& d) { return d.AddChatmessage(Message(anna, anna)); }},
      {"RZ_Visits",
       [&](TDatenbank& d) {
         TSNVisitData w = Visit(TSNVisitType::SNVTMedia);
         return d.AddVisit(w);
       }},
      {"RZ_Profiledetails",
       [&](TDatenbank& d) {
         return d.AddUserdetailsMore({"Work", "x", "", 0}, anna);
       }},
  };
  for (const Case& c : cases) {
    // Each pass starts without profiles, so exactly one author row is expected after the write.
    db.ExecSQL("DELETE FROM RZ_Profiles");
    // Inserts into the table under test are blocked, so the write fails after its author profile
    // is stored.
    BlockInserts(c.table);
    bool result = true;
    // The write must handle the failure itself and report false instead of raising.
    EXPECT_NO_THROW(result = c.write(db)) << c.table;
    EXPECT_FALSE(result) << c.table;
    EXPECT_EQ(Rows("RZ_Profiles"), 1) << c.table;  // the author was stored before
    EXPECT_EQ(Rows(c.table), 0) << c.table;
    UnblockInserts(c.table);
  }
}

TEST_F(WriteFailures, UnguardedWritesRaise) {
  struct Case {
    const char* table;
    std::function<void(TDatenbank&)> write;
  };
  // These writes raise instead of ending quietly when their insert fails.
  const Case cases[] = {
      {"RZ_Profiles", [](TDatenbank& d) { d.AddSNProfile(Profile("anna", "100"), false); }},
      {"RZ_Fotos",
       [](TDatenbank& d) {
         TSNFotoData f;
         f.Userdata = Profile("bert", "200");
         d.AddFoto(f);
       }},
      {"RZ_Friendship",
       [](TDatenbank& d) { d.AddSNFriendship("1", "2", TFriendshipType::FTFriend, ""); }},
      {"RZ_FriendshipTypes",
       [](TDatenbank& d) { d.AddSNFriendship("1", "2", TFriendshipType::FTFriend, ""); }},
      {"RZ_Styles", [](TDatenbank& d) { d.AddPostingStyle("p{}"); }},
  };
  // The RZ_Friendship pass adds nothing, while the RZ_FriendshipTypes pass stores the connection
  // and then fails on its kind row.
  for (const Case& c : cases) {
    BlockInserts(c.table);
    // Each of these writes lets the failure escape as EDatabaseError.
    EXPECT_THROW(c.write(db), EDatabaseError) << c.table;
    UnblockInserts(c.table);
  }
  EXPECT_EQ(Rows("RZ_Friendship"), 1);  // stored before its kind failed
}

}  // namespace
}  // namespace kvr
