/*
 * Tests the chat message record: its JSON writer and reader, the validity check, the derived media
 * file names and identifiers, and the two text layouts. Most tests start from the full sample
 * built by Message(), change one thing, and compare against exact expected text, so the key order
 * and escaping are pinned down. The reading tests show that importJSON takes keys in order and
 * stops at the first value it cannot convert. Fields read before that point keep their new values,
 * and later fields keep their old ones.
 */
#include "records/chatmessage.h"

#include <gtest/gtest.h>

#include "record_samples.h"
#include "records/timestamp_format.h"

namespace kvr {
namespace {

using testing::Profile;
using testing::ProfileJson;

// Builds a fully populated sample. UniqueID is the largest uint64 value, so any narrowing on write
// or read would show up. A timestamp equal to UnixDateDelta is written as "0".
TSNChatmessage Message() {
  TSNChatmessage message;
  message.DBID = 3;
  message.UniqueID = 18446744073709551615u;
  message.UniqueIDNetwork = "42";
  message.Chatgroup = Profile("Group", "group", "500", 6);
  message.SenderUser = Profile("Jane", "jane", "100", 2);
  message.text = "Hi";
  message.timestamp = UnixDateDelta;
  message.videofile = "v";
  message.imagefile = "i";
  message.imagefileLocal = "jane_chatimage_42.jpg";
  message.chatType = "CTGroupchat";
  message.chat_parent_id = "41";
  message.chat_url = "https://c";
  message.image_url = "https://i";
  message.hasConversation = true;
  return message;
}

// The expected text fixes the key order. videofileLocal, link_url and video_url are written even
// when empty, hasConversation is not written, and "/" is escaped as "\/". mediafiles holds only
// the image name because videofileLocal is empty.
TEST(TSNChatmessage, WritesTheChatMessageObject) {
  EXPECT_EQ(Message().toJSON(),
            R"({"id":"3","UniqueID":"18446744073709551615","UniqueIDNetwork":"42","text":"Hi",)"
            R"("timestamp":"0","videofile":"v","videofileLocal":"","imagefile":"i",)"
            R"("imagefileLocal":"jane_chatimage_42.jpg","mediafiles":["jane_chatimage_42.jpg"],)"
            R"("chatType":"CTGroupchat","chat_parent_id":"41","chat_url":"https:\/\/c",)"
            R"("link_url":"","image_url":"https:\/\/i","video_url":"","Chatgroup":)" +
                ProfileJson("Group", "group", "500", 6) + R"(,"SenderUser":)" +
                ProfileJson("Jane", "jane", "100", 2) + "}");
}

TEST(TSNChatmessage, MediaFilesListTheLocalCopiesImageFirst) {
  struct Case {
    std::string_view image, video, files;
  };
  // Each non-empty local copy is listed, image before video, and empty names are left out, so two
  // empty names give an empty array.
  const Case cases[] = {
      {"", "", "[]"},
      {"a.jpg", "", R"(["a.jpg"])"},
      {"", "b.mp4", R"(["b.mp4"])"},
      {"a.jpg", "b.mp4", R"(["a.jpg","b.mp4"])"},
  };
  for (const auto& c : cases) {
    TSNChatmessage message = Message();
    message.imagefileLocal = c.image;
    message.videofileLocal = c.video;
    EXPECT_EQ(ToCompactJson(message.toJSONObject()["mediafiles"]), c.files);
  }
}

TEST(TSNChatmessage, HostileTextIsEscapedExactly) {
  TSNChatmessage message = Message();
  message.text = "</script><script>alert('x')</script>\"\\\x1b\u00a0\U0001F4AC";
  message.text += std::string(1, '\0') + "end";
  EXPECT_EQ(ToCompactJson(message.toJSONObject()["text"]),
            R"("<\/script><script>alert('x')<\/script>\"\\\u001B\u00A0\uD83D\uDCAC\u0000end")");
}

TEST(TSNChatmessage, ReadsBackWhatItWrites) {
  TSNChatmessage source = Message();
  // CRLF, quotes, an emoji and a time one day before 1970, which gives negative Unix seconds, all
  // have to survive the round trip.
  source.text = "line\r\nbreak \"q\" \U0001F600";
  source.timestamp = UnixToDateTime(-86400);
  source.videofileLocal = "jane_chatvideo_42.mp4";
  source.link_url = "https://l";
  source.video_url = "https://v";
  TSNChatmessage copy;
  copy.importJSON(source.toJSON());
  EXPECT_EQ(copy.DBID, 3);
  EXPECT_EQ(copy.UniqueID, 18446744073709551615u);
  EXPECT_EQ(copy.text, source.text);
  EXPECT_EQ(copy.timestamp, source.timestamp);
  EXPECT_EQ(copy.videofileLocal, "jane_chatvideo_42.mp4");
  EXPECT_EQ(copy.chat_parent_id, "41");
  EXPECT_TRUE(copy.Chatgroup.isEqual(source.Chatgroup));
  EXPECT_TRUE(copy.SenderUser.isEqual(source.SenderUser));
  // hasConversation is never written, so the copy keeps its default false.
  EXPECT_FALSE(copy.hasConversation);
  // Writing the copy again gives the same text, so every written field was restored.
  EXPECT_EQ(copy.toJSON(), source.toJSON());
}

TEST(TSNChatmessage, UniqueIdReadsSignedAndUnsignedText) {
  struct Case {
    std::string_view text;
    uint64_t id;
  };
  // UniqueID text is accepted as signed or unsigned 64-bit: "-1" wraps to the maximum, and 2^63
  // fits only as unsigned. Text that overflows, is not a number, or is empty leaves the preset 99
  // and stops the reading.
  const Case cases[] = {
      {"7", 7},
      {"-1", 18446744073709551615u},
      {"9223372036854775808", 9223372036854775808u},
      {"18446744073709551616", 99},
      {"x", 99},
      {"", 99},
  };
  for (const auto& c : cases) {
    TSNChatmessage message;
    message.UniqueID = 99;
    message.importJSON(R"({"id":"1","UniqueID":")" + std::string(c.text) +
                       R"(","UniqueIDNetwork":"n"})");
    EXPECT_EQ(message.UniqueID, c.id) << c.text;
    // UniqueIDNetwork comes after UniqueID, so it is read only when the UniqueID text was
    // accepted.
    EXPECT_EQ(message.UniqueIDNetwork, c.id == 99 ? "" : "n") << c.text;
  }
}

