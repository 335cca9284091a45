/*
 * Checks that each fast record writer (AppendUserJson, AppendCommentJson and the others) produces
 * exactly the same text as serialising the record's toJSONObject tree with ToCompactJson. Sample
 * builders fill every field of a record from one counter n, taking texts and numbers from fixed
 * tables by a wrapping index. The same builders are nested for embedded users, reactions, comments
 * and media. The comparisons run n over Rounds values, and two final tests pin the literal keys,
 * the escapes and the reaction id by hand.
 */
#include "records/record_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/json.h"

namespace kvr {
namespace {

// Texts that take every escaping path: the escaped ASCII characters, the other control
// characters, U+007F (written as it is), non-ASCII, a character outside the BMP (two
// escapes), malformed UTF-8 (read as U+FFFD) and a NUL inside the text.
const std::vector<std::string> Texts = {
    "",
    "plain text",
    R"(quote " backslash \ slash / end)",
    "\b\t\n\f\r",
    std::string("\x01\x02\x1e\x1f nul:\0:", 11),
    "del \x7f",
    "Gr\xC3\xBC\xC3\x9F"
    "e \xE2\x82\xAC \xE2\x80\xA8",
    "emoji \xF0\x9F\x98\x80\xF0\x9F\x91\x8D",
    "lone \xC3 lead, \xFF\xFE bytes, \xED\xA0\x80 surrogate, \xC0\xAF overlong, \xF0\x9F\x98",
    "<script>alert('x')</script>",
    "0",
    "con.jpg",
};

// Both ends of the int32 range and -1, which exercise the sign and the longest decimal forms in
// fields such as DBID, ProfileType and the counts.
const int32_t Int32s[] = {0, 1, -1, std::numeric_limits<int32_t>::max(),
                          std::numeric_limits<int32_t>::min()};
// 2147483648u is one past the int32 maximum, so together with the uint32 maximum it covers ids
// whose decimal text only an unsigned conversion gives.
const uint32_t UInt32s[] = {0, 1, 2147483648u, std::numeric_limits<uint32_t>::max()};
const uint64_t UInt64s[] = {0, 9001, std::numeric_limits<uint64_t>::max()};
// Date-times: 1970, a day before, 2018 and earlier (no shift here: the writers take the
// record's value), a fraction of a second, the year 9999.
const TDateTime Times[] = {UnixDateDelta,   UnixDateDelta - 1, 43101.5,
                           44000.123456789, 2958465.9,         0};
// Zero, negative, tiny and many-digit values test how both paths render latitude and longitude as
// numbers.
const double Coordinates[] = {0, 52.52, -13.405, 1e-7, 123456789.123456789};

// The n-th text, counting round the table, so that neighbouring fields get different texts.
const std::string& Text(size_t n) { return Texts[n % Texts.size()]; }
// Wraps the index by the table length: Pick(Int32s, 7) is Int32s[7 % 5], that is -1.
template <typename T, size_t N>
T Pick(const T (&values)[N], size_t n) {
  return values[n % N];
}

// The text fields take offsets n to n + 5 into the 12 Texts, so no two text fields of one profile
// share a text.
TSNUserData User(size_t n) {
  TSNUserData user;
  user.DBID = Pick(Int32s, n);
  user.UserName = Text(n);
  user.UserID = Text(n + 1);
  user.UserIDNumber = Text(n + 2);
  user.UserURL = Text(n + 3);
  user.ProfileType = Pick(Int32s, n + 1);
  user.User_Hometown = Text(n + 4);
  user.User_CurrentCity = Text(n + 5);
  // Note is not a key of the profile object, so setting it shows that the fast writer, like the
  // tree, leaves it out.
  user.Note = "not written";
  return user;
}

TSNCommentData Comment(size_t n) {
  TSNCommentData comment;
  // The embedded user starts at n + 3, so its texts are shifted against the comment's own.
  comment.user = User(n + 3);
  comment.Content = Text(n);
  comment.Timestamp = Pick(Times, n);
  comment.writtenTimestamp = Text(n + 7);
  comment.CommentID = Pick(UInt32s, n);
  comment.AnswerID = Pick(UInt32s, n + 1);
  comment.PostingID = Pick(UInt32s, n + 2);
  return comment;
}

// Every kind, then raw values outside the named ones.
const uint8_t ReactionTypes[] = {0, 1, 2, 3, 4, 5, 6, 255};
const uint8_t FotoTypes[] = {0, 1, 2, 3, 4, 200};
const uint8_t VisitTypes[] = {0, 1, 2, 3, 4, 255};

TSNReactionData Reaction(size_t n) {
  TSNReactionData reaction;
  reaction.user = User(n + 5);
  reaction.PostingID = Pick(UInt32s, n);
  // Casting the raw byte lets values with no named enumerator, such as 255, reach both writers.
  reaction.ReactionType = static_cast<TSNReactionType>(Pick(ReactionTypes, n));
  return reaction;
}

TSNPostingData Posting(size_t n) {
  TSNPostingData posting;
  posting.PostingID = Pick(UInt32s, n);
  posting.PostingID_Network = Text(n);
  posting.Timestamp = Pick(Times, n);
  posting.PostingURL = Text(n + 1);
  posting.Location = Text(n + 2);
  posting.Title = Text(n + 3);
  posting.Text = Text(n + 4);
  posting.Sourcecode = Text(n + 5);
  posting.Userdata = User(n + 6);
  posting.CommentCount = Pick(Int32s, n);
  posting.ReactionCount = Pick(Int32s, n + 2);
  // Across successive n the lists hold zero, one or two entries, so empty arrays and the
  // separators between items are both compared.
  for (size_t i = 0; i < n % 3; ++i) posting.reactions.push_back(Reaction(n + i));
  for (size_t i = 0; i < (n + 1) % 3; ++i) posting.comments.push_back(Comment(n + i));
  return posting;
}

TSNFotoData Foto(size_t n) {
  TSNFotoData foto;
  foto.PhotoID = Pick(UInt32s, n);
  foto.Album = Text(n);
  foto.Timestamp = Pick(Times, n + 1);
  foto.title = Text(n + 1);
  foto.Location = Text(n + 2);
  foto.FotoURL = Text(n + 3);
  foto.Filename = Text(n + 4);
  foto.VideoData.VideoFilename = Text(n + 5);
  foto.VideoData.VideoURL = Text(n + 6);
  foto.Userdata = User(n + 7);
  foto.Publisher = User(n + 8);
  foto.FotoType = static_cast<TSNFotoType>(Pick(FotoTypes, n));
  for (size_t i = 0; i < (n + 2) % 3; ++i) foto.reactions.push_back(Reaction(n + i));
  for (size_t i = 0; i < n % 2; ++i) foto.comments.push_back(Comment(n + i));
  return foto;
}

TSNChatmessage Chatmessage(size_t n) {
  TSNChatmessage message;
  message.DBID = Pick(Int32s, n);
  message.UniqueID = Pick(UInt64s, n);
  message.UniqueIDNetwork = Text(n);
  message.text = Text(n + 1);
  message.timestamp = Pick(Times, n + 2);
  message.videofile = Text(n + 2);
  // Local names empty in turn, so that "mediafiles" holds none, one or both.
  message.videofileLocal = n % 2 ? Text(n + 3) : "";
  message.imagefile = Text(n + 4);
  // Empty when n is a multiple of 3. Combined with the n % 2 test above, n = 0..5 gives every
  // pairing of empty and filled local names.
  message.imagefileLocal = n % 3 ? Text(n + 5) : "";
  message.chatType = Text(n + 6);
  message.chat_parent_id = Text(n + 7);
  message.chat_url = Text(n + 8);
  message.link_url = Text(n + 9);
  message.image_url = Text(n + 10);
  message.video_url = Text(n + 11);
  message.Chatgroup = User(n + 1);
  message.SenderUser = User(n + 2);
  return message;
}

TSNVisitData Visit(size_t n) {
  TSNVisitData visit;
  visit.DBID = Pick(Int32s, n);
  visit.visitorProfile = User(n);
  visit.locationProfile = User(n + 1);
  // A visit embeds a whole posting, media item and chat message, each with its own nested users,
  // reactions and comments, so this one record drives the other writers as well.
  visit.connectedPosting = Posting(n + 2);
  visit.connectedMedia = Foto(n + 3);
  visit.connectedChatmessage = Chatmessage(n + 4);
  visit.visitType = static_cast<TSNVisitType>(Pick(VisitTypes, n));
  visit.latitude = Pick(Coordinates, n);
  visit.longitude = Pick(Coordinates, n + 1);
  visit.address = Text(n + 5);
  visit.origin = Text(n + 6);
  visit.timestamp = Pick(Times, n + 3);
  return visit;
}

// Enough records that every text, number and kind meets every field at least once.
constexpr size_t Rounds = 60;

// Rounds is 60, a multiple of the sizes of Texts (12), Int32s (5), UInt32s (4), UInt64s (3) and
// Times (6), so each of those tables is cycled through completely. The output starts as "prefix,",
// so a writer that replaced its target instead of appending to it would fail.
template <typename Record, typename Write>
void ExpectSameText(Record (*make)(size_t), Write write) {
  for (size_t n = 0; n < Rounds; ++n) {
    Record record = make(n);
    std::string fast = "prefix,";
    write(fast, record);
    EXPECT_EQ(fast, "prefix," + ToCompactJson(record.toJSONObject())) << "record " << n;
  }
}

TEST(RecordWriter, ProfileTextEqualsTheObjectText) {
  ExpectSameText(User, [](std::string& out, const TSNUserData& r) { AppendUserJson(out, r); });
}

TEST(RecordWriter, DetailTextEqualsTheObjectText) {
  // Built twice per round from the same n, so the writer and the tree each get an equal, freshly
  // made value.
  const auto detail = [](size_t n) {
    return TSNUserdetails{Text(n), Text(n + 1), Text(n + 2), Pick(UInt32s, n)};
  };
  for (size_t n = 0; n < Rounds; ++n) {
    std::string fast;
    AppendUserdetailsJson(fast, detail(n));
    EXPECT_EQ(fast, ToCompactJson(detail(n).toJSONObject())) << "record " << n;
  }
}

TEST(RecordWriter, CommentTextEqualsTheObjectText) {
  ExpectSameText(Comment,
                 [](std::string& out, const TSNCommentData& r) { AppendCommentJson(out, r); });
}

TEST(RecordWriter, ReactionTextEqualsTheObjectTextAndLeavesTheIdAlone) {
  for (size_t n = 0; n < Rounds; ++n) {
    const TSNReactionData original = Reaction(n);
    std::string fast;
    AppendReactionJson(fast, original);
    // The writer takes the record as const and the stored id stays 0, yet its output carries the
    // computed id (see the hand-written test). toJSONObject is then called on a non-const copy.
    EXPECT_EQ(original.id, 0u);
    TSNReactionData copy = original;
    EXPECT_EQ(fast, ToCompactJson(copy.toJSONObject())) << "record " << n;
  }
}

TEST(RecordWriter, PostingTextEqualsTheObjectText) {
  // The path goes to both the writer and the tree. The three cases are empty, ending in a
  // backslash, and holding quotes and a slash that need escaping.
  for (const std::string_view path : {"", "postings\\", "a/\"b\""}) {
    for (size_t n = 0; n < Rounds; ++n) {
      const TSNPostingData posting = Posting(n);
      std::string fast;
      AppendPostingJson(fast, posting, path);
      EXPECT_EQ(fast, ToCompactJson(posting.toJSONObject(path))) << "record " << n;
    }
  }
}

TEST(RecordWriter, MediaItemTextEqualsTheObjectText) {
  ExpectSameText(Foto, [](std::string& out, const TSNFotoData& r) { AppendFotoJson(out, r); });
}

TEST(RecordWriter, ChatMessageTextEqualsTheObjectText) {
  ExpectSameText(Chatmessage,
                 [](std::string& out, const TSNChatmessage& r) { AppendChatmessageJson(out, r); });
}

TEST(RecordWriter, VisitTextEqualsTheObjectText) {
  ExpectSameText(Visit, [](std::string& out, const TSNVisitData& r) { AppendVisitJson(out, r); });
}

// The writers' literal keys and escapes, checked once by hand rather than against the tree.
TEST(RecordWriter, WritesAKnownReactionAndCommentByHand) {
  // Only the listed fields are set and the rest keep their defaults, so the expected text also
  // pins defaults such as reactiontype SNRTLike and usertype 0.
  TSNReactionData reaction;
  reaction.user.DBID = 3;
  reaction.user.UserName = "A\"/\x01\xF0\x9F\x98\x80";
  reaction.user.UserIDNumber = "100";
  reaction.PostingID = 7;
  std::string text;
  AppendReactionJson(text, reaction);
  EXPECT_EQ(text, R"({"user":{"id":"3","username":"A\"\/\u0001\uD83D\uDE00","userid1":"",)"
                  R"("userid2":"100","userurl":"","usertype":"0","hometown":"","city":""},)"
                  R"("postingid":"7","id":350743501,"reactiontype":"SNRTLike"})");

