/*
 * Checks how TDatenbank reads postings, comments and reactions, plus the free helpers
 * AdjustTimestamp and SplitImageFilenames. Cases are built through the ContentCaseTest helpers
 * AddProfile, AddPosting, AddComment and AddReaction. StoredSeconds gives the seconds the fixture
 * stores for a wall-clock time, and read timestamps are compared through DateTimeToUnix.
 * CommentThreadTest stores one posting's comments out of order, with answers, an orphan and
 * another posting's comment, to pin down thread order, counts and the single-comment reads.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "casedb/content_fixture.h"
#include "casedb/datenbank_content.h"
#include "common/datetime.h"
#include "common/network_naming.h"

namespace kvr {
namespace {

using ::testing::ElementsAre;
using testing::StoredSeconds;
using PostingReadTest = testing::ContentCaseTest;

std::vector<std::string> Contents(const TSNCommentList& comments) {
  std::vector<std::string> result;
  for (const auto& c : comments) result.push_back(c.Content);
  return result;
}

TEST(AdjustTimestamp, YearsUpTo2018MoveNineHoursBack) {
  struct Case {
    TDateTime stored, read;
  };
  // Only the stored year decides: 2018-01-01 05:00 still moves back, into 2017-12-31 20:00, while
  // anything stored in 2019 reads unchanged.
  const Case cases[] = {
      {EncodeDateTime(2018, 1, 1, 12), EncodeDateTime(2018, 1, 1, 3)},
      {EncodeDateTime(2018, 12, 31, 23, 30), EncodeDateTime(2018, 12, 31, 14, 30)},
      {EncodeDateTime(2018, 1, 1, 5), EncodeDateTime(2017, 12, 31, 20)},
      {EncodeDateTime(2019, 1, 1, 12), EncodeDateTime(2019, 1, 1, 12)},
      {EncodeDateTime(2019, 1, 1, 0), EncodeDateTime(2019, 1, 1, 0)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DateTimeToUnix(TDatenbank::AdjustTimestamp(c.stored)), DateTimeToUnix(c.read))
        << DateTimeToUnix(c.stored);
  }
}

TEST(AdjustTimestamp, NetworkThreeMovesEveryYearOneHourLater) {
  // The current network is set for the whole process, so it is set back to 0 right after the call
  // and before any check, leaving later tests on network 0.
  SetCurrentNetwork(3);
  const TDateTime adjusted = TDatenbank::AdjustTimestamp(EncodeDateTime(2015, 6, 1, 12));
  SetCurrentNetwork(0);
  EXPECT_EQ(DateTimeToUnix(adjusted), DateTimeToUnix(EncodeDateTime(2015, 6, 1, 13)));
}

TEST(SplitImageFilenames, BarsBlanksAndQuotesDelimit) {
  struct Case {
    std::string text;
    std::vector<std::string> items;
  };
  // Bars, blanks and tabs split the text. Empty pieces between bars are kept, blanks around items
  // are dropped, and empty text gives no item. Double quotes group a piece, bars and blanks
  // included, and a doubled quote inside stands for one quote.
  const Case cases[] = {
      {"", {}},
      {"a.jpg", {"a.jpg"}},
      {"a.jpg|b.jpg", {"a.jpg", "b.jpg"}},
      {"my photo.jpg", {"my", "photo.jpg"}},
      {"a||b", {"a", "", "b"}},
      {"a|", {"a", ""}},
      {"|a", {"", "a"}},
      {"  a | b  ", {"a", "b"}},
      {"a\tb", {"a", "b"}},
      {"\"x y|z.jpg\"|w.jpg", {"x y|z.jpg", "w.jpg"}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitImageFilenames(c.text), c.items) << c.text;
}

TEST_F(PostingReadTest, StoredTimeOf2018ReadsNineHoursEarlier) {
  const int32_t jane = AddProfile("1001", "jane");
  // 2018 noon reads as 03:00 after the nine-hour shift, while 2019 noon reads as stored.
  AddPosting({.number = 1, .author = jane, .seconds = StoredSeconds(2018, 1, 1, 12)});
  AddPosting({.number = 2, .author = jane, .seconds = StoredSeconds(2019, 1, 1, 12)});
  TSNPostingList postings;
  db.GetPostings(postings, "jane", true);
  ASSERT_EQ(postings.size(), 2u);
  EXPECT_EQ(DateTimeToUnix(postings[0].Timestamp), StoredSeconds(2018, 1, 1, 3));
  EXPECT_EQ(DateTimeToUnix(postings[1].Timestamp), StoredSeconds(2019, 1, 1, 12));
}

TEST_F(PostingReadTest, FullReadFillsEveryField) {
  const int32_t jane = AddProfile("1001", "jane", "Jane");
  const int32_t quin = AddProfile("2002", "quin", "Quin");
  AddPosting({.number = 7,
              .author = jane,
              .authorAccount = "1001",
              .seconds = StoredSeconds(2020, 5, 1, 10),
              .url = "https://net.example/p/7",
              .location = "Bern",
              .title = "Title",
              .imageFiles = "a.jpg|b.jpg",
              .quotedHandle = "quin",
              .quotedAccount = "2002",
              .sourcecode = "<p>Hi</p>",
              .content = "Hi",
              .css = "p{}",
              .styleID = 3,
              .networkID = "n7",
              .videoURL = "https://v.example/7",
              .videoFile = "v7.mp4",
              .tags = R"(["x","y"])",
              .quotedContent = "hi"});
  TSNPostingList postings;
  // The read goes by account 1001 rather than handle. The quoted user is resolved through account
  // 2002 to quin's profile with its display name, and the tags column is parsed from a JSON array.
  db.GetPostings(postings, "1001", true);
  ASSERT_EQ(postings.size(), 1u);
  const TSNPostingData& p = postings[0];
  EXPECT_EQ(p.PostingID, 7u);
  EXPECT_EQ(p.Userdata.DBID, jane);
  EXPECT_EQ(p.Userdata.UserName, "Jane");
  EXPECT_EQ(DateTimeToUnix(p.Timestamp), StoredSeconds(2020, 5, 1, 10));
  EXPECT_EQ(p.PostingURL, "https://net.example/p/7");
  EXPECT_EQ(p.Location, "Bern");
  EXPECT_EQ(p.Title, "Title");
  EXPECT_THAT(p.ImageFiles, ElementsAre("a.jpg", "b.jpg"));
  EXPECT_EQ(p.QuotedUser.DBID, quin);
  EXPECT_EQ(p.QuotedUser.UserName, "Quin");
  EXPECT_EQ(p.Sourcecode, "<p>Hi</p>");
  EXPECT_EQ(p.Text, "Hi");
  EXPECT_EQ(p.Stylesheet, "p{}");
  EXPECT_EQ(p.StyleID, 3);
  EXPECT_EQ(p.PostingID_Network, "n7");
  EXPECT_EQ(p.Video.VideoURL, "https://v.example/7");
  EXPECT_EQ(p.Video.VideoFilename, "v7.mp4");
  EXPECT_EQ(p.FremdText, "hi");
  EXPECT_EQ(p.ClearTextForSearch, "hi");
  EXPECT_THAT(p.tags, ElementsAre("x", "y"));
  EXPECT_EQ(p.CommentCount, 0);
  EXPECT_EQ(p.ReactionCount, 0);
}

TEST_F(PostingReadTest, CountsFallBackToStoredNumbersOnlyWithoutRows) {
  const int32_t jane = AddProfile("1001", "jane");
  struct Case {
    TSqlValue stored;
    int rows;
    int32_t count;
  };
  // The stored count text is used only when the posting has no comment or reaction rows: "7" with
  // no rows gives 7, "7" with three rows gives 3, and empty, NULL or non-numeric text gives 0.
  const Case cases[] = {{std::string("7"), 0, 7},
                        {std::string("7"), 3, 3},
                        {std::string(""), 0, 0},
                        {nullptr, 0, 0},
                        {std::string("abc"), 0, 0}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const int64_t number = 100 + static_cast<int64_t>(i);
    AddPosting({.number = number,
                .author = jane,
                .seconds = 1000 + number,
                .comments = cases[i].stored,
                .likes = cases[i].stored});
    for (int r = 0; r < cases[i].rows; ++r) {
      AddComment(number, 0, 1, jane, "c", 1 + r);
      AddReaction(number, jane, int64_t{0});
    }
  }
  TSNPostingList postings;
  db.GetPostings(postings, "jane", true);
  ASSERT_EQ(postings.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(postings[i].CommentCount, cases[i].count) << i;
    EXPECT_EQ(postings[i].ReactionCount, cases[i].count) << i;
  }
}

TEST_F(PostingReadTest, AllPostingsReadCountsOnlyWholeDecimalNumbers) {
  const int32_t jane = AddProfile("1001", "jane");
  // 12abc shows the two reads parsing differently: the per-profile read takes the leading 12,
  // while the read of all postings accepts only whole numbers and gives 0. Plain 5 reads as 5 in
  // both.
  AddPosting(
      {.number = 1, .author = jane, .comments = std::string("12abc"), .likes = std::string("5")});
  TSNPostingList perProfile;
  db.GetPostings(perProfile, "jane", true);
  TSNPostingList all;
  db.GetPostings(all, true);
  ASSERT_EQ(perProfile.size(), 1u);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(perProfile[0].CommentCount, 12);
  EXPECT_EQ(all[0].CommentCount, 0);
  EXPECT_EQ(all[0].ReactionCount, 5);
}

TEST_F(PostingReadTest, LightReadLeavesContentOut) {
  const int32_t jane = AddProfile("1001", "jane");
  AddPosting({.number = 1,
              .author = jane,
              .title = "T",
              .imageFiles = "a.jpg",
              .sourcecode = "<p>x</p>",
              .content = "x",
              .css = "p{}",
              .videoFile = "v.mp4",
              .comments = std::string("7"),
              .likes = std::string("5"),
              .tags = R"(["t"])",
              .quotedContent = "x"});
  AddReaction(1, jane, int64_t{1});
  TSNPostingList postings;
  // false skips source, text, stylesheet, quoted text and images, and ignores the stored count
  // "7", so comments read 0. The reaction count still comes from the one row, which is also
  // returned.
  db.GetPostings(postings, "jane", false);
  ASSERT_EQ(postings.size(), 1u);
  const TSNPostingData& p = postings[0];
  EXPECT_EQ(p.Sourcecode, "");
  EXPECT_EQ(p.Text, "");
  EXPECT_EQ(p.Stylesheet, "");
  EXPECT_EQ(p.FremdText, "");
  EXPECT_TRUE(p.ImageFiles.empty());
  EXPECT_EQ(p.CommentCount, 0);
  EXPECT_EQ(p.ReactionCount, 1);
  EXPECT_EQ(p.Title, "T");
  EXPECT_EQ(p.Video.VideoFilename, "v.mp4");
  EXPECT_THAT(p.tags, ElementsAre("t"));
  ASSERT_EQ(p.reactions.size(), 1u);
}

TEST_F(PostingReadTest, UnknownQuotedAccountGivesEmptyQuotedUser) {
  const int32_t jane = AddProfile("1001", "jane");
  // Account 999 matches no profile, so the quoted user is cleared, handle ghost included. Posting
  // 2 has only a handle and keeps it.
  AddPosting({.number = 1, .author = jane, .quotedHandle = "ghost", .quotedAccount = "999"});
  AddPosting({.number = 2, .author = jane, .seconds = 5, .quotedHandle = "kept"});
  TSNPostingList postings;
  db.GetPostings(postings, "jane", true);
  ASSERT_EQ(postings.size(), 2u);
  EXPECT_EQ(postings[0].QuotedUser.UserIDNumber, "");
  EXPECT_EQ(postings[0].QuotedUser.UserID, "");
  // Without an account the handle read from the row stays.
  EXPECT_EQ(postings[1].QuotedUser.UserID, "kept");
}

TEST_F(PostingReadTest, UnknownProfileHasNoPostings) {
  AddPosting({.number = 1, .author = 0});
  TSNPostingList postings;
  db.GetPostings(postings, "nobody", true);
  EXPECT_TRUE(postings.empty());
}

class CommentThreadTest : public testing::ContentCaseTest {
 protected:
  void SetUp() override {
    // AddComment takes the posting number, the number of the comment answered (0 for top level),
    // stored seconds, author, content, the comment number and optionally the written-time text.
    // 300 answers 999, which does not exist, and 400 belongs to posting 2.
    jane = AddProfile("1001", "jane");
    AddPosting({.number = 1, .author = jane, .seconds = StoredSeconds(2020, 1, 1)});
    // Stored out of order; A is older than B, B1 older than B2, B1a answers B1.
    AddComment(1, 200, StoredSeconds(2020, 1, 1, 11, 20), jane, "B2", 202);
    AddComment(1, 0, StoredSeconds(2020, 1, 1, 10), jane, "A", 100);
    AddComment(1, 201, StoredSeconds(2020, 1, 1, 11, 15), jane, "B1a", 211);
    AddComment(1, 0, StoredSeconds(2020, 1, 1, 11), jane, "B", 200, "yesterday");
    AddComment(1, 200, StoredSeconds(2020, 1, 1, 11, 10), jane, "B1", 201);
    AddComment(1, 999, StoredSeconds(2020, 1, 1, 12), jane, "orphan", 300);
    AddComment(2, 0, StoredSeconds(2020, 1, 1, 12), jane, "other posting", 400);
  }
  TSNPostingData Post1() {
    TSNPostingData post;
    post.PostingID = 1;
    return post;
  }
  int32_t jane = 0;
};

TEST_F(CommentThreadTest, NewestTopLevelFirstEachAnswerChainOldestFirst) {
  // Sorted: top-level comments come newest first (B at 11:00 before A at 10:00), each followed
  // depth-first by its answers oldest first: B1, then B1's answer B1a, then B2. The orphan, whose
  // parent is absent, is left out.
  const TSNCommentList thread = db.GetComments(Post1(), true);
  EXPECT_THAT(Contents(thread), ElementsAre("B", "B1", "B1a", "B2", "A"));
  std::vector<bool> answers;
  for (const auto& c : thread) answers.push_back(c.Answer);
  EXPECT_THAT(answers, ElementsAre(false, true, true, true, false));
  EXPECT_EQ(thread[0].writtenTimestamp, "yesterday");
  EXPECT_EQ(thread[0].CommentID, 200u);
  EXPECT_EQ(thread[1].AnswerID, 200u);
  EXPECT_EQ(thread[0].user.UserID, "jane");
  EXPECT_EQ(DateTimeToUnix(thread[0].Timestamp), StoredSeconds(2020, 1, 1, 11));
}

TEST_F(CommentThreadTest, UnsortedTopLevelKeepsStoredOrder) {
  // Unsorted keeps stored order only among top-level comments (A was stored before B); answers
  // still follow oldest first.
  EXPECT_THAT(Contents(db.GetComments(Post1(), false)), ElementsAre("A", "B", "B1", "B1a", "B2"));
}

TEST_F(CommentThreadTest, PostingCarriesThreadAndCountsEveryRow) {
  TSNPostingList postings;
  db.GetPostings(postings, "jane", true);
  ASSERT_EQ(postings.size(), 1u);
  EXPECT_THAT(Contents(postings[0].comments), ElementsAre("B", "B1", "B1a", "B2", "A"));
  EXPECT_EQ(postings[0].CommentCount, 6);  // answers and the orphan included
}

TEST_F(CommentThreadTest, OtherCommentReads) {
  TSNCommentData b;
  b.CommentID = 200;
  // GetCommentAnswers gives direct answers only, so B1a is missing. The strings read returns all
  // six rows of posting 1 newest first, the orphan included, and the author read also counts the
  // comment on posting 2.
  EXPECT_THAT(Contents(db.GetCommentAnswers(Post1(), b)), ElementsAre("B1", "B2"));
  EXPECT_THAT(db.GetCommentsStrings(Post1()), ElementsAre("orphan", "B2", "B1a", "B1", "B", "A"));
  TSNUserData author;
  author.DBID = jane;
  EXPECT_EQ(db.GetComments(author).size(), 7u);
  // Both B1 and B1a contain the search text, and B1a, being newer, comes first.
  EXPECT_THAT(Contents(db.SearchComments("B1", true)), ElementsAre("B1a", "B1"));

  TSNCommentData found;
  db.GetComment(211, found);
  EXPECT_EQ(found.Content, "B1a");
  EXPECT_TRUE(found.Answer);
  TSNCommentData missing;
  missing.Content = "kept";
  // An unknown comment number leaves the passed record as it was.
  db.GetComment(12345, missing);
  EXPECT_EQ(missing.Content, "kept");
}

TEST_F(PostingReadTest, LoopingAnswerLinksEndWithEveryRowPlacedOnce) {
  const int32_t jane = AddProfile("1001", "jane");
  TSNPostingData post;
  post.PostingID = 1;
  // X answers its own number; Z answers Y, whose answer links lead back to X, Y and Z.
  AddComment(1, 0, 10, jane, "T", 5);
  AddComment(1, 5, 11, jane, "X", 5);
  AddComment(1, 5, 12, jane, "Y", 6);
  AddComment(1, 6, 13, jane, "Z", 5);
  // X and Z share T's number 5, so the answer links form loops: 5 answers 5, 6 answers 5, and 5
  // answers 6. The read still ends, placing each of the four rows once.
  EXPECT_THAT(Contents(db.GetComments(post, true)), ElementsAre("T", "X", "Y", "Z"));
}

TEST_F(PostingReadTest, CommentNumberedZeroHasNoAnswers) {
  const int32_t jane = AddProfile("1001", "jane");
  TSNPostingData post;
  post.PostingID = 1;
  AddComment(1, 0, 10, jane, "first", 0);
  AddComment(1, 0, 20, jane, "second", 0);
  // Number 0 is also the parent value of top-level comments, yet neither row becomes an answer of
  // the other; both stay top level, newest first.
  EXPECT_THAT(Contents(db.GetComments(post, true)), ElementsAre("second", "first"));
}

TEST_F(PostingReadTest, GetPostFillsFromTheLastMatchingRow) {
  const int32_t jane = AddProfile("1001", "jane");
  const int32_t other = AddProfile("3003", "other");
  AddPosting({.number = 9, .author = other, .authorAccount = "1001", .title = "first"});
  AddPosting({.number = 9,
              .author = other,
              .authorAccount = "1001",
              .title = "second",
              .imageFiles = "i.jpg"});
  AddComment(9, 0, 1, jane, "c", 1);
  AddReaction(9, jane, int64_t{2});

  TSNPostingData post;
  // Both rows carry number 9, and the later one fills the record. Without comments requested the
  // thread stays empty, while CommentCount still counts the one row.
  db.GetPost(9, false, post);
  EXPECT_EQ(post.Title, "second");
  EXPECT_EQ(post.Userdata.DBID, jane);  // the author comes from the account column
  EXPECT_THAT(post.ImageFiles, ElementsAre("i.jpg"));
  EXPECT_TRUE(post.comments.empty());
  EXPECT_EQ(post.CommentCount, 1);

  // Reading again with true into the same record loads comments and reactions.
  db.GetPost(9, true, post);
  EXPECT_EQ(post.comments.size(), 1u);
  EXPECT_EQ(post.reactions.size(), 1u);
}

TEST_F(PostingReadTest, GetPostOfUnknownNumberLeavesRecord) {
  TSNPostingData post;
  post.Title = "kept";
  post.PostingID = 5;
  db.GetPost(404, true, post);
  EXPECT_EQ(post.Title, "kept");
  EXPECT_EQ(post.PostingID, 5u);
}

TEST_F(PostingReadTest, ReactionTypeOutsideKnownKindsStaysRaw) {
  const int32_t jane = AddProfile("1001", "jane");
  TSNPostingData post;
  post.PostingID = 1;
  AddReaction(1, jane, int64_t{0});
  AddReaction(1, jane, int64_t{5});
  AddReaction(1, jane, int64_t{9});
  AddReaction(1, jane, int64_t{300});
  AddReaction(1, jane, int64_t{-1});
  AddReaction(1, jane, std::string("abc"));
  AddReaction(1, jane, int64_t{0}, 1);  // on the media item numbered 1
  TSNReactionList reactions = db.GetReactions(post);
  std::vector<int> types;
  for (const auto& r : reactions) types.push_back(static_cast<int>(r.ReactionType));
  // Types 0 to 9 stay as stored, 300 and -1 read as 255, and the text abc reads as 0. Type 9 has
  // no named kind, so its JSON leaves reactiontype out.
  EXPECT_THAT(types, ElementsAre(0, 5, 9, 255, 255, 0));
  EXPECT_FALSE(reactions[2].toJSONObject().contains("reactiontype"));
  EXPECT_EQ(reactions[1].toJSONObject()["reactiontype"], "SNRTAngry");

  // Only the six posting reactions count, not the one on media item 1. By kind, Like matches just
  // the stored integer 0, not the text that reads as 0.
  EXPECT_EQ(db.GetReactionCount(post), 6);
  EXPECT_EQ(db.GetReactionCount(post, TSNReactionType::SNRTLike), 1);
  TSNFotoData media;
  media.PhotoID = 1;
  EXPECT_EQ(db.GetReactions(media).size(), 1u);
  EXPECT_EQ(db.GetReactionCount(media), 1);
  EXPECT_EQ(db.GetReactionCount(media, TSNReactionType::SNRTLove), 0);
  TSNUserData user;
  user.DBID = jane;
  EXPECT_EQ(db.GetReactionsPostings(user).size(), 6u);
  EXPECT_EQ(db.GetReactionsMedia(user).size(), 1u);
}

TEST_F(PostingReadTest, ValuesWithQuotesJustWork) {
  // Account, handle, comment text and quoted account all contain a single quote, so each read must
  // carry the value through intact.
  const int32_t obrien = AddProfile("1'2", "o'brien");
  AddPosting({.number = 1, .author = obrien, .authorAccount = "1'2", .quotedAccount = "x'y"});
  AddComment(1, 0, 1, obrien, "it's fine", 1);
  TSNPostingList postings;
  db.GetPostings(postings, "o'brien", true);
  EXPECT_EQ(postings.size(), 1u);
  EXPECT_EQ(db.GetPostingCount("1'2"), 1);
  EXPECT_EQ(Contents(db.SearchComments("it's", true)), std::vector<std::string>{"it's fine"});
  TSNUserData linked;
  linked.UserIDNumber = "x'y";
  TSNPostingList linkedPostings;
  db.GetLinkedPostings(linkedPostings, linked, false);
  EXPECT_EQ(linkedPostings.size(), 1u);
}

TEST_F(PostingReadTest, PostingValues) {
  const int32_t jane = AddProfile("1001", "jane");
  AddPosting({.number = 3, .author = jane, .authorAccount = "1001"});
  AddPosting({.number = 4, .author = jane, .authorAccount = "1001"});
  Exec("INSERT INTO RZ_Styles (css) VALUES ('a{}'), ('b{}')");
  EXPECT_TRUE(db.PostingExists(3));
  EXPECT_FALSE(db.PostingExists(5));
  // GetPostingDBID returns the row id, 2 for the second posting, and -1 for an unknown number. The
  // CSS reads go by style row id: an unknown id returns empty, and the read of all styles joins
  // the rows without a separator.
  EXPECT_EQ(db.GetPostingDBID(4), 2);
  EXPECT_EQ(db.GetPostingDBID(5), -1);
  EXPECT_EQ(db.GetPostingCount("1001"), 2);
  EXPECT_EQ(db.GetPostingCSS(2), "b{}");
  EXPECT_EQ(db.GetPostingCSS(7), "");
  EXPECT_EQ(db.GetAllPostingCSS(), "a{}b{}");
}

TEST_F(PostingReadTest, PostingUserListsAuthorsThenNewQuotedProfiles) {
  const int32_t jane = AddProfile("1001", "jane");
  const int32_t max = AddProfile("2002", "max");
  AddProfile("3003", "quin");
  AddProfile("4004", "idle");
  AddPosting({.number = 1, .author = max, .quotedAccount = "1001"});
  AddPosting({.number = 2, .author = jane, .quotedAccount = "3003"});
  TSNUserList users;
  // Authors come first (jane, max), then profiles that are only quoted (quin). jane, quoted by
  // max's posting, is not repeated, and idle, neither author nor quoted, is absent.
  db.GetPostingUser(users);
  std::vector<std::string> handles;
  for (const auto& u : users) handles.push_back(u.UserID);
  EXPECT_THAT(handles, ElementsAre("jane", "max", "quin"));
}

TEST_F(PostingReadTest, StatisticsCountOtherProfilesMostActiveFirst) {
  const int32_t jane = AddProfile("1001", "jane");
  const int32_t max = AddProfile("2002", "max");
  const int32_t quin = AddProfile("3003", "quin");
  AddPosting({.number = 1, .author = jane});
  AddPosting({.number = 2, .author = jane});
  AddPosting({.number = 3, .author = max});
  AddComment(1, 0, 1, max, "m1", 1);
  AddComment(1, 0, 2, quin, "q1", 2);
  AddComment(2, 0, 3, quin, "q2", 3);
  AddComment(2, 0, 4, jane, "self", 4);
  AddComment(3, 0, 5, quin, "elsewhere", 5);
  AddReaction(1, max, int64_t{0});
  AddReaction(2, max, int64_t{1}, 1);
  TSNUserData user;
  user.DBID = jane;
  // Counts comments by other profiles on jane's postings, most first: quin 2 and max 1. Jane's own
  // comment and quin's comment on max's posting are left out.
  const auto comments = db.GetCommentStatistics(user);
  ASSERT_EQ(comments.size(), 2u);
  EXPECT_EQ(comments[0].User.UserID, "quin");
  EXPECT_EQ(comments[0].Int, 2);
  EXPECT_EQ(comments[1].User.UserID, "max");
  EXPECT_EQ(comments[1].Int, 1);
  // Both of max's reactions count, the one on posting 1 and the one stored with root type 1 on
  // number 2, giving 2.
  const auto reactions = db.GetReactionStatistics(user);
  ASSERT_EQ(reactions.size(), 1u);
  EXPECT_EQ(reactions[0].User.DBID, max);
  EXPECT_EQ(reactions[0].Int, 2);
}

}  // namespace
}  // namespace kvr
