/*
 * Writes records as JSON text by appending straight to a string, using the same keys as the
 * records' toJSONObject methods. Each record has a plain writer and an overload that takes user
 * text already written, so a caller can build one user's JSON once and reuse it. Posting and media
 * writers are split in two: a head that leaves the object open, and AppendReactionsAndComments,
 * which adds both lists and closes it. Visits nest a posting, a media item, a chat message or a
 * profile, chosen by the visit type.
 */
#include "records/record_writer.h"

#include <vector>

#include "common/json.h"
#include "common/strutil.h"
#include "common/text_helpers.h"
#include "records/record_json.h"

namespace kvr {

namespace {

// Pairs default to not first. Only a writer whose object opens with a bare brace passes true for
// its first pair.
void AppendStringPair(std::string& out, std::string_view name, std::string_view value,
                      bool first = false) {
  AppendJsonKey(out, name, first);
  AppendJsonString(out, value);
}

template <std::integral T>
void AppendQuotedPair(std::string& out, std::string_view name, T value) {
  AppendJsonKey(out, name);
  AppendQuotedNumber(out, value);
}

void AppendUnixTimePair(std::string& out, std::string_view name, TDateTime value) {
  // Writes whole Unix seconds, the same value UnixTimeText turns into text.
  AppendQuotedPair(out, name, DateTimeToUnix(value));
}

void AppendRawPair(std::string& out, std::string_view name, std::string_view json) {
  AppendJsonKey(out, name);
  // The value is inserted as is, so it must already be valid JSON, such as a user object.
  out += json;
}

std::string UserJson(const TSNUserData& user) {
  std::string text;
  AppendUserJson(text, user);
  return text;
}

template <typename T, typename Append>
void AppendJsonArray(std::string& out, const std::vector<T>& items, Append append) {
  out += '[';
  // Elements are separated by commas, with none before the first; an empty list writes "[]".
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    append(out, items[i]);
  }
  out += ']';
}

// The two lists that end the text of a posting or a media item, then its closing brace.
void AppendReactionsAndComments(std::string& out, const std::vector<TSNReactionData>& reactions,
                                const std::vector<TSNCommentData>& comments) {
  AppendJsonKey(out, "reactions");
  AppendReactionsJson(out, reactions);
  AppendJsonKey(out, "comments");
  AppendCommentsJson(out, comments);
  out += '}';
}

}  // namespace

void AppendUserJson(std::string& out, const TSNUserData& user) {
  // The literal opens the object and names the first key, so every pair after it takes the
  // default. The keys userid1 and userid2 carry UserID and UserIDNumber.
  out += "{\"id\":";
  AppendQuotedNumber(out, user.DBID);
  AppendStringPair(out, "username", user.UserName);
  AppendStringPair(out, "userid1", user.UserID);
  AppendStringPair(out, "userid2", user.UserIDNumber);
  AppendStringPair(out, "userurl", user.UserURL);
  AppendQuotedPair(out, "usertype", user.ProfileType);
  AppendStringPair(out, "hometown", user.User_Hometown);
  AppendStringPair(out, "city", user.User_CurrentCity);
  out += '}';
}

void AppendUserdetailsJson(std::string& out, const TSNUserdetails& detail) {
  out += '{';
  // The object opens with a bare brace, so this first pair is marked as first.
  AppendStringPair(out, "detail_type", detail.DetailType, true);
  AppendStringPair(out, "main_content", detail.DetailMainContent);
  AppendStringPair(out, "sub_content", detail.DetailSubContent);
  AppendQuotedPair(out, "time_stamp", detail.Timestamp);
  out += '}';
}

// ---- Comments and reactions

void AppendCommentJson(std::string& out, const TSNCommentData& comment) {
  // Writes the user into a temporary text and delegates. A caller writing many comments by one
  // user can build that text once and call the overload directly.
  AppendCommentJson(out, comment, UserJson(comment.user));
}

void AppendCommentJson(std::string& out, const TSNCommentData& comment, std::string_view userJson) {
  out += "{\"id\":";
  // "id" is the bare number while "commentid" repeats it quoted, as TSNCommentData::toJSONObject
  // does.
  AppendJsonNumber(out, comment.CommentID);
  AppendQuotedPair(out, "commentid", comment.CommentID);
  AppendStringPair(out, "content", comment.Content);
  AppendUnixTimePair(out, "timestamp", comment.Timestamp);
  AppendQuotedPair(out, "postingid", comment.PostingID);
  AppendQuotedPair(out, "answerid", comment.AnswerID);
  AppendRawPair(out, "user", userJson);
  AppendStringPair(out, "writtenTimestamp", comment.writtenTimestamp);
  out += '}';
}