TEST(TSNChatmessage, ReaderStopsAtTheFirstFailure) {
  TSNChatmessage message = Message();
  // "id" fails first, so nothing is taken and DBID and UniqueID keep the sample values.
  message.importJSON(R"({"id":"x","UniqueID":"5"})");
  EXPECT_EQ(message.DBID, 3);
  EXPECT_EQ(message.UniqueID, 18446744073709551615u);
  // The timestamp must be whole seconds. "1.5" stops the reading after id, UniqueID, network id
  // and text were taken, and the timestamp keeps the sample value.
  message.importJSON(
      R"({"id":"8","UniqueID":"5","UniqueIDNetwork":"n","text":"t","timestamp":"1.5"})");
  EXPECT_EQ(message.DBID, 8);
  EXPECT_EQ(message.text, "t");
  EXPECT_EQ(message.timestamp, UnixDateDelta);
}

// A message is valid when its text is non-empty or its timestamp gives Unix seconds of zero or
// more. 0.0 lies before 1970, so it needs text.
TEST(TSNChatmessage, ValidWithTextOrATimeFrom1970) {
  struct Case {
    std::string_view text;
    TDateTime timestamp;
    bool valid;
  };
  const Case cases[] = {
      {"", 0.0, false},
      {"x", 0.0, true},
      {"", UnixDateDelta, true},
      {"", EncodeDateTime(1969, 12, 31, 23, 59, 59), false},
      {"", EncodeDateTime(1969, 12, 31, 23, 59, 59, 600), true},  // -0.4 s truncates to 0
  };
  for (const auto& c : cases) {
    TSNChatmessage message;
    message.text = c.text;
    message.timestamp = c.timestamp;
    EXPECT_EQ(message.isValide(), c.valid) << c.text << " " << c.timestamp;
  }
}

