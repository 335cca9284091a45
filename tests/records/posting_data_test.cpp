/*
 * Tests postings with their nested reactions and comments, the Unix time text they use, and the
 * identifiers and file names derived from them. The posting writer turns each reaction and comment
 * into an object, with numbers as strings except the nested numeric ids. Its reader checks that
 * the text parses, clears the posting, and then takes keys in order. A bad value stops the
 * reading, but list elements that stop early are still appended. Reaction ids are checksums that
 * depend on the profile, the posting id and the type.
 */
#include "records/posting_data.h"

#include <gtest/gtest.h>

#include "record_samples.h"

namespace kvr {
namespace {

using testing::Profile;
using testing::ProfileJson;

// A reaction by a fixed profile on posting 7; only the type varies between tests.
TSNReactionData Reaction(TSNReactionType type) {
  TSNReactionData reaction;
  reaction.user = Profile("Max", "max", "100");
  reaction.PostingID = 7;
  reaction.ReactionType = type;
  return reaction;
}

// Comment 11 on posting 7 with AnswerID 0, so it is not an answer.
TSNCommentData Comment() {
  TSNCommentData comment;
  comment.user = Profile("Ann", "ann", "300", 3);
  comment.Content = "Nice";
  comment.Timestamp = UnixToDateTime(86400);
  comment.writtenTimestamp = "yesterday";
  comment.CommentID = 11;
  comment.PostingID = 7;
  return comment;
}

// Full posting sample. FremdText, QuotedUser and tags are set but are not written to JSON.
TSNPostingData Posting() {
  TSNPostingData posting;
  posting.PostingID = 7;
  posting.PostingID_Network = "p-7";
  posting.Timestamp = EncodeDateTime(2023, 12, 31, 23, 59, 58);
  posting.PostingURL = "https://example.com/p/7";
  posting.Location = "Berlin";
  posting.Title = "Hello";
  posting.Text = "Hi all";
  posting.Sourcecode = "<p>Hi all</p>";
  posting.Userdata = Profile("Jane", "jane", "900", 2);
  posting.QuotedUser = Profile("Quoted", "quoted", "901");
  posting.FremdText = "hi all";
  posting.CommentCount = 3;
  posting.ReactionCount = 2;
  posting.tags = {"important"};
  posting.reactions = {Reaction(TSNReactionType::SNRTLike)};
  posting.comments = {Comment()};
  return posting;
}

// The reaction id is a JSON number and postingid is a string. 350743501 is the id computed for
// type SNRTLike.
const std::string ReactionJson = R"({"user":)" + ProfileJson("Max", "max", "100") +
                                 R"(,"postingid":"7","id":350743501,"reactiontype":"SNRTLike"})";
// The comment id appears twice: "id" as a number and "commentid" as a string. An AnswerID of 0 is
// still written.
const std::string CommentJson =
    R"({"id":11,"commentid":"11","content":"Nice","timestamp":"86400","postingid":"7",)"
    R"("answerid":"0","user":)" +
    ProfileJson("Ann", "ann", "300", 3) + R"(,"writtenTimestamp":"yesterday"})";

TEST(TSNPostingData, WritesThePostingObjectWithNestedReactionsAndComments) {
  const TSNPostingData posting = Posting();
  const std::string expected =
      R"({"kvrpostingid":"7","networkpostingid":"p-7","timestamp":"1704067198",)"
      R"("location":"Berlin","url":"https:\/\/example.com\/p\/7","title":"Hello",)"
      R"("content":"Hi all","htmlContent":"<p>Hi all<\/p>","user":)" +
      ProfileJson("Jane", "jane", "900", 2) +
      R"(,"commentcount":"3","reactioncount":"2","pathScreenshot":"postings\\jane_7_screenshot.jpg",)"
      R"("reactions":[)" +
      ReactionJson + R"(],"comments":[)" + CommentJson + "]}";
  // The argument is a prefix put in front of the screenshot file name. The sample time, 2023-12-31
  // 23:59:58, gives Unix seconds 1704067198.
  EXPECT_EQ(ToCompactJson(posting.toJSONObject("postings\\")), expected);
  // The writer computes reaction ids on a copy, so the posting's own reaction keeps id 0.
  EXPECT_EQ(posting.reactions[0].id, 0u);  // written from a copy
}

TEST(TSNPostingData, EmptyListsAreWrittenAsEmptyArrays) {
  TSNPostingData posting = Posting();
  posting.reactions.clear();
  posting.comments.clear();
  const std::string json = posting.toJSON();
  // With no prefix, the bare screenshot name is written, and empty lists still appear as [].
  EXPECT_NE(json.find(R"("pathScreenshot":"jane_7_screenshot.jpg","reactions":[],"comments":[]})"),
            std::string::npos)
      << json;
}

TEST(TSNPostingData, NumbersAreStringsExceptTheCommentAndReactionIds) {
  const TJSONObject parsed = ParseJson(Posting().toJSON());
  // Every top-level value except the user object and the two lists must be a string.
  for (const auto& [key, value] : parsed.items()) {
    if (key == "user") continue;
    if (key == "reactions" || key == "comments") {
      EXPECT_TRUE(value.is_array()) << key;
      continue;
    }
    EXPECT_TRUE(value.is_string()) << key;
  }
  EXPECT_EQ(parsed["commentcount"], "3");
  // Only the nested "id" fields are numbers. commentid and postingid stay strings.
  EXPECT_TRUE(parsed["comments"][0]["id"].is_number_unsigned());
  EXPECT_TRUE(parsed["comments"][0]["commentid"].is_string());
  EXPECT_TRUE(parsed["reactions"][0]["id"].is_number_unsigned());
  EXPECT_TRUE(parsed["reactions"][0]["postingid"].is_string());
  for (const auto& [key, value] : parsed["user"].items()) EXPECT_TRUE(value.is_string()) << key;
}

TEST(TSNPostingData, HostileTextIsEscapedExactly) {
  TSNPostingData posting = Posting();
  // The closing tag and U+2028 must be escaped as shown.
  posting.Sourcecode = "<script>alert(\"x\")</script>\u2028";
  posting.Text = "tab\there \\ \x7f \U0001F4A9";
  const TJSONObject object = posting.toJSONObject("");
  EXPECT_EQ(ToCompactJson(object["htmlContent"]), R"("<script>alert(\"x\")<\/script>\u2028")");
  // A tab becomes \t and the emoji a surrogate pair, but the DEL byte 0x7f is passed through
  // unescaped.
  EXPECT_EQ(ToCompactJson(object["content"]), "\"tab\\there \\\\ \x7f \\uD83D\\uDCA9\"");
}

TEST(TSNPostingData, ReadsBackWhatItWrites) {
  TSNPostingData source = Posting();
  source.Title = "\"q\" \\ / <script> \x01 \U0001F600";
  TSNCommentData answer = Comment();
  answer.CommentID = 12;
  answer.AnswerID = 11;
  // A second comment with a non-zero AnswerID checks that Answer is derived again on reading.
  source.comments.push_back(answer);
  source.reactions.push_back(Reaction(TSNReactionType::SNRTAngry));

  TSNPostingData copy;
  // Tags are not in the JSON, and the reader leaves them alone, so "kept" must remain.
  copy.tags = {"kept"};
  copy.importJSON(ToCompactJson(source.toJSONObject("postings\\")));
  EXPECT_EQ(copy.PostingID, 7u);
  EXPECT_EQ(copy.PostingID_Network, "p-7");
  EXPECT_EQ(UnixTimeText(copy.Timestamp), "1704067198");
  EXPECT_EQ(copy.Location, "Berlin");
  EXPECT_EQ(copy.Title, source.Title);
  EXPECT_EQ(copy.PostingURL, "https://example.com/p/7");
  EXPECT_EQ(copy.Text, "Hi all");
  EXPECT_EQ(copy.Sourcecode, "<p>Hi all</p>");
  EXPECT_TRUE(copy.Userdata.isEqual(source.Userdata));
  EXPECT_EQ(copy.Userdata.DBID, 2);
  EXPECT_EQ(copy.CommentCount, 3);
  EXPECT_EQ(copy.ReactionCount, 2);
  // Tags survive reading even though the reader clears the rest of the posting.
  EXPECT_EQ(copy.tags, std::vector<std::string>{"kept"});
  ASSERT_EQ(copy.reactions.size(), 2u);
  EXPECT_EQ(copy.reactions[0].id, 350743501u);
  EXPECT_EQ(copy.reactions[1].ReactionType, TSNReactionType::SNRTAngry);
  ASSERT_EQ(copy.comments.size(), 2u);
  EXPECT_TRUE(copy.comments[0].isEqual(source.comments[0]));
  EXPECT_FALSE(copy.comments[0].Answer);
  EXPECT_TRUE(copy.comments[1].isEqual(answer));
  // Answer is not written; it follows from the non-zero AnswerID read back.
  EXPECT_TRUE(copy.comments[1].Answer);
  EXPECT_EQ(copy.toJSON(), source.toJSON());
}

TEST(TSNPostingData, ReaderClearsFirstUnlessTheTextIsNoJson) {
  TSNPostingData posting = Posting();
  // Text that does not parse leaves the posting untouched.
  posting.importJSON("{not json");
  EXPECT_EQ(posting.Title, "Hello");
  EXPECT_EQ(posting.reactions.size(), 1u);

  // Valid JSON clears the posting first, which resets Title, FremdText, Userdata (DBID -1) and
  // both lists but not tags. "x" as the timestamp then stops the reading after the two ids.
  posting.importJSON(R"({"kvrpostingid":"8","networkpostingid":"n","timestamp":"x"})");
  EXPECT_EQ(posting.PostingID, 8u);
  EXPECT_EQ(posting.PostingID_Network, "n");
  EXPECT_EQ(posting.Title, "");
  EXPECT_EQ(posting.FremdText, "");
  EXPECT_EQ(posting.Userdata.DBID, -1);
  EXPECT_TRUE(posting.reactions.empty());
  EXPECT_TRUE(posting.comments.empty());
  EXPECT_EQ(posting.tags, std::vector<std::string>{"important"});
}

TEST(TSNPostingData, ListElementsThatStopEarlyAreStillAppended) {
  TSNPostingData posting;
  // "user" is not an object, yet the lists are still read. The first reaction stops after
  // postingid, with no user, and keeps id 0. The bare 7 is appended as a default reaction, and the
  // comment stops after commentid but is kept.
  posting.importJSON(
      R"({"kvrpostingid":"1","networkpostingid":"","timestamp":"0","location":"","title":"",)"
      R"("url":"","content":"","user":"not an object","commentcount":"0","reactioncount":"0",)"
      R"("htmlContent":"","reactions":[{"postingid":"5"},7],"comments":[{"commentid":"9"}]})");
  EXPECT_EQ(posting.Timestamp, UnixDateDelta);
  ASSERT_EQ(posting.reactions.size(), 2u);
  EXPECT_EQ(posting.reactions[0].PostingID, 5u);
  EXPECT_EQ(posting.reactions[0].id, 0u);
  ASSERT_EQ(posting.comments.size(), 1u);
  EXPECT_EQ(posting.comments[0].CommentID, 9u);
}

TEST(TSNPostingData, ClearEmptiesTheContentButKeepsTags) {
  TSNPostingData posting = Posting();
  posting.GUI_id = 4;
  posting.Video = {"https://v", "v.mp4"};
  posting.ImageFiles = {"a.jpg"};
  // Clear sets the timestamp to the current local time, so it is checked against a window.
  const TDateTime before = NowLocal();
  posting.clear();
  EXPECT_GE(posting.Timestamp, before);
  EXPECT_LE(posting.Timestamp, NowLocal());
  EXPECT_EQ(posting.PostingID, 0u);
  EXPECT_EQ(posting.Title, "");
  EXPECT_EQ(posting.FremdText, "");
  EXPECT_EQ(posting.Video.VideoURL, "");
  EXPECT_TRUE(posting.ImageFiles.empty());
  EXPECT_TRUE(posting.reactions.empty());
  EXPECT_TRUE(posting.comments.empty());
  EXPECT_EQ(posting.CommentCount, 0);
  EXPECT_EQ(posting.Userdata.DBID, -1);
  EXPECT_EQ(posting.QuotedUser.UserName, "");
  // Clear keeps tags and GUI_id, like the reader.
  EXPECT_EQ(posting.tags, std::vector<std::string>{"important"});
  EXPECT_EQ(posting.GUI_id, 4u);
}

TEST(TSNPostingData, TagsTextRoundTrips) {
  struct Case {
    std::string_view json;
    std::vector<std::string> tags;
  };
  // Anything that is not a JSON array of values gives an empty list, replacing "old". Numbers
  // become their text, and spaces around items are allowed.
  const Case cases[] = {
      {"[]", {}},
      {"not json", {}},
      {"", {}},
      {R"({"a":"b"})", {}},
      {R"(["a","b"])", {"a", "b"}},
      {R"([ "a" , "b" ])", {"a", "b"}},
      {R"(["x",1])", {"x", "1"}},
  };
  for (const auto& c : cases) {
    TSNPostingData posting;
    posting.tags = {"old"};
    posting.JsonToTag(c.json);
    EXPECT_EQ(posting.tags, c.tags) << c.json;
  }
  TSNPostingData posting;
  posting.tags = {"a", "b"};
  EXPECT_EQ(posting.tagsToJson(), R"(["a","b"])");
  posting.tags = {};
  EXPECT_EQ(posting.tagsToJson(), "[]");
  posting.tags = {"a\"b", "c/d", "\u00fc"};
  EXPECT_EQ(posting.tagsToJson(), R"(["a\"b","c\/d","\u00FC"])");
  TSNPostingData copy;
  copy.JsonToTag(posting.tagsToJson());
  EXPECT_EQ(copy.tags, posting.tags);
}

TEST(TSNPostingData, FileNames) {
  struct Case {
    std::string_view userId;
    uint32_t postingId;
    std::string_view file;
  };
  // Names are built from UserID, not UserIDNumber, and PostingID, joined by underscores. "con.x"
  // is rewritten to "_con_.x". An empty UserID still leaves the leading underscore, and the
  // largest uint32 id appears in full.
  const Case cases[] = {
      {"jane", 7, "jane_7_screenshot.jpg"},
      {"jane", 8, "jane_8_screenshot.jpg"},
      {"con.x", 1, "_con_.x_1_screenshot.jpg"},
      {"", 0, "_0_screenshot.jpg"},
      {"jane", 4294967295u, "jane_4294967295_screenshot.jpg"},
  };
  for (const auto& c : cases) {
    TSNPostingData posting;
    posting.Userdata.UserID = c.userId;
    posting.Userdata.UserIDNumber = "ignored";
    posting.PostingID = c.postingId;
    EXPECT_EQ(posting.getPostingJPGFile(), c.file);
  }
  TSNPostingData posting = Posting();
  posting.Video.VideoURL = "abc";
  // The video name uses UserIDNumber "900" and the same number derived from "abc" as in the photo
  // tests.
  EXPECT_EQ(posting.getVideoFilename(), "900_3395655888.mp4");
}

TEST(TSNPostingData, Identifiers) {
  TSNPostingData posting = Posting();
  // With a URL present, the id is derived from it.
  EXPECT_EQ(posting.createPostingID(), 2823956520u);
  posting.PostingURL.clear();
  posting.Timestamp = UnixToDateTime(86400);
  // Without a URL, the id is the Unix seconds of the timestamp, here one day, 86400.
  EXPECT_EQ(posting.createPostingID(), 86400u);
  posting.Timestamp = UnixToDateTime(-1);
  // Negative seconds wrap in uint32, so -1 gives 4294967295.
  EXPECT_EQ(posting.createPostingID(), 4294967295u);
  // The report builder gives 32 lowercase hex digits for the posting.
  EXPECT_EQ(posting.createPostingID_ReportBuilder(), "8f14e45fceea167a5a36dedd4bea2543");

  TSNCommentData comment = Comment();
  comment.Content = "Hello";
  // The comment id depends on the content, among other fields.
  EXPECT_EQ(comment.createCommentID(), 3127048819u);
}

TEST(TSNPostingData, ContainsContentAndIsEqual) {
  TSNPostingData posting = Posting();
  EXPECT_TRUE(posting.containsContent());
  // Clearing the title alone makes containsContent false for this sample.
  posting.Title.clear();
  EXPECT_FALSE(posting.containsContent());

  const TSNPostingData base = Posting();
  TSNPostingData other = Posting();
  other.Text = "different text";
  // Text takes no part in equality.
  EXPECT_TRUE(base.isEqual(other));
  other.CommentCount = 4;
  // The comparison is not symmetric: base with 3 against other with 4 fails, but other with 4
  // against base with 3 holds.
  EXPECT_FALSE(base.isEqual(other));
  EXPECT_TRUE(other.isEqual(base));
  other = Posting();
  other.Location = "Paris";
  EXPECT_FALSE(base.isEqual(other));
}

TEST(UnixTimeText, RoundsToMillisecondsThenTruncatesTowardZero) {
  struct Case {
    TDateTime value;
    std::string_view text;
  };
  // Times are rounded to whole milliseconds and then truncated toward zero. 23:59:59 before the
  // epoch gives -1, 0.999 s after it gives 0, and half a second before it gives 0. 0.0 lies
  // 2209161600 seconds before 1970.
  const Case cases[] = {
      {UnixDateDelta, "0"},
      {EncodeDateTime(1969, 12, 31, 23, 59, 59), "-1"},
      {EncodeDateTime(1970, 1, 1, 0, 0, 0, 999), "0"},
      {UnixDateDelta - 0.5 / 86400, "0"},
      {EncodeDateTime(2023, 12, 31, 23, 59, 58), "1704067198"},
      {0.0, "-2209161600"},
  };
  for (const auto& c : cases) EXPECT_EQ(UnixTimeText(c.value), c.text) << c.value;
}

TEST(TSNCommentData, ReadsBackWhatItWrites) {
  TSNCommentData source = Comment();
  // The largest AnswerID must come back in full and still mark the comment as an answer.
  source.AnswerID = 4294967295u;
  source.Content = "line\nbreak \"quoted\" </script>";
  TSNCommentData copy;
  copy.importJSON(source.toJSON());
  EXPECT_TRUE(copy.isEqual(source));
  EXPECT_TRUE(copy.Answer);
  EXPECT_EQ(copy.writtenTimestamp, "yesterday");
  EXPECT_EQ(copy.user.DBID, 3);
  EXPECT_EQ(copy.toJSON(), source.toJSON());
}

TEST(TSNCommentData, ReaderSkipsTheNumberIdAndStopsAtABadNumber) {
  TSNCommentData comment;
  comment.PostingID = 1;
  comment.AnswerID = 2;
  comment.Answer = true;
  // The numeric "id" is skipped. "abc" as postingid stops the reading, so PostingID, AnswerID and
  // Answer keep their values, and writtenTimestamp stays empty.
  comment.importJSON(R"({"id":99,"commentid":"11","content":"x","timestamp":"0","postingid":"abc",)"
                     R"("answerid":"0","user":{},"writtenTimestamp":"w"})");
  EXPECT_EQ(comment.CommentID, 11u);
  EXPECT_EQ(comment.Content, "x");
  EXPECT_EQ(comment.Timestamp, UnixDateDelta);
  EXPECT_EQ(comment.PostingID, 1u);
  EXPECT_EQ(comment.AnswerID, 2u);
  EXPECT_TRUE(comment.Answer);
  EXPECT_EQ(comment.writtenTimestamp, "");

  // A negative comment id is rejected, and 11 stays.
  comment.importJSON(R"({"commentid":"-1"})");
  EXPECT_EQ(comment.CommentID, 11u);
}

TEST(TSNCommentData, ContainsContentNeedsTextIdsAndAuthor) {
  TSNCommentData comment = Comment();
  EXPECT_TRUE(comment.containsContent());
  // A comment needs a non-zero CommentID and an author UserIDNumber to count as content.
  comment.CommentID = 0;
  EXPECT_FALSE(comment.containsContent());
  comment = Comment();
  comment.user.UserIDNumber.clear();
  EXPECT_FALSE(comment.containsContent());
}

TEST(TSNReactionData, IdsDependOnProfilePostingAndType) {
  struct Case {
    uint8_t type;
    uint32_t id;
  };
  // Type values 0 and 1 and the raw value 9 each give a different id.
  const Case cases[] = {{0, 350743501u}, {1, 284755101u}, {9, 185067944u}};
  for (const auto& c : cases) {
    TSNReactionData reaction = Reaction(static_cast<TSNReactionType>(c.type));
    // getid stores its result in id, and a second call returns the same value.
    EXPECT_EQ(reaction.getid(), c.id) << int{c.type};
    EXPECT_EQ(reaction.id, c.id);
    EXPECT_EQ(reaction.getid(), c.id);
  }
}

TEST(TSNReactionData, ChecksumOfMinimumStaysAsUnsigned) {
  TSNReactionData reaction = Reaction(static_cast<TSNReactionType>(9));
  reaction.user.UserIDNumber = "\u0154\u013e\u011a\u0133";  // "...7" sums to 0x80000000
  // The result is returned as unsigned 2147483648, not as a negative number.
  EXPECT_EQ(reaction.getid(), 2147483648u);
}

TEST(TSNReactionData, RawTypeOutsideTheEnumWritesNoTypeKey) {
  TSNReactionData reaction = Reaction(static_cast<TSNReactionType>(9));
  // Raw type 9 has no word, so the reactiontype key is left out; the id is still written.
  EXPECT_EQ(reaction.toJSON(), R"({"user":)" + ProfileJson("Max", "max", "100") +
                                   R"(,"postingid":"7","id":185067944})");
  EXPECT_EQ(ReactionTypeWord(static_cast<TSNReactionType>(6)), "");
  EXPECT_EQ(ReactionTypeWord(TSNReactionType::SNRTAngry), "SNRTAngry");
}

TEST(TSNReactionData, ReaderMapsTheWordsAndRecomputesTheId) {
  struct Case {
    std::string_view word;
    TSNReactionType type;
  };
  // Exact words set the type. An unknown word or a different case leaves the preset SNRTLove.
  const Case cases[] = {
      {"SNRTLike", TSNReactionType::SNRTLike}, {"SNRTLove", TSNReactionType::SNRTLove},
      {"SNRTHaha", TSNReactionType::SNRTHaha}, {"SNRTWow", TSNReactionType::SNRTWow},
      {"SNRTSad", TSNReactionType::SNRTSad},   {"SNRTAngry", TSNReactionType::SNRTAngry},
      {"SNRTMeh", TSNReactionType::SNRTLove},  {"snrtlike", TSNReactionType::SNRTLove},
  };
  for (const auto& c : cases) {
    TSNReactionData reaction;
    reaction.ReactionType = TSNReactionType::SNRTLove;
    reaction.id = 1;
    // The numeric "id" in the input is ignored, and the id is computed again after reading.
    reaction.importJSON(R"({"id":5,"postingid":"7","user":)" + ProfileJson("Max", "max", "100") +
                        R"(,"reactiontype":")" + std::string(c.word) + R"("})");
    EXPECT_EQ(reaction.ReactionType, c.type) << c.word;
    EXPECT_EQ(reaction.PostingID, 7u);
    EXPECT_EQ(reaction.user.UserID, "max");
  }
  TSNReactionData reaction;
  reaction.ReactionType = TSNReactionType::SNRTLove;
  reaction.importJSON(R"({"postingid":"7","user":)" + ProfileJson("Max", "max", "100") +
                      R"(,"reactiontype":"SNRTMeh"})");
  // With the unknown word the type stays SNRTLove, so the id is the one computed for type 1.
  EXPECT_EQ(reaction.id, 284755101u);
}

TEST(TSNReactionData, ReaderStopsWithoutTypeKeyBeforeTheId) {
  TSNReactionData reaction;
  // Without a reactiontype key, reading stops after postingid and user, so the id is never
  // computed and stays 0.
  reaction.importJSON(Reaction(static_cast<TSNReactionType>(9)).toJSON());
  EXPECT_EQ(reaction.PostingID, 7u);
  EXPECT_EQ(reaction.user.UserIDNumber, "100");
  EXPECT_EQ(reaction.id, 0u);
}

TEST(TSNReactionData, ClearAndIsEqualIgnoreTheType) {
  TSNReactionData like = Reaction(TSNReactionType::SNRTLike);
  // Only the posting and the user count for equality; the type is ignored.
  EXPECT_TRUE(like.isEqual(Reaction(TSNReactionType::SNRTSad)));
  TSNReactionData other = Reaction(TSNReactionType::SNRTLike);
  other.PostingID = 8;
  EXPECT_FALSE(like.isEqual(other));
  // Clear resets the posting id and the user, with DBID -1, but leaves the reaction type.
  like.clear();
  EXPECT_EQ(like.PostingID, 0u);
  EXPECT_EQ(like.user.DBID, -1);
  EXPECT_EQ(like.user.UserIDNumber, "");
  EXPECT_EQ(like.ReactionType, TSNReactionType::SNRTLike);
}

}  // namespace
}  // namespace kvr