uint32_t ReactionID(std::string_view userIDNumber, uint32_t postingID, TSNReactionType type) {
  // The checksum runs over the joined text: its UTF-8 is decoded as a whole.
  std::string key;
  // The 32 extra bytes cover the up to ten digits of a 32-bit number plus the longest type word.
  // Example: "123", posting 42 and SNRTLike form "12342SNRTLike"; a type outside 0..5 adds no
  // word.
  key.reserve(userIDNumber.size() + 32);
  key.assign(userIDNumber);
  AppendJsonNumber(key, postingID);
  key += ReactionTypeWord(type);
  // |INT32_MIN| does not fit; its bit pattern read as unsigned is the wanted 2147483648.
  return static_cast<uint32_t>(AbsSigned32(TextCRC32(key)));
}

void AppendReactionJson(std::string& out, const TSNReactionData& reaction) {
  AppendReactionJson(out, UserJson(reaction.user), reaction.user.UserIDNumber, reaction.PostingID,
                     reaction.ReactionType);
}

void AppendReactionJson(std::string& out, std::string_view userJson, std::string_view userIDNumber,
                        uint32_t postingID, TSNReactionType type) {
  out += "{\"user\":";
  out += userJson;
  AppendQuotedPair(out, "postingid", postingID);
  AppendJsonKey(out, "id");
  // The id is recomputed here rather than taken from reaction.id, so the written text always
  // matches the user, posting and type.
  AppendJsonNumber(out, ReactionID(userIDNumber, postingID, type));
  const std::string word = ReactionTypeWord(type);
  if (!word.empty()) AppendStringPair(out, "reactiontype", word);
  out += '}';
}

void AppendReactionsJson(std::string& out, const std::vector<TSNReactionData>& reactions) {
  AppendJsonArray(out, reactions, [](std::string& text, const TSNReactionData& reaction) {
    AppendReactionJson(text, reaction);
  });
}

void AppendCommentsJson(std::string& out, const std::vector<TSNCommentData>& comments) {
  AppendJsonArray(out, comments, [](std::string& text, const TSNCommentData& comment) {
    AppendCommentJson(text, comment);
  });
}

// ---- Postings and media items

void AppendPostingJson(std::string& out, const TSNPostingData& posting, std::string_view path) {
  AppendPostingJsonHead(out, posting, path, UserJson(posting.Userdata));
  AppendReactionsAndComments(out, posting.reactions, posting.comments);
}

void AppendPostingJsonHead(std::string& out, const TSNPostingData& posting, std::string_view path,
                           std::string_view userJson) {
  out += "{\"kvrpostingid\":";
  AppendQuotedNumber(out, posting.PostingID);
  AppendStringPair(out, "networkpostingid", posting.PostingID_Network);
  AppendUnixTimePair(out, "timestamp", posting.Timestamp);
  AppendStringPair(out, "location", posting.Location);
  AppendStringPair(out, "url", posting.PostingURL);
  AppendStringPair(out, "title", posting.Title);
  AppendStringPair(out, "content", posting.Text);
  AppendStringPair(out, "htmlContent", posting.Sourcecode);
  AppendRawPair(out, "user", userJson);
  AppendQuotedPair(out, "commentcount", posting.CommentCount);
  AppendQuotedPair(out, "reactioncount", posting.ReactionCount);
  AppendStringPair(out, "pathScreenshot", std::string(path) + posting.getPostingJPGFile());
}

void AppendFotoJson(std::string& out, const TSNFotoData& foto) {
  AppendFotoJsonHead(out, foto, UserJson(foto.Userdata), UserJson(foto.Publisher));
  AppendReactionsAndComments(out, foto.reactions, foto.comments);
}

void AppendFotoJsonHead(std::string& out, const TSNFotoData& foto, std::string_view userJson,
                        std::string_view publisherJson) {
  out += "{\"photoid\":";
  AppendQuotedNumber(out, foto.PhotoID);
  AppendStringPair(out, "album", foto.Album);
  AppendUnixTimePair(out, "timestamp", foto.Timestamp);
  AppendStringPair(out, "title", foto.title);
  AppendStringPair(out, "location", foto.Location);
  AppendStringPair(out, "fotourl", foto.FotoURL);
  AppendStringPair(out, "fotofilename", foto.Filename);
  AppendStringPair(out, "videofilename", foto.VideoData.VideoFilename);
  AppendStringPair(out, "videourl", foto.VideoData.VideoURL);
  AppendRawPair(out, "user", userJson);
  AppendRawPair(out, "publisher", publisherJson);
  const std::string word = FotoTypeWord(foto.FotoType);
  // A type outside 0..3 omits "mediatype". The object is left open for AppendReactionsAndComments.
  if (!word.empty()) AppendStringPair(out, "mediatype", word);
}