// Names are the sender's UserID, "_chatimage_" or "_chatvideo_", UniqueIDNetwork and the
// extension. The video name is built even though videofileLocal is empty.
TEST(TSNChatmessage, MediaFileNamesUseSenderHandleAndNetworkId) {
  const TSNChatmessage message = Message();
  EXPECT_EQ(message.getImagefile(), "jane_chatimage_42.jpg");
  EXPECT_EQ(message.getVideofile(), "jane_chatvideo_42.mp4");
}

TEST(TSNChatmessage, UniqueIdFallsBackToTheSenderNumber) {
  TSNChatmessage message = Message();
  // A second call must give the same value.
  EXPECT_EQ(message.getUniqueID(), 966562057);  // "42" "jane" "0"
  EXPECT_EQ(message.getUniqueID(), 966562057);
  // With UserID empty, UserIDNumber takes its place in the identifier.
  message.SenderUser.UserID.clear();
  message.SenderUser.UserIDNumber = "555";
  EXPECT_EQ(message.getUniqueID(), 632779695);  // "42" "555" "0"
  // This network id drives the identifier to exactly INT32_MIN, which must come back unchanged as
  // a signed value.
  message.UniqueIDNetwork = "\u01de\u01bc\u01db\u01f2";
  message.SenderUser.UserID = "jane";
  EXPECT_EQ(message.getUniqueID(), INT32_MIN);
  // The report builder form is a 32-digit lowercase hex string computed from the sample.
  EXPECT_EQ(Message().createchatID_ReportBuilder(), "a1d0c6e83f027327d8461063f4ac58a6");  // "42"
}

TEST(TSNChatmessage, MultilineTextHasTenLabelledLines) {
  const TSNChatmessage message = Message();
  const std::string time = formatTimestampUTC(message.timestamp);
  // Labels are padded to sixteen columns and every line ends with a newline. Identifier is
  // UniqueIDNetwork, Reference is chat_parent_id, and the Video, Image, Chat and Link lines show
  // the URLs, so Video is empty even though videofile is "v". Empty values still get a line.
  EXPECT_EQ(message.toText(true),
            "Identifier:     42\n"
            "Publisher:      Jane, jane, 100\n"
            "Group:          Group, group, 500\n"
            "Text:           Hi\n"
            "Timestamp:      " +
                time +
                "\n"
                "Reference:      41\n"
                "Video:          \n"
                "Image:          https://i\n"
                "Chat:           https://c\n"
                "Link:           \n");
}

TEST(TSNChatmessage, SingleLineTextEndsEveryValueWithAComma) {
  TSNChatmessage message = Message();
  const std::string time = formatTimestampUTC(message.timestamp);
  // Fourteen values in the same order as the multiline form, each followed by a comma, so empty
  // values show as ",," and the text ends with a comma.
  EXPECT_EQ(message.toText(false),
            "42,Jane,jane,100,Group,group,500,Hi," + time + ",41,,https://i,https://c,,");
  message = TSNChatmessage();
  message.timestamp = EncodeDateTime(2024, 5, 6, 7, 8, 9);
  // A default message gives empty fields, but the timestamp is still formatted.
  EXPECT_EQ(message.toText(false), ",,,,,,,," + formatTimestampUTC(message.timestamp) + ",,,,,,");
}

}  // namespace
}  // namespace kvr