  TSNCommentData comment;
  comment.CommentID = 4294967295u;
  // One day before the epoch, so the timestamp text is -86400 seconds. A CommentID at the uint32
  // maximum appears both as the number id and as the string commentid.
  comment.Timestamp = UnixDateDelta - 1;
  text.clear();
  // The third argument is spliced in verbatim as the value of "user", here the text {}.
  AppendCommentJson(text, comment, "{}");
  EXPECT_EQ(text, R"({"id":4294967295,"commentid":"4294967295","content":"","timestamp":"-86400",)"
                  R"("postingid":"0","answerid":"0","user":{},"writtenTimestamp":""})");
}

TEST(RecordWriter, ReactionIdChecksTheJoinedText) {
  // getid's value for the same parts: the text "100" + "7" + "SNRTLike".
  TSNReactionData reaction;
  reaction.user.UserIDNumber = "100";
  reaction.PostingID = 7;
  // Ties the free ReactionID to the record's getid on the same parts; the next line fixes the
  // value that the hand-written reaction expects.
  EXPECT_EQ(ReactionID("100", 7, TSNReactionType::SNRTLike), reaction.getid());
  EXPECT_EQ(ReactionID("100", 7, TSNReactionType::SNRTLike), 350743501u);
}

}  // namespace
}  // namespace kvr
