/*
 * Converts comments, reactions and postings to and from JSON and derives their ids and file names.
 * Writers build TJSONObject trees and share ReactionsToJson and CommentsToJson for the lists that
 * end a posting or a media item. Readers parse text through ReadJsonText and fill fields in key
 * order inside ReadSilently, so a stop leaves earlier fields new and later ones old. A reaction's
 * id is never read from the text; getid recomputes it through ReactionID from the user's number,
 * the posting id and the type.
 */
#include "records/posting_data.h"

#include "common/md5.h"
#include "common/text_helpers.h"
#include "records/record_json.h"
#include "records/record_writer.h"

namespace kvr {

// Same scheme as FotoTypeWord: enumerator names, and the empty text for a raw value outside 0..5.
// The reader matches words back against this table.
std::string ReactionTypeWord(TSNReactionType type) {
  switch (type) {
    case TSNReactionType::SNRTLike:
      return "SNRTLike";
    case TSNReactionType::SNRTLove:
      return "SNRTLove";
    case TSNReactionType::SNRTHaha:
      return "SNRTHaha";
    case TSNReactionType::SNRTWow:
      return "SNRTWow";
    case TSNReactionType::SNRTSad:
      return "SNRTSad";
    case TSNReactionType::SNRTAngry:
      return "SNRTAngry";
  }
  return {};
}

// ---- Comments

TJSONObject TSNCommentData::toJSONObject() const {
  TJSONObject object = TJSONObject::object();
  // "id" holds the number itself while "commentid" carries the same value as decimal text. Only
  // "commentid" is read back.
  object["id"] = CommentID;
  object["commentid"] = std::to_string(CommentID);
  object["content"] = Content;
  object["timestamp"] = UnixTimeText(Timestamp);
  object["postingid"] = std::to_string(PostingID);
  object["answerid"] = std::to_string(AnswerID);
  object["user"] = user.toJSONObject();
  object["writtenTimestamp"] = writtenTimestamp;
  return object;
}

std::string TSNCommentData::toJSON() const { return ToCompactJson(toJSONObject()); }

void TSNCommentData::importJSON(std::string_view aJSON) {
  ReadJsonText(aJSON, [this](const TJSONObject& value) { ReadCommentValue(value, *this); });
}

void ReadCommentValue(const TJSONObject& value, TSNCommentData& comment) {
  ReadSilently([&] {
    comment.CommentID = ReadUInt32(value, "commentid");
    comment.Content = ReadText(value, "content");
    comment.Timestamp = ReadUnixTime(value, "timestamp");
    comment.PostingID = ReadUInt32(value, "postingid");
    comment.AnswerID = ReadUInt32(value, "answerid");
    ReadNestedUser(ReadValue(value, "user"), comment.user);
    comment.writtenTimestamp = ReadText(value, "writtenTimestamp");
    // Answer is derived rather than stored: any nonzero AnswerID marks a reply. It is set only if
    // the reading got this far, so a missing writtenTimestamp leaves Answer unchanged.
    comment.Answer = comment.AnswerID != 0;
  });
}

// A comment counts as having content only if it has text, both ids are nonzero and all three user
// identifiers are filled. The timestamp is not checked.
bool TSNCommentData::containsContent() const {
  return !Content.empty() && PostingID != 0 && CommentID != 0 && !user.UserName.empty() &&
         !user.UserID.empty() && !user.UserIDNumber.empty();
}

bool TSNCommentData::isEqual(const TSNCommentData& aComment) const {
  return user.isEqual(aComment.user) && CommentID == aComment.CommentID &&
         Timestamp == aComment.Timestamp && AnswerID == aComment.AnswerID &&
         Content == aComment.Content && PostingID == aComment.PostingID;
}

uint32_t TSNCommentData::createCommentID() const {
  // Example: a Timestamp at Unix 0 with Content "Hi" hashes the text "0Hi". Two comments with
  // equal text in the same second therefore get the same id.
  return TextCRC32(UnixTimeText(Timestamp) + Content);
}

// ---- Reactions

TJSONObject TSNReactionData::toJSONObject() {
  // Refreshes id first, so the written "id" always matches the user, posting and type, even if
  // those fields changed since the last call.
  getid();
  TJSONObject object = TJSONObject::object();
  object["user"] = user.toJSONObject();
  object["postingid"] = std::to_string(PostingID);
  object["id"] = id;
  const std::string word = ReactionTypeWord(ReactionType);
  if (!word.empty()) object["reactiontype"] = word;
  return object;
}

std::string TSNReactionData::toJSON() { return ToCompactJson(toJSONObject()); }

void TSNReactionData::importJSON(std::string_view aJSON) {
  ReadJsonText(aJSON, [this](const TJSONObject& value) { ReadReactionValue(value, *this); });
}

void ReadReactionValue(const TJSONObject& value, TSNReactionData& reaction) {
  static constexpr TSNReactionType Types[] = {
      TSNReactionType::SNRTLike, TSNReactionType::SNRTLove, TSNReactionType::SNRTHaha,
      TSNReactionType::SNRTWow,  TSNReactionType::SNRTSad,  TSNReactionType::SNRTAngry};
  ReadSilently([&] {
    reaction.PostingID = ReadUInt32(value, "postingid");
    ReadNestedUser(ReadValue(value, "user"), reaction.user);
    const std::string word = ReadText(value, "reactiontype");
    // A missing "reactiontype" stops the reading before getid, so id stays as it was. An unknown
    // word keeps the previous type and the id is still recomputed.
    for (TSNReactionType type : Types) {
      if (word == ReactionTypeWord(type)) reaction.ReactionType = type;
    }
    reaction.getid();
  });
}

uint32_t TSNReactionData::getid() {
  id = ReactionID(user.UserIDNumber, PostingID, ReactionType);
  return id;
}

void TSNReactionData::clear() {
  user.clear();
  PostingID = 0;
}

bool TSNReactionData::isEqual(const TSNReactionData& aReaction) const {
  return user.isEqual(aReaction.user) && PostingID == aReaction.PostingID;
}

// ---- Lists of reactions and comments

TJSONObject ReactionsToJson(const std::vector<TSNReactionData>& reactions) {
  TJSONObject array = TJSONObject::array();
  for (TSNReactionData reaction : reactions) array.push_back(reaction.toJSONObject());
  return array;
}

TJSONObject CommentsToJson(const std::vector<TSNCommentData>& comments) {
  TJSONObject array = TJSONObject::array();
  for (const TSNCommentData& comment : comments) array.push_back(comment.toJSONObject());
  return array;
}

void ReadReactionsAndComments(const TJSONObject& object, std::vector<TSNReactionData>& reactions,
                              std::vector<TSNCommentData>& comments) {
  // Both lists are emptied before either array is read. A missing "reactions" array leaves both
  // lists empty; a missing "comments" array leaves only the reactions filled.
  reactions.clear();
  comments.clear();
  for (const TJSONObject& item : ReadArray(object, "reactions")) {
    ReadReactionValue(item, reactions.emplace_back());
  }
  for (const TJSONObject& item : ReadArray(object, "comments")) {
    ReadCommentValue(item, comments.emplace_back());
  }
}

// ---- Postings

TJSONObject TSNPostingData::toJSONObject(std::string_view path) const {
  TJSONObject object = TJSONObject::object();
  object["kvrpostingid"] = std::to_string(PostingID);
  object["networkpostingid"] = PostingID_Network;
  object["timestamp"] = UnixTimeText(Timestamp);
  object["location"] = Location;
  object["url"] = PostingURL;
  object["title"] = Title;
  object["content"] = Text;
  object["htmlContent"] = Sourcecode;
  object["user"] = Userdata.toJSONObject();
  object["commentcount"] = std::to_string(CommentCount);
  object["reactioncount"] = std::to_string(ReactionCount);
  // The screenshot path is the caller's prefix joined directly to the file name, with no separator
  // added. toJSON passes an empty prefix.
  object["pathScreenshot"] = std::string(path) + getPostingJPGFile();
  object["reactions"] = ReactionsToJson(reactions);
  object["comments"] = CommentsToJson(comments);
  return object;
}

std::string TSNPostingData::toJSON() const { return ToCompactJson(toJSONObject("")); }

void TSNPostingData::importJSON(std::string_view aJSON) {
  ReadJsonText(aJSON, [this](const TJSONObject& value) { ReadPostingValue(value, *this); });
}

void ReadPostingValue(const TJSONObject& value, TSNPostingData& posting) {
  posting.clear();  // after parsing: text that is not JSON leaves the posting as it was
  ReadSilently([&] {
    posting.PostingID = ReadUInt32(value, "kvrpostingid");
    posting.PostingID_Network = ReadText(value, "networkpostingid");
    posting.Timestamp = ReadUnixTime(value, "timestamp");
    posting.Location = ReadText(value, "location");
    posting.Title = ReadText(value, "title");
    posting.PostingURL = ReadText(value, "url");
    posting.Text = ReadText(value, "content");
    ReadNestedUser(ReadValue(value, "user"), posting.Userdata);
    posting.CommentCount = ReadInt32(value, "commentcount");
    posting.ReactionCount = ReadInt32(value, "reactioncount");
    posting.Sourcecode = ReadText(value, "htmlContent");
    ReadReactionsAndComments(value, posting.reactions, posting.comments);
  });
}

void TSNPostingData::clear() {
  PostingID = 0;
  // Clearing sets the timestamp to the current local time rather than 0. Because ReadPostingValue
  // clears first, text without a valid "timestamp" yields a posting stamped with the time of
  // reading.
  Timestamp = NowLocal();
  PostingID_Network.clear();
  TimeZone.clear();
  PostingURL.clear();
  Location.clear();
  Title.clear();
  Sourcecode.clear();
  Text.clear();
  FremdText.clear();
  ClearTextForSearch.clear();
  Stylesheet.clear();
  Video.VideoURL.clear();
  Video.VideoFilename.clear();
  CommentsJSON.clear();
  LikesJSON.clear();
  Image.clear();
  LinkedMedia.clear();
  ImageFiles.clear();
  reactions.clear();
  comments.clear();
  StyleID = 0;
  CommentCount = 0;
  ReactionCount = 0;
  Userdata.clear();
  QuotedUser.clear();
}

std::string TSNPostingData::tagsToJson() const { return TagsToJson(tags); }

void TSNPostingData::JsonToTag(std::string_view tagJson) { tags = JsonToTags(tagJson); }

std::string TSNPostingData::getPostingJPGFile() const {
  // Example: UserID "u1" after MaskReservedDeviceName and PostingID 42 give
  // "u1_42_screenshot.jpg". This name uses UserID, while the video name uses UserIDNumber.
  return MaskReservedDeviceName(Userdata.UserID) + "_" + std::to_string(PostingID) +
         "_screenshot.jpg";
}

std::string TSNPostingData::getVideoFilename() const {
  return Userdata.UserIDNumber + "_" + std::to_string(TextCRC32(Video.VideoURL)) + ".mp4";
}

bool TSNPostingData::containsContent() const {
  // Requires the URL, the title, the HTML source and all three user identifiers. The plain text,
  // timestamp and ids are not checked.
  return !PostingURL.empty() && !Title.empty() && !Sourcecode.empty() &&
         !Userdata.UserName.empty() && !Userdata.UserID.empty() && !Userdata.UserIDNumber.empty();
}

bool TSNPostingData::isEqual(const TSNPostingData& aSNPostingData) const {
  const TSNPostingData& other = aSNPostingData;
  // The counts compare with >=, so the relation is one-sided: a.isEqual(b) can hold while
  // b.isEqual(a) does not, when a has more comments or reactions.
  return Userdata.isEqual(other.Userdata) && PostingID == other.PostingID &&
         Timestamp == other.Timestamp && Location == other.Location && Title == other.Title &&
         CommentCount >= other.CommentCount && ReactionCount >= other.ReactionCount;
}

uint32_t TSNPostingData::createPostingID() const {
  // With a URL the id is its CRC32. Without one, the id is the Unix seconds of Timestamp cast to
  // 32 bits, so two postings without URLs from the same second share an id.
  if (!PostingURL.empty()) return TextCRC32(PostingURL);
  return static_cast<uint32_t>(DateTimeToUnix(Timestamp));
}

std::string TSNPostingData::createPostingID_ReportBuilder() const {
  // Unlike the photo version, this does not create a missing id, so PostingID 0 hashes the text
  // "0".
  return Md5Hex(std::to_string(PostingID));
}

}  // namespace kvr
