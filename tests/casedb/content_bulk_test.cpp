/*
 * Checks that the bulk-read mode of TDatenbank returns exactly what ordinary reads return. Each
 * Describe overload turns one read type into a single text holding every field the reads fill,
 * nesting users, comments and reactions. ReadEverything drives every read path in a fixed order
 * over each seeded profile, one unknown account and item numbers 0 to 52. The tests run it once
 * normally and once between BeginBulkRead and EndBulkRead, then compare the results text by text.
 * A last test checks that a write leaves bulk mode and that the write is visible.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "casedb/content_fixture.h"
#include "common/datetime.h"

namespace kvr {
namespace {

using testing::StoredSeconds;

// Every field the reads fill, as text, so two reads can be compared whole.
std::string Describe(const TSNUserData& u) {
  return u.toJSON() + "#" + std::to_string(u.DBID) + "#" + u.phone + "#" + u.Accesshash;
}

std::string Describe(const TSNCommentData& c) {
  return c.toJSON() + (c.Answer ? "+answer" : "") + "#" + Describe(c.user);
}

std::string Describe(TSNReactionData r) {
  return r.toJSON() + "#" + std::to_string(static_cast<int>(r.ReactionType)) + "#" +
         Describe(r.user);
}

std::string Describe(const TSNPostingData& p) {
  std::string text = p.toJSON() + "#" + std::to_string(p.Timestamp) + "#" + Describe(p.Userdata) +
                     "#" + Describe(p.QuotedUser) + "#" + p.FremdText + "#" + p.ClearTextForSearch +
                     "#" + p.Stylesheet + "#" + std::to_string(p.StyleID) + "#" + p.Video.VideoURL +
                     "#" + p.Video.VideoFilename + "#" + p.tagsToJson();
  // Each image name gets its own '|' prefix. An empty list and a list holding one empty name
  // therefore give different texts.
  for (const auto& f : p.ImageFiles) text += "|" + f;
  for (const auto& c : p.comments) text += "\n  " + Describe(c);
  for (const auto& r : p.reactions) text += "\n  " + Describe(r);
  return text;
}

std::string Describe(const TSNFotoData& f) {
  std::string text = f.toJSON() + "#" + std::to_string(f.Timestamp) + "#" + f.tagsToJson() + "#" +
                     f.sourcecode + "#" + std::to_string(f.TimestampOK) + "#" +
                     std::to_string(f.appearanceCount) + "#" + std::to_string(f.ImagelistItem) +
                     "#" + Describe(f.Userdata) + "#" + Describe(f.Publisher);
  for (const auto& r : f.reactions) text += "\n  " + Describe(r);
  return text;
}

std::string Describe(const TSNChatmessage& m) {
  return m.toJSON() + "#" + std::to_string(m.hasConversation) + "#" + Describe(m.Chatgroup) + "#" +
         Describe(m.SenderUser);
}

std::string Describe(const TSNVisitData& v) {
  return v.toJSON() + "#" + Describe(v.connectedPosting) + "#" + Describe(v.connectedMedia) + "#" +
         Describe(v.connectedChatmessage) + "#" + Describe(v.locationProfile);
}

template <typename List>
std::string DescribeList(const List& list) {
  // The count comes first, so an empty list reads as "0". A read that returned nothing can then be
  // told apart by its size alone.
  std::string text = std::to_string(list.size());
  for (const auto& item : list) text += "\n" + Describe(item);
  return text;
}

class BulkReadTest : public testing::AwkwardContentTest {
 protected:
  // What the export and the other readers ask for, profile by profile.
  std::vector<std::string> ReadEverything() {
    std::vector<std::string> out;
    TSNUserArray nodes;
    for (int32_t id : profiles) nodes.push_back(db.GetUser(id));
    // Account "4242" belongs to none of the seeded profiles (1001 to 1006) or to any account the
    // rows mention (1000 to 1007), so every read below also takes its not-found path.
    TSNUserData unknown;
    unknown.UserID = unknown.UserIDNumber = "4242";
    nodes.push_back(unknown);
    for (const TSNUserData& profile : nodes) {
      TSNChatmessageList chat;
      // Both chat types, each read with the ordering flag off and on, give four lists for every
      // profile.
      for (auto type : {TSNChatmessageType::SNCUser, TSNChatmessageType::SNCGroup}) {
        for (bool byTime : {false, true}) {
          db.GetChatmessages(chat, type, profile.UserIDNumber, false, byTime);
          out.push_back(DescribeList(chat));
        }
      }
      for (bool content : {true, false}) {
        TSNPostingList postings;
        // Postings are read with and without content. Each posting found then drives the media,
        // comment, answer and per-type reaction reads for it.
        db.GetPostings(postings, profile.UserID, content);
        out.push_back(DescribeList(postings));
        for (const TSNPostingData& posting : postings) {
          TSNFotoList media;
          db.GetFotos(media, profile, posting);
          out.push_back(DescribeList(media));
          out.push_back(DescribeList(db.GetComments(posting, false)));
          for (const auto& comment : posting.comments)
            out.push_back(DescribeList(db.GetCommentAnswers(posting, comment)));
          // Types 0 to 5 are cast from int so every one of the six reaction kinds is counted
          // separately.
          for (int type = 0; type < 6; ++type) {
            out.push_back(
                std::to_string(db.GetReactionCount(posting, static_cast<TSNReactionType>(type))));
          }
        }
      }
      for (bool grouped : {false, true}) {
        TSNFotoList media;
        db.GetFotos(media, grouped, profile.UserIDNumber);
        out.push_back(DescribeList(media));
        for (const TSNFotoData& item : media) {
          out.push_back(std::to_string(db.GetReactionCount(item)) + "/" +
                        std::to_string(db.GetReactionCount(item, TSNReactionType::SNRTWow)));
        }
      }
      out.push_back(DescribeList(db.GetVisits(profile)));
    }
    // The numbers include 0, which no posting or media row has, and values above the highest
    // seeded posting number (37). Absent items are read as well as present ones. The boolean
    // passed to GetPost alternates with the number's parity.
    for (int64_t number = 0; number <= 52; ++number) {
      TSNPostingData post;
      db.GetPost(static_cast<uint32_t>(number), number % 2 == 0, post);
      TSNFotoData foto;
      db.GetFoto(number, foto);
      TSNChatmessage byNetworkID, byParent;
      // The same network id is looked up with the flag false and then true. Only the first result
      // seeds the thread read below.
      db.GetChatmessage("n" + std::to_string(number), byNetworkID, false);
      db.GetChatmessage("n" + std::to_string(number), byParent, true);
      out.push_back(Describe(post) + Describe(foto) + Describe(byNetworkID) + Describe(byParent) +
                    db.GetChatNetworkID(static_cast<uint64_t>(number)));
      TSNChatmessageList thread;
      db.GetChatmessagesThread(thread, byNetworkID);
      out.push_back(DescribeList(thread));
    }
    // After the per-item reads, the unfiltered visit list and the media of an empty account are
    // read once each.
    out.push_back(DescribeList(db.GetVisits()));
    TSNFotoList allMedia;
    db.GetFotos(allMedia, false, "");
    out.push_back(DescribeList(allMedia));
    return out;
  }
};

TEST_F(BulkReadTest, BulkReadGivesExactlyTheResultsOfSingleReads) {
  const std::vector<std::string> single = ReadEverything();
  // Only the second pass runs in bulk mode, so the first pass serves as the reference.
  db.BeginBulkRead();
  const std::vector<std::string> bulk = ReadEverything();
  db.EndBulkRead();
  ASSERT_EQ(single.size(), bulk.size());
  // ASSERT stops at the first mismatch. The index says which read in ReadEverything's fixed order
  // diverged.
  for (size_t i = 0; i < single.size(); ++i) ASSERT_EQ(single[i], bulk[i]) << "read " << i;
}

// The bulk read sorts rows itself only when the times and ids are numbers; this compares that
// order too.
TEST_F(BulkReadTest, BulkReadWithNumbersOnlyGivesTheResultsOfSingleReads) {
  // typeof checks the stored type, so comments whose time or id was stored as text or NULL are
  // removed. The rows left are the ones the bulk read sorts itself.
  Exec("DELETE FROM RZ_Comments WHERE typeof(timestamp) <> 'integer' OR typeof(id) <> 'integer'");
  const std::vector<std::string> single = ReadEverything();
  db.BeginBulkRead();
  const std::vector<std::string> bulk = ReadEverything();
  db.EndBulkRead();
  ASSERT_EQ(single.size(), bulk.size());
  for (size_t i = 0; i < single.size(); ++i) ASSERT_EQ(single[i], bulk[i]) << "read " << i;
}

TEST_F(BulkReadTest, WriteEndsTheBulkReadAndIsSeen) {
  TSNPostingData post;
  post.PostingID = 7;
  db.BeginBulkRead();
  // The count is taken inside bulk mode. The new comment is added on the same posting number
  // afterwards.
  const int32_t before = db.GetCommentCount(post);
  AddComment(7, 0, 1, profiles[0], "new", 1);
  // The write alone has ended bulk mode; EndBulkRead is never called here.
  EXPECT_FALSE(db.InBulkRead());
  // The count must include the new row, so a value held from before the write would fail here.
  EXPECT_EQ(db.GetCommentCount(post), before + 1);
}

}  // namespace
}  // namespace kvr
