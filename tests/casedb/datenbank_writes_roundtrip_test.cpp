/*
 * Writes profiles, connections, postings with comments and reactions, photos, chat messages and
 * visits through the database class, then reads them back through its query methods. Quotes,
 * double quotes, umlauts and emoji must come back byte for byte. Each test starts from the
 * upgraded case database of UpgradedCaseTest and builds its records with the Profile, Posting,
 * Message and Visit helpers.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "casedb/datenbank.h"
#include "upgraded_case.h"

namespace kvr {
namespace {

using ::testing::ElementsAre;

// What the writes store reads back through the queries of the export unchanged.
using WriteReadRoundTrip = UpgradedCaseTest;

TEST_F(WriteReadRoundTrip, ProfileReadsBackAsWritten) {
  TSNUserData u = Profile("o'brien", "100'1", "Zoë \"Zo\" O'Brien 🌸");
  u.UserURL = "https://fb.example/o'brien";
  u.ProfileType = 2;
  u.Note = "Notiz 'n'";
  u.ProfileDetails = "Details \"d\"";
  u.phone = "+49 '1";
  u.Accesshash = "h'a";
  db.AddSNProfile(u, false);
  // Flag numbers start at 1, so flag 2 shows up at index 1 of FlagArray.
  db.SetProfileFlag("100'1", 2, true);
  db.AddUserdetailsMore({"CurrentCity", "Köln", "", 0}, u);
  db.AddUserdetailsMore({"Hometown", "Lübeck 'Alt'", "seit 1990", 0}, u);

  const TSNUserData r = db.GetUser("100'1");
  EXPECT_EQ(r.DBID, 1);
  EXPECT_EQ(r.UserID, "o'brien");
  EXPECT_EQ(r.UserIDNumber, "100'1");
  EXPECT_EQ(r.UserName, "Zoë \"Zo\" O'Brien 🌸");
  EXPECT_EQ(r.UserURL, "https://fb.example/o'brien");
  EXPECT_EQ(r.ProfileType, 2);
  EXPECT_EQ(r.Note, "Notiz 'n'");
  EXPECT_EQ(r.ProfileDetails, "Details \"d\"");
  EXPECT_EQ(r.phone, "+49 '1");
  EXPECT_EQ(r.Accesshash, "h'a");
  EXPECT_THAT(r.FlagArray, ElementsAre(false, true, false, false, false));
  EXPECT_EQ(r.User_CurrentCity, "Köln");
  EXPECT_EQ(r.User_Hometown, "Lübeck 'Alt'");

  TSNUserdetailsList details;
  // The pattern % matches every detail type, and the details come back in storing order, so the
  // hometown is second.
  db.GetUserdetails(details, "o'brien", "%");
  ASSERT_EQ(details.size(), 2u);
  EXPECT_EQ(details[1].DetailType, "Hometown");
  EXPECT_EQ(details[1].DetailSubContent, "seit 1990");
}

TEST_F(WriteReadRoundTrip, ConnectionsReadBackWithTheirKinds) {
  for (const char* account : {"1", "2", "3", "4"})
    db.AddSNProfile(Profile(account, account), false);
  db.AddSNFriendship("1", "2", TFriendshipType::FTFollower, "Liste 'A'");
  // A quote is stored under the comment code, which is why edge 0 reads back as follower plus
  // comment.
  db.SNFriendshipExists("2", "1", TFriendshipType::FTQuote, true);
  // A page like stores no kind row, and such a connection reads back as a friendship in edge 1.
  db.AddSNFriendship("1", "3", TFriendshipType::FTPagelikes, "");
  db.AddSNFriendship("4", "1", TFriendshipType::FTUserentry, "");

  const TNetwork network = db.GetNetwork(true);
  ASSERT_EQ(network.Nodes.size(), 4u);
  ASSERT_EQ(network.Edges.size(), 3u);
  EXPECT_EQ(network.Edges[0].Info.Source, "Liste 'A'");
  EXPECT_EQ(network.Edges[0].FriendshipType,
            (TFriendshipTypeFlags{TFriendshipType::FTFollower, TFriendshipType::FTComment}));
  EXPECT_EQ(network.Edges[1].FriendshipType, TFriendshipTypeFlags{TFriendshipType::FTFriend});
  // ID1 is 4 because the last connection was written from profile 4 to profile 1, and the edge
  // keeps that direction.
  EXPECT_EQ(network.Edges[2].ID1, 4);
  EXPECT_EQ(network.Edges[2].FriendshipType, TFriendshipTypeFlags{TFriendshipType::FTUserentry});
}

TEST_F(WriteReadRoundTrip, PostingWithCommentsAndReactionsReadsBack) {
  const TSNUserData anna = Profile("anna", "100", "Anna");
  const TSNUserData bert = Profile("bert", "200", "Bert");
  TSNPostingData p = Posting(77, anna);
  p.QuotedUser = bert;
  p.PostingURL = "https://fb.example/p/77";
  p.Title = "Titel 'T'";
  p.Text = "Text \"x\" 😀";
  p.Sourcecode = "<p>Hallo WELT</p>";
  p.ImageFiles = {"100_1.jpg", "100_2'.jpg"};
  p.PostingID_Network = "n'77";
  p.Video = {"https://v.example/v.mp4", "100_3.mp4"};
  p.tags = {"Beweis \"A\""};
  db.AddPosting(p);
  TSNCommentData top;
  top.user = bert;
  top.PostingID = 77;
  top.CommentID = 1;
  top.Content = "Wer's glaubt";
  top.Timestamp = EncodeDateTime(2019, 5, 2);
  db.AddComment(top);
  TSNCommentData answer = top;
  answer.user = anna;
  answer.CommentID = 2;
  answer.AnswerID = 1;
  answer.Content = "Ich!";
  answer.Timestamp = EncodeDateTime(2019, 5, 3);
  db.AddComment(answer);
  TSNReactionData reaction;
  reaction.user = bert;
  reaction.PostingID = 77;
  reaction.ReactionType = TSNReactionType::SNRTWow;
  db.AddReaction(reaction, TSNReactionRootType::SNRRTPosting);

  TSNPostingList postings;
  db.GetPostings(postings, "anna", true);
  ASSERT_EQ(postings.size(), 1u);
  const TSNPostingData& r = postings[0];
  EXPECT_EQ(r.PostingID, 77u);
  // The time was not set above; it is the one the Posting helper gives.
  EXPECT_EQ(r.Timestamp, EncodeDateTime(2019, 5, 1, 12, 0, 0));
  EXPECT_EQ(r.Userdata.UserIDNumber, "100");
  EXPECT_EQ(r.QuotedUser.UserIDNumber, "200");
  EXPECT_EQ(r.PostingURL, "https://fb.example/p/77");
  EXPECT_EQ(r.Title, "Titel 'T'");
  EXPECT_EQ(r.Text, "Text \"x\" 😀");
  EXPECT_EQ(r.Sourcecode, "<p>Hallo WELT</p>");
  // FremdText is the source code with its tags removed and letters lowered, so <p>Hallo WELT</p>
  // gives hallo welt.
  EXPECT_EQ(r.FremdText, "hallo welt");
  EXPECT_THAT(r.ImageFiles, ElementsAre("100_1.jpg", "100_2'.jpg"));
  EXPECT_EQ(r.PostingID_Network, "n'77");
  // Of the two video values, only the stored file name is compared.
  EXPECT_EQ(r.Video.VideoFilename, "100_3.mp4");
  EXPECT_THAT(r.tags, ElementsAre("Beweis \"A\""));
  EXPECT_EQ(r.CommentCount, 2);
  EXPECT_EQ(r.ReactionCount, 1);
  ASSERT_EQ(r.comments.size(), 2u);
  EXPECT_EQ(r.comments[0].Content, "Wer's glaubt");
  EXPECT_EQ(r.comments[1].Content, "Ich!");
  EXPECT_EQ(r.comments[1].user.UserID, "anna");
  ASSERT_EQ(r.reactions.size(), 1u);
  EXPECT_EQ(r.reactions[0].ReactionType, TSNReactionType::SNRTWow);
  EXPECT_EQ(r.reactions[0].user.UserID, "bert");
}

TEST_F(WriteReadRoundTrip, PhotoChatAndVisitReadBack) {
  const TSNUserData anna = Profile("anna", "100", "Anna");
  TSNFotoData f;
  f.PhotoID = 88;
  f.Userdata = anna;
  f.Timestamp = EncodeDateTime(2020, 1, 1, 8, 0, 0);
  f.Filename = "100_Foto_88.jpg";
  f.Album = "Urlaub 'Süd'";
  f.title = "Foto";
  f.TimestampOK = true;
  db.AddFoto(f);
  TSNFotoData foto;
  // The explicit int64_t selects the lookup by photo number.
  ASSERT_TRUE(db.GetFoto(int64_t{88}, foto));
  EXPECT_EQ(foto.Filename, "100_Foto_88.jpg");
  EXPECT_EQ(foto.Album, "Urlaub 'Süd'");
  EXPECT_EQ(foto.Timestamp, EncodeDateTime(2020, 1, 1, 8, 0, 0));
  EXPECT_TRUE(foto.TimestampOK);

  db.AddChatmessage(Message(anna, anna));
  TSNChatmessageList messages;
  // Asks for group messages of account 100; the message was written with anna as both sender and
  // group.
  db.GetChatmessages(messages, TSNChatmessageType::SNCGroup, "100", false, false);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].UniqueID, 5000000000000000001ull);
  EXPECT_EQ(messages[0].text, "Bring's mit \"heute\"");
  EXPECT_EQ(messages[0].imagefile, "bild'1.jpg");
  EXPECT_EQ(messages[0].timestamp, EncodeDateTime(2019, 5, 1, 12, 0, 0));

  TSNVisitData w = Visit(TSNVisitType::SNVTMedia);
  // A media visit links its photo by the photo's number, so it reads back with the file stored
  // above.
  w.connectedMedia = f;
  db.AddVisit(w);
  const TSNVisitList visits = db.GetVisits(anna);
  ASSERT_EQ(visits.size(), 1u);
  EXPECT_EQ(visits[0].visitType, TSNVisitType::SNVTMedia);
  // Exact comparison: the coordinates must survive storing without rounding.
  EXPECT_EQ(visits[0].latitude, 52.5);
  EXPECT_EQ(visits[0].longitude, 13.123456789012345);
  EXPECT_EQ(visits[0].address, "Straße des 17. Juni 135, 10623 Berlin 'Tiergarten'");
  EXPECT_EQ(visits[0].connectedMedia.Filename, "100_Foto_88.jpg");
}

}  // namespace
}  // namespace kvr
