/*
 * Tests the media reads of the case database. GetFotos builds one list in this order: stored foto
 * rows, then images found in posting source code, then posting videos. Single-item reads,
 * existence checks, counts and album lists read the foto rows alone. The fixture adds profile
 * "jane"; tests add foto, posting and reaction rows and check albums, kinds, derived file names,
 * reactions and counts.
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
using testing::StoredSeconds;

// Joining "Album:FotoURL" lets one comparison check both the section order and the item order.
std::vector<std::string> Albums(const TSNFotoList& list) {
  std::vector<std::string> result;
  for (const auto& f : list) result.push_back(f.Album + ":" + f.FotoURL);
  return result;
}

class MediaReadTest : public testing::ContentCaseTest {
 protected:
  void SetUp() override { jane = AddProfile("1001", "jane", "Jane"); }
  int32_t jane = 0;
};

TEST_F(MediaReadTest, StoredMediaThenTimelineImagesThenTimelineVideos) {
  AddFoto({.number = 11,
           .owner = jane,
           .ownerAccount = "1001",
           .seconds = StoredSeconds(2020, 3, 2),
           .url = "https://f.example/new",
           .filename = "new.jpg",
           .album = "Trip"});
  AddFoto({.number = 10,
           .owner = jane,
           .ownerAccount = "1001",
           .seconds = StoredSeconds(2020, 3, 1),
           .url = "https://f.example/old",
           .filename = "old.jpg",
           .album = "Trip",
           .videoURL = "https://v.example/old"});
  AddPosting({.number = 1,
              .author = jane,
              .seconds = StoredSeconds(2020, 4, 1),
              .title = "Walk",
              .sourcecode = "<div style=\"background-image:url('https://i.example/bg.jpg')\">"
                            "<img src=\"https://i.example/a.jpg?x=1&amp;y=2\"></div>"});
  AddPosting({.number = 2,
              .author = jane,
              .seconds = StoredSeconds(2020, 4, 2),
              .url = "https://net.example/p/2",
              .title = "Clip",
              .videoURL = "https://v.example/2",
              .videoFile = "clip.mp4"});
  TSNFotoList media;
  db.GetFotos(media, false, "1001");
  // Stored fotos come oldest first. In a posting, the img tag comes before the background image
  // although it appears later in the source, and "&amp;" is decoded. The video entry carries the
  // posting's URL.
  EXPECT_THAT(Albums(media), ElementsAre("Trip:https://f.example/old", "Trip:https://f.example/new",
                                         "Timeline Images:https://i.example/a.jpg?x=1&y=2",
                                         "Timeline Images:https://i.example/bg.jpg",
                                         "Timeline Videos:https://net.example/p/2"));
  ASSERT_EQ(media.size(), 5u);
  // The stored row that has a video URL becomes an album video; the other stays an album foto.
  EXPECT_EQ(media[0].FotoType, TSNFotoType::FTAlbumVideo);
  EXPECT_EQ(media[1].FotoType, TSNFotoType::FTAlbumFoto);
  EXPECT_EQ(media[0].ImagelistItem, -1);
  EXPECT_EQ(media[0].Userdata.UserName, "Jane");

  const TSNFotoData& image = media[2];
  EXPECT_EQ(image.FotoType, TSNFotoType::FTTimelineFoto);
  // 2983870698: the checksum of "https://i.example/a.jpg?x=1&y=2".
  EXPECT_EQ(image.Filename, "1001_2983870698.jpg");
  EXPECT_EQ(image.title, "Walk");
  // Timeline items have no photo number and take their time from the posting.
  EXPECT_EQ(image.PhotoID, 0u);
  EXPECT_TRUE(image.TimestampOK);
  EXPECT_EQ(DateTimeToUnix(image.Timestamp), StoredSeconds(2020, 4, 1));

  const TSNFotoData& video = media[4];
  EXPECT_EQ(video.FotoType, TSNFotoType::FTTimelineVideo);
  EXPECT_EQ(video.title, "Clip");
  EXPECT_EQ(video.VideoData.VideoFilename, "clip.mp4");
  EXPECT_EQ(video.VideoData.VideoURL, "https://v.example/2");
  EXPECT_EQ(video.Userdata.DBID, jane);
}

TEST_F(MediaReadTest, TimelineImageNameIsAccountAndChecksum) {
  AddPosting({.number = 1, .author = jane, .sourcecode = "<img src=\"abc\">"});
  TSNFotoList media;
  db.GetFotos(media, false, "1001");
  ASSERT_EQ(media.size(), 1u);
  // The account number, then the checksum of the image address, then ".jpg".
  EXPECT_EQ(media[0].Filename, "1001_3395655888.jpg");
}

// Tags, reactions and source code of one item must not carry into the items after it.
TEST_F(MediaReadTest, EveryItemStartsFromAnEmptyRecord) {
  AddFoto({.number = 10,
           .owner = jane,
           .url = "u",
           .sourcecode = "page text",
           .tags = R"(["tagged"])"});
  // Attaches one reaction to foto number 10, the first item.
  AddReaction(10, jane, int64_t{1}, 1);
  AddPosting({.number = 1,
              .author = jane,
              .seconds = 5,
              .sourcecode = "<img src=\"x\">",
              .videoFile = "v.mp4"});
  TSNFotoList media;
  db.GetFotos(media, false, "1001");
  ASSERT_EQ(media.size(), 3u);
  EXPECT_THAT(media[0].tags, ElementsAre("tagged"));
  EXPECT_EQ(media[0].reactions.size(), 1u);
  EXPECT_EQ(media[0].sourcecode, "page text");
  for (size_t i = 1; i < media.size(); ++i) {
    EXPECT_TRUE(media[i].tags.empty()) << i;
    EXPECT_TRUE(media[i].reactions.empty()) << i;
    EXPECT_EQ(media[i].sourcecode, "") << i;
    // Each timeline item counts one appearance when the list is not grouped.
    EXPECT_EQ(media[i].appearanceCount, 1) << i;
  }
}

TEST_F(MediaReadTest, PostingFindsMediaOfTheSameOwnerAndSecond) {
  const int32_t max = AddProfile("2002", "max");
  for (int year : {2018, 2019}) {
    // Noon on 1 June of each year.
    const int64_t second = StoredSeconds(year, 6, 1, 12);
    AddFoto({.number = year, .owner = jane, .seconds = second, .filename = "same.jpg"});
    AddFoto({.number = year + 10, .owner = jane, .seconds = second + 1, .filename = "later.jpg"});
    AddFoto({.number = year + 20, .owner = max, .seconds = second, .filename = "other.jpg"});
    AddPosting({.number = year,
                .author = jane,
                .seconds = second,
                .videoURL = "https://v/1",
                .videoFile = "v.mp4"});
  }
  TSNPostingList postings;
  db.GetPostings(postings, "jane", true);
  ASSERT_EQ(postings.size(), 2u);
  TSNUserData profile;
  profile.UserIDNumber = "1001";

  TSNFotoList of2018;
  db.GetFotos(of2018, profile, postings[0]);  // its read time is 9 hours earlier
  ASSERT_EQ(of2018.size(), 1u);
  EXPECT_EQ(of2018[0].FotoType, TSNFotoType::FTTimelineVideo);
  EXPECT_EQ(of2018[0].Album, "Timeline Videos");

  TSNFotoList of2019;
  db.GetFotos(of2019, profile, postings[1]);
  // In 2019 only the foto with the same owner and the same second matches. "later.jpg" is one
  // second off and "other.jpg" has another owner. The posting's video follows.
  ASSERT_EQ(of2019.size(), 2u);
  EXPECT_EQ(of2019[0].Filename, "same.jpg");
  EXPECT_EQ(of2019[0].PhotoID, 2019u);
  EXPECT_EQ(of2019[1].FotoType, TSNFotoType::FTTimelineVideo);
}

TEST_F(MediaReadTest, GroupingByAddressCountsAppearancesAndMovesToTheEnd) {
  AddPosting({.number = 1, .author = jane, .seconds = 1, .sourcecode = "<img src=\"a\">"});
  AddPosting(
      {.number = 2, .author = jane, .seconds = 2, .sourcecode = "<img src=\"b\"><img src=\"a\">"});
  TSNFotoList grouped;
  // Grouping by address merges the two "a" images into one entry with a count of 2 and puts it
  // after "b".
  db.GetFotos(grouped, true, "1001");
  ASSERT_EQ(grouped.size(), 2u);
  EXPECT_EQ(grouped[0].FotoURL, "b");
  EXPECT_EQ(grouped[1].FotoURL, "a");
  EXPECT_EQ(grouped[1].appearanceCount, 2);
  TSNFotoList all;
  db.GetFotos(all, false, "1001");
  // Without grouping, each occurrence is its own entry.
  EXPECT_EQ(all.size(), 3u);
}

TEST_F(MediaReadTest, WithoutAccountAllMediaAndAllPostingsNewestFirst) {
  const int32_t max = AddProfile("2002", "max");
  AddFoto({.number = 1, .owner = max, .seconds = 2, .filename = "m.jpg"});
  AddFoto({.number = 2, .owner = jane, .seconds = 1, .filename = "j.jpg"});
  AddPosting({.number = 1, .author = jane, .seconds = 1, .sourcecode = "<img src=\"old\">"});
  AddPosting({.number = 2, .author = max, .seconds = 2, .sourcecode = "<img src=\"new\">"});
  TSNFotoList media;
  // An empty account selects the media of every owner.
  db.GetFotos(media, false, "");
  ASSERT_EQ(media.size(), 4u);
  // Stored fotos come oldest first and postings newest first; the timeline file name uses the
  // author's account "2002".
  EXPECT_EQ(media[0].Filename, "j.jpg");
  EXPECT_EQ(media[1].Filename, "m.jpg");
  EXPECT_EQ(media[2].FotoURL, "new");
  EXPECT_EQ(media[2].Filename, "2002_2493685079.jpg");  // the checksum of "new"
  EXPECT_EQ(media[3].FotoURL, "old");
}

TEST_F(MediaReadTest, SingleItemReads) {
  const int32_t max = AddProfile("2002", "max");
  AddFoto({.number = 10,
           .owner = jane,
           .seconds = StoredSeconds(2020, 1, 1),
           .url = "u",
           .location = "L",
           .title = "T",
           .filename = "o'hara.jpg",
           .album = "A",
           .publisher = max,
           .tags = R"(["t"])",
           .timestampError = int64_t{1}});
  AddReaction(10, max, int64_t{2}, 1);
  // A reaction on number 0; the failed read below still loads it.
  AddReaction(0, max, int64_t{3}, 1);

  TSNFotoData foto;
  foto.FotoType = TSNFotoType::FTTimelineFoto;
  // The apostrophe in the file name is matched as text.
  ASSERT_TRUE(db.GetFoto("o'hara.jpg", foto));
  EXPECT_EQ(foto.PhotoID, 10u);
  EXPECT_EQ(foto.Publisher.DBID, max);
  // A stored timestamp error turns TimestampOK off.
  EXPECT_FALSE(foto.TimestampOK);
  EXPECT_THAT(foto.tags, ElementsAre("t"));
  EXPECT_EQ(foto.Location, "L");
  EXPECT_EQ(foto.FotoType, TSNFotoType::FTTimelineFoto);  // single reads leave the kind
  ASSERT_EQ(foto.reactions.size(), 1u);
  EXPECT_EQ(foto.reactions[0].ReactionType, TSNReactionType::SNRTHaha);

  TSNFotoData byNumber;
  ASSERT_TRUE(db.GetFoto(int64_t{10}, byNumber));
  EXPECT_EQ(byNumber.Filename, "o'hara.jpg");

  TSNFotoData missing;
  missing.title = "kept";
  EXPECT_FALSE(db.GetFoto(int64_t{77}, missing));
  EXPECT_EQ(missing.title, "kept");
  ASSERT_EQ(missing.reactions.size(), 1u);  // the reactions of the number it holds (0)
  EXPECT_FALSE(db.GetFoto("none.jpg", missing));
}

TEST_F(MediaReadTest, CountsAndLists) {
  const int32_t max = AddProfile("2002", "max");
  AddFoto({.number = 1, .owner = jane, .ownerAccount = "1001", .album = "B'day"});
  AddFoto({.number = 2, .owner = jane, .ownerAccount = "1001", .album = "Trip"});
  AddFoto({.number = 3, .owner = jane, .ownerAccount = "1001", .album = "B'day"});
  AddFoto({.number = 4, .owner = max, .ownerAccount = "2002", .album = "Trip"});
  AddFoto({.number = 5, .owner = 99, .ownerAccount = "9999"});
  EXPECT_TRUE(db.FotoExists(3));
  EXPECT_FALSE(db.FotoExists(6));
  EXPECT_EQ(db.GetFotoDBID(2), 2);
  // An unknown number gives -1 here, where GetChatDBID gives 0.
  EXPECT_EQ(db.GetFotoDBID(6), -1);
  EXPECT_EQ(db.GetFotoCount("1001"), 3);
  EXPECT_EQ(db.GetFotoMediaCount("1001", "B'day"), 2);
  // The stale entry must be cleared; each album name is listed once, though "B'day" has two fotos.
  std::vector<std::string> albums{"stale"};
  db.GetFotoAlbumlistByUser("1001", albums);
  EXPECT_THAT(albums, ElementsAre("B'day", "Trip"));
  TSNUserList owners;
  db.GetFotoUser(owners);
  ASSERT_EQ(owners.size(), 2u);  // the owner 99 has no profile
  EXPECT_EQ(owners[0].UserID, "jane");
  EXPECT_EQ(owners[1].UserID, "max");
}

}  // namespace
}  // namespace kvr
