#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/datetime.h"
#include "common/json.h"
#include "records/user_data.h"

namespace kvr {

enum class TSNReactionType : uint8_t {
  SNRTLike = 0,
  SNRTLove = 1,
  SNRTHaha = 2,
  SNRTWow = 3,
  SNRTSad = 4,
  SNRTAngry = 5,
};
enum class TSNReactionRootType : uint8_t { SNRRTPosting = 0, SNRRTFoto = 1 };
enum class TSlideshowMediaType : uint8_t { SMTImage = 0, SMTVideo = 1 };

// "SNRTLike".."SNRTAngry"; the empty text for a raw value outside 0..5.
std::string ReactionTypeWord(TSNReactionType type);

struct TSNVideoData {
  std::string VideoURL;
  std::string VideoFilename;
};

struct TSlideshowItem {
  std::string url;
  std::string thumbnailURL;
  TSlideshowMediaType mediaType = TSlideshowMediaType::SMTImage;
};

using TSNImageList = std::vector<std::string>;

// Unix time text of a date-time: signed whole seconds since 1970, the value taken as UTC.
std::string UnixTimeText(TDateTime value);

struct TSNCommentData {
  TSNUserData user;
  std::string Content;
  TDateTime Timestamp = 0;
  std::string writtenTimestamp;
  uint32_t CommentID = 0;
  bool Answer = false;
  uint32_t AnswerID = 0;
  uint32_t PostingID = 0;
  std::string NetworkID;

  TJSONObject toJSONObject() const;
  std::string toJSON() const;
  void importJSON(std::string_view aJSON);
  bool containsContent() const;
  bool isEqual(const TSNCommentData& aComment) const;
  uint32_t createCommentID() const;
};

struct TSNReactionData {
  uint32_t id = 0;
  TSNUserData user;
  uint32_t PostingID = 0;
  TDateTime Timestamp = 0;
  // May hold a raw stored value outside 0..5; such a reaction writes no "reactiontype".
  TSNReactionType ReactionType = TSNReactionType::SNRTLike;
  TSNReactionRootType RootType = TSNReactionRootType::SNRRTPosting;

  // Runs getid first, hence not const.
  TJSONObject toJSONObject();
  std::string toJSON();
  void importJSON(std::string_view aJSON);
  uint32_t getid();
  void clear();
  bool isEqual(const TSNReactionData& aReaction) const;
};

using TSNCommentList = std::vector<TSNCommentData>;
using TSNReactionList = std::vector<TSNReactionData>;

struct TSNPostingData {
  uint32_t PostingID = 0;
  std::string PostingID_Network;
  TDateTime Timestamp = 0;
  std::string TimeZone;
  std::string PostingURL;
  std::string Location;
  std::string Title;
  std::vector<std::shared_ptr<const void>> Image;  // picture objects; never filled here
  std::vector<std::string> LinkedMedia;
  TSNImageList ImageFiles;
  TSNUserData Userdata;
  TSNUserData QuotedUser;
  std::string Sourcecode;
  std::string Text;
  std::string FremdText;
  std::string ClearTextForSearch;
  std::string Stylesheet;
  int32_t StyleID = 0;
  TSNVideoData Video;
  std::string CommentsJSON;
  std::string LikesJSON;
  int32_t CommentCount = 0;
  int32_t ReactionCount = 0;
  std::vector<std::string> tags;
  uint32_t GUI_id = 0;
  TSNReactionList reactions;
  TSNCommentList comments;
  std::vector<TSlideshowItem> scraping_slideshowItems;

  // Reaction objects get their ids computed, so the reactions are copied for writing.
  TJSONObject toJSONObject(std::string_view path) const;
  std::string toJSON() const;
  void importJSON(std::string_view aJSON);
  void clear();
  std::string tagsToJson() const;
  void JsonToTag(std::string_view tagJson);
  std::string getPostingJPGFile() const;
  std::string getVideoFilename() const;
  bool containsContent() const;
  bool isEqual(const TSNPostingData& aSNPostingData) const;
  uint32_t createPostingID() const;
  std::string createPostingID_ReportBuilder() const;
};

using TSNPostingList = std::vector<TSNPostingData>;

// Shared by postings and media: a compact JSON array of strings, and its reader (text that is
// not a JSON array of strings gives no tags).
std::string TagsToJson(const std::vector<std::string>& tags);
std::vector<std::string> JsonToTags(std::string_view tagJson);

}  // namespace kvr
