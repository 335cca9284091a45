/*
 * Tests the photo and video record: its JSON writer and reader, clear, derived file names and
 * identifiers, tag text and equality. The sample from Foto() sets every field, and FotoJson gives
 * its expected text with the mediatype part chosen by the caller. Reading takes keys in order
 * without clearing first. A rejected value stops the reading, and later fields keep their earlier
 * values. Reactions and comments are nested as the posting tests define them.
 */
#include "records/foto_data.h"

#include <gtest/gtest.h>

#include "record_samples.h"

namespace kvr {
namespace {

using testing::Profile;
using testing::ProfileJson;

// Sample with every field set. The timestamp is 1000 Unix seconds, and the type is a timeline
// video.
TSNFotoData Foto() {
  TSNFotoData foto;
  foto.PhotoID = 21;
  foto.Timestamp = UnixToDateTime(1000);
  foto.TimestampOK = true;
  foto.Location = "Nice";
  foto.FotoURL = "https://example.com/f/1.jpg";
  foto.Filename = "100_Foto_21.jpg";
  foto.Album = "Holidays";
  foto.title = "Beach";
  foto.sourcecode = "<img>";
  foto.Userdata = Profile("Jane", "jane", "100", 2);
  foto.Userdata.UserURL = "https://example.com/jane";
  foto.Publisher = Profile("Max", "max", "200", 4);
  foto.FotoType = TSNFotoType::FTTimelineVideo;
  foto.VideoData = {"https://v.example/1", "v1.mp4"};
  foto.reactionCount = 5;
  foto.appearanceCount = 3;
  foto.tags = {"beach"};
  return foto;
}

// The profile's empty "userurl" entry (12 characters) is replaced with the escaped URL. The
// mediatype text goes between publisher and reactions. TimestampOK, sourcecode, tags and both
// counts are not written.
std::string FotoJson(std::string_view mediatype) {
  std::string userJson = ProfileJson("Jane", "jane", "100", 2);
  userJson.replace(userJson.find(R"("userurl":"")"), 12,
                   R"("userurl":"https:\/\/example.com\/jane")");
  return R"({"photoid":"21","album":"Holidays","timestamp":"1000","title":"Beach",)"
         R"("location":"Nice","fotourl":"https:\/\/example.com\/f\/1.jpg",)"
         R"("fotofilename":"100_Foto_21.jpg","videofilename":"v1.mp4",)"
         R"("videourl":"https:\/\/v.example\/1","user":)" +
         userJson + R"(,"publisher":)" + ProfileJson("Max", "max", "200", 4) +
         std::string(mediatype) + R"(,"reactions":[],"comments":[]})";
}

TEST(TSNFotoData, WritesTheMediaObject) {
  EXPECT_EQ(Foto().toJSON(), FotoJson(R"(,"mediatype":"FTTimelineVideo")"));
}

TEST(TSNFotoData, MediaTypeWordOrNoKeyForARawValue) {
  struct Case {
    uint8_t type;
    std::string_view key;
  };
  // Raw values 0 to 3 map to the four words. Any other value leaves out the mediatype key
  // altogether.
  const Case cases[] = {
      {0, R"(,"mediatype":"FTAlbumFoto")"},
      {1, R"(,"mediatype":"FTAlbumVideo")"},
      {2, R"(,"mediatype":"FTTimelineFoto")"},
      {3, R"(,"mediatype":"FTTimelineVideo")"},
      {4, ""},
      {7, ""},
  };
  for (const auto& c : cases) {
    TSNFotoData foto = Foto();
    foto.FotoType = static_cast<TSNFotoType>(c.type);
    EXPECT_EQ(foto.toJSON(), FotoJson(c.key)) << int{c.type};
  }
}

TEST(TSNFotoData, ReactionsAndCommentsAreNestedInOrder) {
  TSNFotoData foto = Foto();
  foto.reactions.resize(2);
  foto.reactions[0].user = Profile("Max", "max", "100");
  foto.reactions[0].PostingID = 7;
  foto.reactions[1].ReactionType = TSNReactionType::SNRTWow;
  foto.comments.resize(1);
  foto.comments[0].CommentID = 11;
  const TJSONObject object = foto.toJSONObject();
  ASSERT_EQ(object["reactions"].size(), 2u);
  // A reaction is written with its computed id, the same value the posting tests get for this
  // profile, posting 7 and type 0, although the id field was never set.
  EXPECT_EQ(object["reactions"][0]["id"], 350743501u);
  EXPECT_EQ(object["reactions"][1]["reactiontype"], "SNRTWow");
  EXPECT_EQ(object["comments"][0]["id"], 11u);
}

TEST(TSNFotoData, ReadsBackWhatItWrites) {
  TSNFotoData source = Foto();
  // Quotes, a backslash, a slash, a script tag, a control byte and an emoji in the title must
  // survive the round trip.
  source.title = "\"q\" \\ / <script> \x01 \U0001F600";
  source.reactions.resize(1);
  source.reactions[0].user = Profile("Max", "max", "100");
  source.reactions[0].PostingID = 7;
  source.comments.resize(1);
  source.comments[0].CommentID = 11;
  source.comments[0].Content = "wow";

  TSNFotoData copy;
  copy.importJSON(source.toJSON());
  // isEqual alone is not enough here, because it ignores the URL and file fields checked below.
  EXPECT_TRUE(copy.isEqual(source));
  EXPECT_EQ(copy.FotoURL, source.FotoURL);
  EXPECT_EQ(copy.Filename, "100_Foto_21.jpg");
  EXPECT_EQ(copy.VideoData.VideoURL, "https://v.example/1");
  EXPECT_EQ(copy.VideoData.VideoFilename, "v1.mp4");
  EXPECT_EQ(copy.Userdata.UserURL, "https://example.com/jane");
  EXPECT_EQ(copy.Publisher.DBID, 4);
  EXPECT_EQ(copy.FotoType, TSNFotoType::FTTimelineVideo);
  ASSERT_EQ(copy.reactions.size(), 1u);
  EXPECT_EQ(copy.reactions[0].id, 350743501u);
  ASSERT_EQ(copy.comments.size(), 1u);
  EXPECT_EQ(copy.comments[0].Content, "wow");
  EXPECT_EQ(copy.toJSON(), source.toJSON());
}

TEST(TSNFotoData, ReaderDoesNotClearFirst) {
  TSNFotoData foto = Foto();
  // Only keys present are read, and nothing is cleared, so fields that are never written, such as
  // sourcecode, tags and appearanceCount, keep the sample values.
  foto.importJSON(R"({"photoid":"8","album":"New"})");
  EXPECT_EQ(foto.PhotoID, 8u);
  EXPECT_EQ(foto.Album, "New");
  EXPECT_EQ(foto.title, "Beach");
  EXPECT_EQ(foto.sourcecode, "<img>");
  EXPECT_EQ(foto.tags, std::vector<std::string>{"beach"});
  EXPECT_EQ(foto.appearanceCount, 3);
}

TEST(TSNFotoData, ReaderTakesOnlyUnsignedTimes) {
  TSNFotoData foto = Foto();
  // The timestamp is read as unsigned seconds. "-1" is rejected and stops the reading after
  // photoid and album, so the time and location stay as before.
  foto.importJSON(R"({"photoid":"8","album":"A","timestamp":"-1","location":"L"})");
  EXPECT_EQ(foto.PhotoID, 8u);
  EXPECT_EQ(foto.Timestamp, UnixToDateTime(1000));
  EXPECT_EQ(foto.Location, "Nice");
  // The largest 32-bit unsigned value is accepted, and the location after it is read.
  foto.importJSON(R"({"photoid":"8","album":"A","timestamp":"4294967295","location":"L"})");
  EXPECT_EQ(UnixTimeText(foto.Timestamp), "4294967295");
  EXPECT_EQ(foto.Location, "L");
}

TEST(TSNFotoData, UnknownMediaTypeKeepsTheTypeAndMissingOneStopsTheReading) {
  TSNFotoData source = Foto();
  source.FotoType = TSNFotoType::FTAlbumVideo;
  std::string json = source.toJSON();
  // Replaces the 12-character word with an unknown one. That word leaves the type unchanged but
  // does not stop the reading, so the reactions are replaced by the empty written list.
  json.replace(json.find("FTAlbumVideo"), 12, "FTPanorama");
  TSNFotoData foto = Foto();
  foto.reactions.resize(2);
  foto.importJSON(json);
  EXPECT_EQ(foto.FotoType, TSNFotoType::FTTimelineVideo);
  EXPECT_TRUE(foto.reactions.empty());

  // Raw type 7 writes no mediatype key. Its absence stops the reading after the file names, so the
  // new Filename is taken but the two reactions stay.
  source.FotoType = static_cast<TSNFotoType>(7);
  source.Filename = "other.jpg";
  foto = Foto();
  foto.reactions.resize(2);
  foto.importJSON(source.toJSON());
  EXPECT_EQ(foto.Filename, "other.jpg");
  EXPECT_EQ(foto.FotoType, TSNFotoType::FTTimelineVideo);
  EXPECT_EQ(foto.reactions.size(), 2u);
}

TEST(TSNFotoData, ClearResetsNamesAndKeepsTagsAndLists) {
  TSNFotoData foto = Foto();
  foto.reactions.resize(1);
  foto.comments.resize(2);
  // Clear resets ids, time, strings, counts and type, and sets appearanceCount to 1. Tags,
  // reactions, comments, TimestampOK and sourcecode are kept.
  foto.clear();
  EXPECT_EQ(foto.PhotoID, 0u);
  EXPECT_EQ(foto.Timestamp, 0.0);
  EXPECT_EQ(foto.Album, "");
  EXPECT_EQ(foto.FotoURL, "");
  EXPECT_EQ(foto.VideoData.VideoURL, "");
  EXPECT_EQ(foto.Userdata.UserName, "");
  EXPECT_EQ(foto.Userdata.UserIDNumber, "");
  EXPECT_EQ(foto.Publisher.UserID, "");
  EXPECT_EQ(foto.reactionCount, 0);
  EXPECT_EQ(foto.FotoType, TSNFotoType::FTAlbumFoto);
  EXPECT_EQ(foto.appearanceCount, 1);
  // Only the three names of the nested profiles are cleared.
  EXPECT_EQ(foto.Userdata.DBID, 2);
  EXPECT_EQ(foto.Userdata.UserURL, "https://example.com/jane");
  EXPECT_EQ(foto.tags, std::vector<std::string>{"beach"});
  EXPECT_EQ(foto.reactions.size(), 1u);
  EXPECT_EQ(foto.comments.size(), 2u);
  EXPECT_TRUE(foto.TimestampOK);
  EXPECT_EQ(foto.sourcecode, "<img>");
}

TEST(TSNFotoData, FileNamesAndIdentifiers) {
  TSNFotoData foto = Foto();
  EXPECT_EQ(foto.getFilename(), "100_Foto_21.jpg");
  foto.VideoData.VideoURL = "abc";
  // Video names use the owner's UserIDNumber and a number derived from VideoURL; "abc" gives the
  // same number in the posting tests.
  EXPECT_EQ(foto.getVideoFilename(), "100_3395655888.mp4");
  EXPECT_EQ(foto.getVideoTumbnailFilename(), "100_VideoThumb_3395655888.jpg");

  EXPECT_EQ(foto.createFotoID_ReportBuilder(), "3c59dc048e8850243be8079a5c74d079");  // "21"
  foto.PhotoID = 0;
  // With PhotoID zero, the report builder first assigns a new PhotoID, as a side effect, and
  // builds its text from that.
  EXPECT_EQ(foto.createFotoID_ReportBuilder(), "a005b28f0c7c53da68499b1a1c54d095");
  EXPECT_EQ(foto.PhotoID, 763400937u);
  foto.PhotoID = 5;
  // createFotoID computes the id again even though PhotoID is already non-zero, and stores the
  // result.
  EXPECT_EQ(foto.createFotoID(), 763400937u);
  EXPECT_EQ(foto.PhotoID, 763400937u);
}

TEST(TSNFotoData, TagsTextAsForPostings) {
  TSNFotoData foto;
  foto.JsonToTag(R"(["a","b"])");
  EXPECT_EQ(foto.tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(foto.tagsToJson(), R"(["a","b"])");
  // Text that does not parse empties the tags instead of keeping the old ones.
  foto.JsonToTag("{broken");
  EXPECT_TRUE(foto.tags.empty());
}

TEST(TSNFotoData, IsEqualComparesOwnerPublisherAndDescription) {
  const TSNFotoData base = Foto();
  TSNFotoData other = Foto();
  // The URL takes no part in equality; the publisher and the title do.
  other.FotoURL = "elsewhere";
  EXPECT_TRUE(base.isEqual(other));
  other.Publisher.UserID = "someone";
  EXPECT_FALSE(base.isEqual(other));
  other = Foto();
  other.title = "Sea";
  EXPECT_FALSE(base.isEqual(other));
}

}  // namespace
}  // namespace kvr
