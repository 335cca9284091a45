/*
 * Checks how chat messages stored in the case database are read back: field mapping, order, thread
 * walking, reply flags, lookups and per-group counts. Each test adds chat rows with AddChat, using
 * the profile ids made in SetUp as group and sender. It then reads them through GetChatmessages,
 * GetChatmessage, GetChatmessagesThread and related calls. NetworkIDs reduces a result to its
 * network ids so that order can be compared with ElementsAre.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "casedb/content_fixture.h"
#include "common/datetime.h"

namespace kvr {
namespace {

using ::testing::ElementsAre;

// Keeps list order, so a test can compare the order of a read as a plain list of strings.
std::vector<std::string> NetworkIDs(const TSNChatmessageList& list) {
  std::vector<std::string> result;
  for (const auto& m : list) result.push_back(m.UniqueIDNetwork);
  return result;
}

// Before each test, adds a group profile (account "5005", user id "group") and two user profiles;
// the fields hold the ids AddProfile returns, which go into the group and sender columns of chat
// rows.
class ChatReadTest : public testing::ContentCaseTest {
 protected:
  void SetUp() override {
    group = AddProfile("5005", "group", "The group");
    jane = AddProfile("1001", "jane");
    max = AddProfile("2002", "max");
  }
  // Zero until SetUp fills them; the tests rely on SetUp having run.
  int32_t group = 0, jane = 0, max = 0;
};

TEST_F(ChatReadTest, FillsEveryFieldAndLocalMediaNames) {
  AddChat({.uniqueID = 77,
           .group = group,
           .sender = jane,
           .message = "hello",
           .image = "img/a.jpg",
           .video = "vid/a.mp4",
           .seconds = 1'600'000'000,
           .chatURL = "c",
           .linkURL = "l",
           .imageURL = "iu",
           .videoURL = "vu",
           .type = "CTPrivate",
           .networkID = "n77"});
  // Seeded with a placeholder entry, so the size check below can tell a cleared list from an
  // appended one.
  TSNChatmessageList messages{TSNChatmessage{}};
  // The group is picked by its account number. The first flag turns on the message pump and the
  // second gives newest-first order, as OrderAndMessagePump shows; with both off, rows come in the
  // order they were added.
  db.GetChatmessages(messages, TSNChatmessageType::SNCGroup, "5005", false, false);
  ASSERT_EQ(messages.size(), 1u);  // the list was emptied first
  const TSNChatmessage& m = messages[0];
  // This is the only chat row added, so its DBID is 1.
  EXPECT_EQ(m.DBID, 1);
  EXPECT_EQ(m.UniqueID, 77u);
  // Chatgroup is filled from the group's profile, so the display name comes through rather than
  // the account number.
  EXPECT_EQ(m.Chatgroup.UserName, "The group");
  EXPECT_EQ(m.SenderUser.UserID, "jane");
  EXPECT_EQ(m.text, "hello");
  EXPECT_EQ(DateTimeToUnix(m.timestamp), 1'600'000'000);  // chat times are not corrected
  EXPECT_EQ(m.chat_url, "c");
  EXPECT_EQ(m.link_url, "l");
  EXPECT_EQ(m.image_url, "iu");
  EXPECT_EQ(m.video_url, "vu");
  EXPECT_EQ(m.chatType, "CTPrivate");
  // AddChat got no parentID, so the parent reads back as "-1".
  EXPECT_EQ(m.chat_parent_id, "-1");
  // A local name is the group's account number, then a checksum of the stored path, then the
  // path's extension.
  EXPECT_EQ(m.imagefileLocal, "5005_1590886934.jpg");  // checksum of "img/a.jpg"
  EXPECT_EQ(m.videofileLocal, "5005_1864731930.mp4");  // checksum of "vid/a.mp4"
}

// In a list read, a video value of "0" is cleared and no local name is made from it. A single read
// by network id keeps "0" and makes a name from it like any other path.
TEST_F(ChatReadTest, VideoZeroIsEmptyOnlyInTheProfileRead) {
  AddChat({.uniqueID = 1, .group = group, .sender = jane, .video = "0", .networkID = "n1"});
  TSNChatmessageList messages;
  db.GetChatmessages(messages, TSNChatmessageType::SNCGroup, "5005", false, false);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].videofile, "");
  EXPECT_EQ(messages[0].videofileLocal, "");
  // No image was stored, so no image name is made either.
  EXPECT_EQ(messages[0].imagefileLocal, "");

  TSNChatmessage single;
  ASSERT_TRUE(db.GetChatmessage("n1", single, false));
  EXPECT_EQ(single.videofile, "0");
  EXPECT_EQ(single.videofileLocal, "5005_651767980.mp4");  // checksum of "0"
}

// The flag means different things in the two reads. Read by sender, a message is flagged when
// another message names it as parent. Read by group, the message that names a parent is flagged.
TEST_F(ChatReadTest, PrivateMessageNamedAsParentHasAConversation) {
  AddChat({.uniqueID = 1, .group = group, .sender = jane, .networkID = "root"});
  AddChat({.uniqueID = 2,
           .group = group,
           .sender = max,
           .networkID = "reply",
           .parentID = std::string("root")});
  AddChat({.uniqueID = 3, .group = group, .sender = jane, .networkID = "alone"});
  TSNChatmessageList byJane;
  // The user id "jane" selects her messages here, and OrderAndMessagePump selects the same sender
  // by the account "1001".
  db.GetChatmessages(byJane, TSNChatmessageType::SNCUser, "jane", false, false);
  ASSERT_EQ(byJane.size(), 2u);
  // "root" has a reply that names it; "alone" has none.
  EXPECT_TRUE(byJane[0].hasConversation);
  EXPECT_FALSE(byJane[1].hasConversation);

  TSNChatmessageList inGroup;
  db.GetChatmessages(inGroup, TSNChatmessageType::SNCGroup, "group", false, false);
  ASSERT_EQ(inGroup.size(), 3u);
  EXPECT_FALSE(inGroup[0].hasConversation);
  EXPECT_TRUE(inGroup[1].hasConversation);  // it names a parent
  EXPECT_FALSE(inGroup[2].hasConversation);
}

TEST_F(ChatReadTest, OrderAndMessagePump) {
  AddChat({.uniqueID = 1, .group = group, .sender = jane, .seconds = 20, .networkID = "a"});
  AddChat({.uniqueID = 2, .group = group, .sender = max, .seconds = 30, .networkID = "b"});
  AddChat({.uniqueID = 3, .group = group, .sender = jane, .seconds = 10, .networkID = "c"});
  int pumped = 0;
  // The callback counts pump calls; with the first flag set it runs once for each returned row, so
  // 3 times here.
  db.SetProcessMessages([&] { ++pumped; });
  TSNChatmessageList messages;
  db.GetChatmessages(messages, TSNChatmessageType::SNCGroup, "5005", true, false);
  EXPECT_THAT(NetworkIDs(messages), ElementsAre("a", "b", "c"));
  EXPECT_EQ(pumped, 3);
  // The same list is reused, and the result has 3 entries, not 6. Newest first sorts seconds 30
  // (b), 20 (a), 10 (c).
  db.GetChatmessages(messages, TSNChatmessageType::SNCGroup, "5005", false, true);
  EXPECT_THAT(NetworkIDs(messages), ElementsAre("b", "a", "c"));
  // A sender read by account number returns only jane's two rows, in the order they were added.
  db.GetChatmessages(messages, TSNChatmessageType::SNCUser, "1001", false, false);
  EXPECT_THAT(NetworkIDs(messages), ElementsAre("a", "c"));
  // An unknown user empties the list instead of leaving the earlier result in it.
  db.GetChatmessages(messages, TSNChatmessageType::SNCUser, "nobody", false, false);
  EXPECT_TRUE(messages.empty());
}

TEST_F(ChatReadTest, ThreadWalksRepliesAndParents) {
  AddChat({.uniqueID = 1, .group = group, .sender = jane, .networkID = "top"});
  AddChat({.uniqueID = 2,
           .group = group,
           .sender = max,
           .networkID = "mid",
           .parentID = std::string("top")});
  AddChat({.uniqueID = 3,
           .group = group,
           .sender = jane,
           .networkID = "low",
           .parentID = std::string("mid")});
  AddChat({.uniqueID = 4,
           .group = group,
           .sender = jane,
           .networkID = "side",
           .parentID = std::string("top")});
  TSNChatmessage mid;
  ASSERT_TRUE(db.GetChatmessage("mid", mid, false));
  TSNChatmessageList thread;
  // From "mid": first its parent "top", then the reply chain below it, deepest first (only "low"),
  // then "mid" itself.
  db.GetChatmessagesThread(thread, mid);
  EXPECT_THAT(NetworkIDs(thread), ElementsAre("top", "low", "mid"));

  TSNChatmessage top;
  ASSERT_TRUE(db.GetChatmessage("top", top, false));
  db.GetChatmessagesThread(thread, top);
  // One reply per level in front, then the root's other direct replies at the end.
  EXPECT_THAT(NetworkIDs(thread), ElementsAre("low", "mid", "top", "side"));
}

// Parent links that form a loop must not make the thread read run forever.
TEST_F(ChatReadTest, ThreadWithACycleEnds) {
  AddChat({.uniqueID = 1,
           .group = group,
           .sender = jane,
           .networkID = "a",
           .parentID = std::string("b")});
  AddChat({.uniqueID = 2,
           .group = group,
           .sender = max,
           .networkID = "b",
           .parentID = std::string("a")});
  AddChat({.uniqueID = 3,
           .group = group,
           .sender = max,
           .networkID = "self",
           .parentID = std::string("self")});
  TSNChatmessage a;
  ASSERT_TRUE(db.GetChatmessage("a", a, false));
  TSNChatmessageList thread;
  // Going up from "a" reaches "b", whose parent "a" is already in the thread, so each message is
  // listed once and the call returns.
  db.GetChatmessagesThread(thread, a);
  EXPECT_THAT(NetworkIDs(thread), ElementsAre("b", "a"));

  TSNChatmessage self;
  ASSERT_TRUE(db.GetChatmessage("self", self, false));
  db.GetChatmessagesThread(thread, self);
  EXPECT_THAT(NetworkIDs(thread), ElementsAre("self"));
}

TEST_F(ChatReadTest, OtherChatReads) {
  AddChat({.uniqueID = 11,
           .group = group,
           .sender = jane,
           .message = "it's here",
           .video = "0",
           .networkID = "x"});
  AddChat({.uniqueID = 12,
           .group = group,
           .sender = max,
           .message = "no",
           .networkID = "y",
           .parentID = std::string("x")});
  // The overload without a filter appends, so the placeholder stays at index 0 and the first
  // stored row is at index 1.
  TSNChatmessageList all{TSNChatmessage{}};
  db.GetChatmessages(all);
  ASSERT_EQ(all.size(), 3u);  // appended
  // Unlike the group read, this read keeps the "0" video value, but it still makes no local name
  // from it.
  EXPECT_EQ(all[1].videofile, "0");
  EXPECT_EQ(all[1].videofileLocal, "");

  TSNChatmessageList replies;
  // Reading the direct replies of "x" returns "y", which is flagged because it names a parent.
  db.GetChatmessagesByParentID(replies, "x");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_TRUE(replies[0].hasConversation);

  // The apostrophe in the search term is matched as text, so "it's here" is found.
  const auto found = db.SearchChatmessages("it's");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].UniqueIDNetwork, "x");
  EXPECT_EQ(found[0].imagefileLocal, "");

  // Looks up by UniqueID: 12 gives DBID 2, and an unknown id gives 0 rather than -1.
  EXPECT_EQ(db.GetChatDBID(12), 2);
  EXPECT_EQ(db.GetChatDBID(99), 0);
  EXPECT_EQ(db.GetChatNetworkID(11), "x");
  EXPECT_EQ(db.GetChatNetworkID(99), "");
  EXPECT_EQ(db.GetChatNetworkIDByDBID(2), "y");

  TSNChatmessage kept;
  kept.text = "kept";
  // A miss returns false and leaves the out-record as it was.
  EXPECT_FALSE(db.GetChatmessage("none", kept, false));
  EXPECT_EQ(kept.text, "kept");
}

TEST_F(ChatReadTest, ChatgroupsWithMessageCounts) {
  AddChat({.uniqueID = 1, .group = group, .sender = jane});
  AddChat({.uniqueID = 2, .group = group, .sender = jane});
  // Here jane is used as a group, so she appears in the group list as well as among the senders.
  AddChat({.uniqueID = 3, .group = jane, .sender = max});
  TSNUserList groups;
  // With true, rows are grouped by their group column and each group carries its message count:
  // "group" has 2 and jane has 1.
  db.GetChatgroup(groups, true);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].UserID, "group");
  EXPECT_EQ(groups[0].Statistic_count, 2);
  EXPECT_EQ(groups[1].UserID, "jane");
  EXPECT_EQ(groups[1].Statistic_count, 1);

  TSNUserList senders;
  // With false, rows are grouped by sender instead: jane sent 2 messages and max sent 1.
  db.GetChatgroup(senders, false);
  ASSERT_EQ(senders.size(), 2u);
  EXPECT_EQ(senders[0].UserID, "jane");
  EXPECT_EQ(senders[0].Statistic_count, 2);
  EXPECT_EQ(senders[1].Statistic_count, 1);
}

}  // namespace
}  // namespace kvr
