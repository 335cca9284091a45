#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/datetime.h"
#include "common/json.h"
#include "records/posting_data.h"
#include "records/user_data.h"

namespace kvr {

enum class TSNFotoType : uint8_t {
  FTAlbumFoto = 0,
  FTAlbumVideo = 1,
  FTTimelineFoto = 2,
  FTTimelineVideo = 3,
};

// One photo or video of a profile.
struct TSNFotoData {
  uint32_t PhotoID = 0;
  TDateTime Timestamp = 0;
  bool TimestampOK = false;
  std::string Location;
  std::string FotoURL;
  std::string Filename;
  std::string Album;
  std::string AlbumID;
  std::string title;
  std::string sourcecode;
  TSNUserData Userdata;
  TSNUserData Publisher;
  int32_t ImagelistItem = 0;
  TSNFotoType FotoType = TSNFotoType::FTAlbumFoto;  // may hold a raw value outside 0..3
  TSNVideoData VideoData;
  int32_t reactionCount = 0;
  std::vector<std::string> tags;
  TSNReactionList reactions;
  TSNCommentList comments;
  int32_t appearanceCount = 0;
  uint32_t GUI_id = 0;
  std::string postingIdMediaExplorer;  // not filled or read

  TJSONObject toJSONObject() const;
  std::string toJSON() const;
  void importJSON(std::string_view aJSON);
  void clear();
  std::string tagsToJson() const;
  void JsonToTag(std::string_view tagJson);
  std::string getFilename() const;
  std::string getVideoFilename() const;
  std::string getVideoTumbnailFilename() const;
  uint32_t createFotoID();  // also stored in PhotoID
  std::string createFotoID_ReportBuilder();
  bool isEqual(const TSNFotoData& aSNFotoData) const;
};

using TSNFotoList = std::vector<TSNFotoData>;

// "FTAlbumFoto".."FTTimelineVideo"; the empty text for a value outside 0..3.
std::string FotoTypeWord(TSNFotoType type);

}  // namespace kvr
