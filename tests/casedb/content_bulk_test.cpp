#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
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
  std::string text = std::to_string(list.size());
  for (const auto& item : list) text += "\n" + Describe(item);
  return text;
}

// A case with the awkward rows real and hostile data hold: equal times, duplicated numbers,
// looping answer and parent links, raw and text-typed values, rows of unknown profiles.
class BulkReadTest : public testing::ContentCaseTest {
 protected:
  void SetUp() override {
    std::mt19937 random(20240611);
    const auto pick = [&](int n) { return static_cast<int>(random() % n); };
    for (int i = 1; i <= 6; ++i) {
      profiles.push_back(AddProfile(std::to_string(1000 + i), "user" + std::to_string(i)));
    }
    Exec(
        "INSERT INTO RZ_Profiledetails (RZ_Profiles_ID, detail_type, detail_content, "
        "detail_subcontent, timestamp) VALUES (1, 'CurrentCity', 'Bern', '', 0)");
    // Postings: times from a few seconds of 2018 and 2019, so many share a second.
    for (int n = 1; n <= 40; ++n) {
      const int author = profiles[pick(6)];
      const int64_t base = pick(2) ? StoredSeconds(2019, 3, 1) : StoredSeconds(2018, 3, 1);
      AddPosting({.number = n % 37 + 1,  // a few numbers twice
                  .author = author,
                  .authorAccount = std::to_string(999 + author),
                  .seconds = base + pick(4),
                  .title = "t" + std::to_string(n),
                  .imageFiles = pick(2) ? "a.jpg|b c.jpg" : "",
                  .quotedAccount = pick(3) ? "" : std::to_string(1000 + pick(8)),
                  .sourcecode = "<img src=\"https://i/" + std::to_string(pick(5)) + "\">",
                  .videoFile = pick(3) ? "" : "v" + std::to_string(n) + ".mp4",
                  .comments = pick(2) ? TSqlValue(std::to_string(pick(9))) : TSqlValue(nullptr),
                  .likes = std::string(pick(2) ? "3" : "x"),
                  .tags = pick(2) ? R"(["a"])" : "[]"});
    }
    // Comments: answers to random numbers, some looping, some of number 0.
    for (int i = 0; i < 300; ++i) {
      const int64_t posting = pick(38);
      const int64_t answer = pick(3) ? 0 : pick(25);
      AddComment(posting, answer, StoredSeconds(2019, 1, 1) + pick(6), profiles[pick(6)],
                 "c" + std::to_string(i), pick(25), pick(2) ? "w" : "");
    }
    Exec(
        "INSERT INTO RZ_Comments (posting_id, answer_id, timestamp, profile_id, content, "
        "comment_id) VALUES ('abc', 0, 1, 1, 'text posting', 1), (5, NULL, 1, 1, 'null', 2), "
        "(5, 'x', 1, 1, 'text answer', 3), (5, 0, 'late', 1, 'text time', 4), "
        "(4294967301, 0, 1, 1, 'beyond 32 bits', 5), (5, 4294967299, 1, 1, 'far answer', 6), "
        "(5, 0, 2, 1, 'answered', 3)");
    for (int i = 0; i < 200; ++i) {
      const TSqlValue type = pick(10) ? TSqlValue(int64_t{pick(8)}) : TSqlValue(std::string("w"));
      AddReaction(pick(40), profiles[pick(6)] + pick(2) * 50, type, pick(4) ? 0 : 1);
    }
    Exec(
        "INSERT INTO RZ_Reactions (posting_id, profile_id, reaction_type, rootType) "
        "VALUES (3, 1, 0, NULL), (3, 1, 1, 'x'), (4294967299, 1, 2, 0), (3, 1, 4294967296, 0)");
    // Media of every profile, some at the seconds of postings.
    for (int n = 1; n <= 60; ++n) {
      const int owner = pick(8) ? profiles[pick(6)] : 77;
      AddFoto(
          {.number = n % 50 + 1,
           .owner = owner,
           .seconds = (pick(2) ? StoredSeconds(2019, 3, 1) : StoredSeconds(2018, 3, 1)) + pick(4),
           .url = "https://f/" + std::to_string(pick(10)),
           .filename = "f" + std::to_string(n) + ".jpg",
           .album = "al" + std::to_string(pick(3)),
           .publisher = pick(2) ? profiles[pick(6)] : 0,
           .tags = pick(2) ? R"(["m"])" : "[]",
           .videoURL = pick(4) ? "" : "https://v/" + std::to_string(n)});
    }
    Exec(
        "INSERT INTO RZ_Fotos (unique_fotoid, RZ_Profiles_ID, timestamp, filename) "
        "VALUES (90, 1, 'soon', 'text time.jpg'), (91, NULL, 5, 'no owner.jpg')");
    // Chat messages with parent links, some of them looping.
    for (int n = 1; n <= 80; ++n) {
      const int parent = pick(3) ? -1 : pick(85);
      AddChat({.uniqueID = n % 70,
               .group = profiles[pick(6)],
               .sender = profiles[pick(6)],
               .message = "m" + std::to_string(n),
               .image = pick(2) ? "i.jpg" : "",
               .video = pick(3) ? "0" : "v.mp4",
               .seconds = 1000 + pick(5),
               .networkID = pick(10) ? "n" + std::to_string(n % 75) : "",
               .parentID = parent < 0 ? std::string("-1") : "n" + std::to_string(parent)});
    }
    // Visits of every kind, some naming items that do not exist.
    const char* types[] = {"SNVTVisit", "SNVTPosting", "SNVTMedia", "SNVTChat", "other"};
    for (int n = 1; n <= 40; ++n) {
      AddVisit({.uniqueID = n,
                .type = types[pick(5)],
                .visitor = std::to_string(1000 + pick(7)),
                .location = std::to_string(1000 + pick(7)),
                .seconds = pick(100),
                .posting = pick(45),
                .media = pick(55),
                .chat = pick(75)});
    }
  }

