/*
 * Converts a photo or video record to and from JSON and derives its file names and ids. Writing
 * builds a JSON object and reuses the shared list writers for reactions and comments. Reading
 * parses the text and fills the fields key by key through the shared readers, ending quietly at
 * the first key that is missing or does not convert. Ids come from CRC32 of the URL and album
 * text, and video names from CRC32 of the video URL.
 */
#include "records/foto_data.h"

#include "common/md5.h"
#include "common/text_helpers.h"
#include "records/record_json.h"

namespace kvr {

// Each case returns the enumerator's own name. A raw value outside 0..3 falls past the switch to
// the empty text, which the writers take as a sign to leave "mediatype" out.
std::string FotoTypeWord(TSNFotoType type) {
  switch (type) {
    case TSNFotoType::FTAlbumFoto:
      return "FTAlbumFoto";
    case TSNFotoType::FTAlbumVideo:
      return "FTAlbumVideo";
    case TSNFotoType::FTTimelineFoto:
      return "FTTimelineFoto";
    case TSNFotoType::FTTimelineVideo:
      return "FTTimelineVideo";
  }
  return {};
}

TJSONObject TSNFotoData::toJSONObject() const {
  TJSONObject object = TJSONObject::object();
  object["photoid"] = std::to_string(PhotoID);
  object["album"] = Album;
  object["timestamp"] = UnixTimeText(Timestamp);
  object["title"] = title;
  object["location"] = Location;
  object["fotourl"] = FotoURL;
  object["fotofilename"] = Filename;
  object["videofilename"] = VideoData.VideoFilename;
  object["videourl"] = VideoData.VideoURL;
  object["user"] = Userdata.toJSONObject();
  object["publisher"] = Publisher.toJSONObject();
  const std::string word = FotoTypeWord(FotoType);
  if (!word.empty()) object["mediatype"] = word;
  object["reactions"] = ReactionsToJson(reactions);
  object["comments"] = CommentsToJson(comments);
  return object;
}

std::string TSNFotoData::toJSON() const { return ToCompactJson(toJSONObject()); }

void TSNFotoData::importJSON(std::string_view aJSON) {
  ReadJsonText(aJSON, [this](const TJSONObject& value) { ReadFotoValue(value, *this); });
}

void ReadFotoValue(const TJSONObject& value, TSNFotoData& foto) {
  // These are the candidates the mediatype word is matched against. A word that matches none of
  // them leaves FotoType as it was.
  static constexpr TSNFotoType Types[] = {TSNFotoType::FTAlbumFoto, TSNFotoType::FTAlbumVideo,
                                          TSNFotoType::FTTimelineFoto,
                                          TSNFotoType::FTTimelineVideo};
  // Fields are assigned in this order, and the first stop ends the reading. For example, if
  // "album" is missing, PhotoID is already new while every later field keeps its old value.
  ReadSilently([&] {
    foto.PhotoID = ReadUInt32(value, "photoid");
    foto.Album = ReadText(value, "album");
    // The timestamp text is read through ReadUInt32, not through the signed ReadUnixTime that
    // comments and postings use.
    foto.Timestamp = UnixToDateTime(ReadUInt32(value, "timestamp"));
    foto.Location = ReadText(value, "location");
    foto.title = ReadText(value, "title");
    foto.FotoURL = ReadText(value, "fotourl");
    ReadNestedUser(ReadValue(value, "user"), foto.Userdata);
    ReadNestedUser(ReadValue(value, "publisher"), foto.Publisher);
    foto.Filename = ReadText(value, "fotofilename");
    foto.VideoData.VideoFilename = ReadText(value, "videofilename");
    foto.VideoData.VideoURL = ReadText(value, "videourl");
    const std::string word = ReadText(value, "mediatype");
    for (TSNFotoType type : Types) {
      if (word == FotoTypeWord(type)) foto.FotoType = type;
    }
    ReadReactionsAndComments(value, foto.reactions, foto.comments);
  });
}

void TSNFotoData::clear() {
  PhotoID = 0;
  Timestamp = 0.0;
  Album.clear();
  Location.clear();
  title.clear();
  FotoURL.clear();
  Filename.clear();
  VideoData.VideoURL.clear();
  VideoData.VideoFilename.clear();
  for (TSNUserData* user : {&Userdata, &Publisher}) {
    user->UserName.clear();
    user->UserID.clear();
    user->UserIDNumber.clear();
  }
  reactionCount = 0;
  FotoType = TSNFotoType::FTAlbumFoto;
  appearanceCount = 1;
}

std::string TSNFotoData::tagsToJson() const { return TagsToJson(tags); }

void TSNFotoData::JsonToTag(std::string_view tagJson) { tags = JsonToTags(tagJson); }

std::string TSNFotoData::getFilename() const {
  // Example: UserIDNumber "123" and PhotoID 7 give "123_Foto_7.jpg". The name does not depend on
  // FotoURL.
  return Userdata.UserIDNumber + "_Foto_" + std::to_string(PhotoID) + ".jpg";
}

std::string TSNFotoData::getVideoFilename() const {
  // The video name and the thumbnail name share the decimal CRC32 of the video URL, so one URL
  // always maps to the same pair of names.
  return Userdata.UserIDNumber + "_" + std::to_string(TextCRC32(VideoData.VideoURL)) + ".mp4";
}

std::string TSNFotoData::getVideoTumbnailFilename() const {
  return Userdata.UserIDNumber + "_VideoThumb_" + std::to_string(TextCRC32(VideoData.VideoURL)) +
         ".jpg";
}

uint32_t TSNFotoData::createFotoID() {
  // The id depends only on FotoURL followed by Album, so the same picture URL in two albums is
  // hashed as two different texts.
  PhotoID = TextCRC32(FotoURL + Album);
  return PhotoID;
}

std::string TSNFotoData::createFotoID_ReportBuilder() {
  // An id that is already set is kept; only 0 triggers a fresh CRC. The MD5 runs over the decimal
  // text, so PhotoID 7 hashes "7".
  if (PhotoID == 0) createFotoID();
  return Md5Hex(std::to_string(PhotoID));
}

// Compares both users and the identity fields. Media type, URLs, file names and the lists take no
// part.
bool TSNFotoData::isEqual(const TSNFotoData& aSNFotoData) const {
  const TSNFotoData& other = aSNFotoData;
  return Userdata.isEqual(other.Userdata) && Publisher.isEqual(other.Publisher) &&
         PhotoID == other.PhotoID && Album == other.Album && Timestamp == other.Timestamp &&
         title == other.title && Location == other.Location;
}

}  // namespace kvr
