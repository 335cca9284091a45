/*
 * Serializes one chat message to JSON and back, renders it as text, and derives file names and ids
 * from its fields. toJSONObject writes the fields and nests Chatgroup and SenderUser through their
 * own toJSONObject. ReadChatmessageValue reads the same keys back, with UniqueID going through
 * ReadUniqueID so that the unsigned text written is accepted. importJSON parses the text and hands
 * the value to ReadChatmessageValue; hasConversation and GUI_id are neither written nor read.
 */
#include "records/chatmessage.h"

#include <charconv>

#include "common/md5.h"
#include "common/strutil.h"
#include "common/text_helpers.h"
#include "records/posting_data.h"
#include "records/record_json.h"
#include "records/timestamp_format.h"

namespace kvr {

namespace {

// "UniqueID" is read as signed 64-bit text (a negative value keeps its bit pattern). The
// writer's unsigned text above the signed range is accepted too, so every written id reads
// back.
uint64_t ReadUniqueID(const TJSONObject& object) {
  const std::string text = ReadText(object, "UniqueID");
  if (const auto value = ParseInt64(text)) return static_cast<uint64_t>(*value);
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Empty text, text that is not a number and text with anything after the digits all throw
  // TReadStop; "-1" has already taken the signed branch and reads as 18446744073709551615.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) throw TReadStop{};
  return value;
}

std::string ProfileLine(const TSNUserData& user) {
  // Joins name, id and number with ", "; empty parts still keep their slots.
  return user.UserName + ", " + user.UserID + ", " + user.UserIDNumber;
}

}  // namespace

TJSONObject TSNChatmessage::toJSONObject() const {
  TJSONObject object = TJSONObject::object();
  // Both ids go out as decimal strings, UniqueID in its unsigned form, so a "-1" read in is
  // written back as "18446744073709551615".
  object["id"] = std::to_string(DBID);
  object["UniqueID"] = std::to_string(UniqueID);
  object["UniqueIDNetwork"] = UniqueIDNetwork;
  object["text"] = text;
  object["timestamp"] = UnixTimeText(timestamp);
  object["videofile"] = videofile;
  object["videofileLocal"] = videofileLocal;
  object["imagefile"] = imagefile;
  object["imagefileLocal"] = imagefileLocal;
  TJSONObject mediafiles = TJSONObject::array();
  // Only the local files that are set are listed, the image before the video.
  if (!imagefileLocal.empty()) mediafiles.push_back(imagefileLocal);
  if (!videofileLocal.empty()) mediafiles.push_back(videofileLocal);
  object["mediafiles"] = std::move(mediafiles);
  object["chatType"] = chatType;
  object["chat_parent_id"] = chat_parent_id;
  object["chat_url"] = chat_url;
  object["link_url"] = link_url;
  object["image_url"] = image_url;
  object["video_url"] = video_url;
  object["Chatgroup"] = Chatgroup.toJSONObject();
  object["SenderUser"] = SenderUser.toJSONObject();
  return object;
}

std::string TSNChatmessage::toJSON() const { return ToCompactJson(toJSONObject()); }

void TSNChatmessage::importJSON(std::string_view aJSON) {
  ReadJsonText(aJSON, [this](const TJSONObject& value) { ReadChatmessageValue(value, *this); });
}

void ReadChatmessageValue(const TJSONObject& value, TSNChatmessage& message) {
  ReadSilently([&] {
    message.DBID = ReadInt32(value, "id");
    message.UniqueID = ReadUniqueID(value);
    message.UniqueIDNetwork = ReadText(value, "UniqueIDNetwork");
    message.text = ReadText(value, "text");
    message.timestamp = ReadUnixTime(value, "timestamp");
    message.videofile = ReadText(value, "videofile");
    message.imagefile = ReadText(value, "imagefile");
    message.videofileLocal = ReadText(value, "videofileLocal");
    message.imagefileLocal = ReadText(value, "imagefileLocal");
    message.chatType = ReadText(value, "chatType");
    message.chat_parent_id = ReadText(value, "chat_parent_id");
    message.chat_url = ReadText(value, "chat_url");
    message.link_url = ReadText(value, "link_url");
    message.image_url = ReadText(value, "image_url");
    message.video_url = ReadText(value, "video_url");
    // The nested users are read through ReadValue and ReadNestedUser rather than through the
    // users' own import.
    ReadNestedUser(ReadValue(value, "Chatgroup"), message.Chatgroup);
    ReadNestedUser(ReadValue(value, "SenderUser"), message.SenderUser);
  });
}

std::string TSNChatmessage::toText(bool multiline) const {
  // The same UTC text serves both layouts.
  const std::string time = formatTimestampUTC(timestamp);
  if (multiline) {
    return "Identifier:     " + UniqueIDNetwork + "\n" +  //
           "Publisher:      " + ProfileLine(SenderUser) + "\n" +
           "Group:          " + ProfileLine(Chatgroup) + "\n" +  //
           "Text:           " + text + "\n" +                    //
           "Timestamp:      " + time + "\n" +                    //
           "Reference:      " + chat_parent_id + "\n" +          //
           "Video:          " + video_url + "\n" +               //
           "Image:          " + image_url + "\n" +               //
           "Chat:           " + chat_url + "\n" +                //
           "Link:           " + link_url + "\n";
  }
  // Each of the fourteen values is followed by a comma, the last one too, so the line ends in ","
  // and an empty field still takes its slot.
  std::string line;
  for (const std::string* value :
       {&UniqueIDNetwork, &SenderUser.UserName, &SenderUser.UserID, &SenderUser.UserIDNumber,
        &Chatgroup.UserName, &Chatgroup.UserID, &Chatgroup.UserIDNumber, &text, &time,
        &chat_parent_id, &video_url, &image_url, &chat_url, &link_url}) {
    line += *value;
    line += ',';
  }
  return line;
}

// A message counts as valid if it has text, or if its timestamp is at or after the Unix epoch even
// when the text is empty.
bool TSNChatmessage::isValide() const { return !text.empty() || DateTimeToUnix(timestamp) >= 0; }

std::string TSNChatmessage::getImagefile() const {
  // The names come from the sender's UserID and the network id: UserID "42" and id "m7" give
  // "42_chatimage_m7.jpg" here and "42_chatvideo_m7.mp4" below.
  return SenderUser.UserID + "_chatimage_" + UniqueIDNetwork + ".jpg";
}

std::string TSNChatmessage::getVideofile() const {
  return SenderUser.UserID + "_chatvideo_" + UniqueIDNetwork + ".mp4";
}

int32_t TSNChatmessage::getUniqueID() const {
  // UserIDNumber stands in for the sender only when UserID is empty.
  const std::string& sender =
      SenderUser.UserID.empty() ? SenderUser.UserIDNumber : SenderUser.UserID;
  // The hash input joins the network id, the sender and the Unix time text with no separator
  // between them.
  return AbsSigned32(TextCRC32(UniqueIDNetwork + sender + UnixTimeText(timestamp)));
}

// Depends on UniqueIDNetwork alone, so two messages with the same network id get the same value.
std::string TSNChatmessage::createchatID_ReportBuilder() const { return Md5Hex(UniqueIDNetwork); }

}  // namespace kvr