// ---- Chat messages and visits

void AppendChatmessageJson(std::string& out, const TSNChatmessage& message) {
  AppendChatmessageJson(out, message, UserJson(message.Chatgroup), UserJson(message.SenderUser));
}

void AppendChatmessageJson(std::string& out, const TSNChatmessage& message,
                           std::string_view chatgroupJson, std::string_view senderJson) {
  out += "{\"id\":";
  AppendQuotedNumber(out, message.DBID);
  AppendQuotedPair(out, "UniqueID", message.UniqueID);
  AppendStringPair(out, "UniqueIDNetwork", message.UniqueIDNetwork);
  AppendStringPair(out, "text", message.text);
  AppendUnixTimePair(out, "timestamp", message.timestamp);
  AppendStringPair(out, "videofile", message.videofile);
  AppendStringPair(out, "videofileLocal", message.videofileLocal);
  AppendStringPair(out, "imagefile", message.imagefile);
  AppendStringPair(out, "imagefileLocal", message.imagefileLocal);
  AppendJsonKey(out, "mediafiles");
  out += '[';
  // The array lists the local image, then the local video, skipping empty ones. The comma appears
  // only when both are present, so only a video "v.mp4" gives ["v.mp4"].
  if (!message.imagefileLocal.empty()) AppendJsonString(out, message.imagefileLocal);
  if (!message.videofileLocal.empty()) {
    if (!message.imagefileLocal.empty()) out += ',';
    AppendJsonString(out, message.videofileLocal);
  }
  out += ']';
  AppendStringPair(out, "chatType", message.chatType);
  AppendStringPair(out, "chat_parent_id", message.chat_parent_id);
  AppendStringPair(out, "chat_url", message.chat_url);
  AppendStringPair(out, "link_url", message.link_url);
  AppendStringPair(out, "image_url", message.image_url);
  AppendStringPair(out, "video_url", message.video_url);
  AppendRawPair(out, "Chatgroup", chatgroupJson);
  AppendRawPair(out, "SenderUser", senderJson);
  out += '}';
}

void AppendVisitConnectedJson(std::string& out, const TSNVisitData& visit) {
  switch (visit.visitType) {
    case TSNVisitType::SNVTPosting:
      // A posting nested in a visit gets an empty screenshot prefix, so its pathScreenshot is just
      // the file name.
      AppendPostingJson(out, visit.connectedPosting, "");
      break;
    case TSNVisitType::SNVTMedia:
      AppendFotoJson(out, visit.connectedMedia);
      break;
    case TSNVisitType::SNVTChat:
      AppendChatmessageJson(out, visit.connectedChatmessage);
      break;
    // Any other visit type, including raw values, nests the location profile instead.
    default:
      AppendUserJson(out, visit.locationProfile);
      break;
  }
}

void AppendVisitJson(std::string& out, const TSNVisitData& visit) {
  std::string connected;
  // The connected record is written into its own string first, because the overload places it as
  // raw text after visitorProfile.
  AppendVisitConnectedJson(connected, visit);
  AppendVisitJson(out, visit, UserJson(visit.visitorProfile), connected);
}

void AppendVisitJson(std::string& out, const TSNVisitData& visit, std::string_view visitorJson,
                     std::string_view connectedJson) {
  out += "{\"id\":";
  AppendQuotedNumber(out, visit.DBID);
  AppendRawPair(out, "visitorProfile", visitorJson);
  AppendStringPair(out, "visitType", VisitTypeWord(visit.visitType));
  // The key comes from VisitConnectedKey, so the nested object's name changes with the visit type.
  AppendRawPair(out, VisitConnectedKey(visit.visitType), connectedJson);
  // Coordinates are written as quoted text from FormatFloat, not as JSON numbers.
  AppendStringPair(out, "latitude", FormatFloat(visit.latitude));
  AppendStringPair(out, "longitude", FormatFloat(visit.longitude));
  AppendStringPair(out, "address", visit.address);
  AppendStringPair(out, "origin", visit.origin);
  AppendUnixTimePair(out, "timestamp", visit.timestamp);
  out += '}';
}

}  // namespace kvr