  // What the export and the other readers ask for, profile by profile.
  std::vector<std::string> ReadEverything() {
    std::vector<std::string> out;
    TSNUserArray nodes;
    for (int32_t id : profiles) nodes.push_back(db.GetUser(id));
    TSNUserData unknown;
    unknown.UserID = unknown.UserIDNumber = "4242";
    nodes.push_back(unknown);
    for (const TSNUserData& profile : nodes) {
      TSNChatmessageList chat;
      for (auto type : {TSNChatmessageType::SNCUser, TSNChatmessageType::SNCGroup}) {
        for (bool byTime : {false, true}) {
          db.GetChatmessages(chat, type, profile.UserIDNumber, false, byTime);
          out.push_back(DescribeList(chat));
        }
      }
      for (bool content : {true, false}) {
        TSNPostingList postings;
        db.GetPostings(postings, profile.UserID, content);
        out.push_back(DescribeList(postings));
        for (const TSNPostingData& posting : postings) {
          TSNFotoList media;
          db.GetFotos(media, profile, posting);
          out.push_back(DescribeList(media));
          out.push_back(DescribeList(db.GetComments(posting, false)));
          for (const auto& comment : posting.comments)
            out.push_back(DescribeList(db.GetCommentAnswers(posting, comment)));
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
    for (int64_t number = 0; number <= 52; ++number) {
      TSNPostingData post;
      db.GetPost(static_cast<uint32_t>(number), number % 2 == 0, post);
      TSNFotoData foto;
      db.GetFoto(number, foto);
      TSNChatmessage byNetworkID, byParent;
      db.GetChatmessage("n" + std::to_string(number), byNetworkID, false);
      db.GetChatmessage("n" + std::to_string(number), byParent, true);
      out.push_back(Describe(post) + Describe(foto) + Describe(byNetworkID) + Describe(byParent) +
                    db.GetChatNetworkID(static_cast<uint64_t>(number)));
      TSNChatmessageList thread;
      db.GetChatmessagesThread(thread, byNetworkID);
      out.push_back(DescribeList(thread));
    }
    out.push_back(DescribeList(db.GetVisits()));
    TSNFotoList allMedia;
    db.GetFotos(allMedia, false, "");
    out.push_back(DescribeList(allMedia));
    return out;
  }

  std::vector<int32_t> profiles;
};

TEST_F(BulkReadTest, BulkReadGivesExactlyTheResultsOfSingleReads) {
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
  const int32_t before = db.GetCommentCount(post);
  AddComment(7, 0, 1, profiles[0], "new", 1);
  EXPECT_FALSE(db.InBulkRead());
  EXPECT_EQ(db.GetCommentCount(post), before + 1);
}

}  // namespace
}  // namespace kvr
