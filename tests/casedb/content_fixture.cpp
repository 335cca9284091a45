#include "casedb/content_fixture.h"

#include "common/datetime.h"

namespace kvr::testing {

int64_t StoredSeconds(int year, int month, int day, int hour, int minute, int second) {
  return DateTimeToUnix(EncodeDateTime(year, month, day, hour, minute, second));
}

ContentCaseTest::ContentCaseTest() {
  const std::string path = dir.str("database.sqlite");
  CreateBaseCaseDatabase(path);
  db.init(path);
  // A test database needs no durability; without syncs the fixtures build fast.
  db.ExecSQL("PRAGMA synchronous = OFF");
  db.ExecSQL("PRAGMA journal_mode = MEMORY");
  db.DBUpdate();
}

int32_t ContentCaseTest::AddProfile(const std::string& account, const std::string& handle,
                                    const std::string& name) {
  Exec(
      "INSERT INTO RZ_Profiles (profile_id, profile_id_name, name, url, profile_type) "
      "VALUES (?, ?, ?, ?, 0)",
      {account, handle, name, "https://net.example/" + handle});
  return static_cast<int32_t>(db.GetLastInsertRowID());
}

void ContentCaseTest::AddPosting(const TPostingRow& r) {
  Exec(
      "INSERT INTO RZ_Postings (unique_postingid, RZ_Profiles_ID, profile_id1, profile_id2, "
      "timestamp, posting_url, location, title, image_filename, quoted_RZ_Profiles_ID, "
      "quited_profile_id1, quoted_profile_id2, sourcecode, content, quoted_content, css, "
      "style_id, unique_postingid_network, video_url, video_filename, comments, likes, tags) "
      "VALUES (?, ?, '', ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {r.number,        r.author,     r.authorAccount, r.seconds,       r.url,        r.location,
       r.title,         r.imageFiles, r.quotedHandle,  r.quotedAccount, r.sourcecode, r.content,
       r.quotedContent, r.css,        r.styleID,       r.networkID,     r.videoURL,   r.videoFile,
       r.comments,      r.likes,      r.tags});
}

int64_t ContentCaseTest::AddComment(int64_t posting, int64_t answer, int64_t seconds,
                                    int64_t author, const std::string& content, int64_t commentID,
                                    const std::string& written) {
  Exec(
      "INSERT INTO RZ_Comments (posting_id, answer_id, timestamp, profile_id, content, "
      "comment_id, written_datetime) VALUES (?, ?, ?, ?, ?, ?, ?)",
      {posting, answer, seconds, author, content, commentID, written});
  return db.GetLastInsertRowID();
}

void ContentCaseTest::AddReaction(int64_t item, int64_t profile, TSqlValue type, int64_t rootType) {
  Exec(
      "INSERT INTO RZ_Reactions (posting_id, profile_id, reaction_type, rootType) "
      "VALUES (?, ?, ?, ?)",
      {item, profile, type, rootType});
}

void ContentCaseTest::AddFoto(const TFotoRow& r) {
  Exec(
      "INSERT INTO RZ_Fotos (unique_fotoid, RZ_Profiles_ID, profile_id1, profile_id2, "
      "timestamp, foto_url, filename, location, title, album, sourcecode, "
      "profile_dbid_publisher, timestamp_error, tags, video_url, video_filename) "
      "VALUES (?, ?, '', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {r.number, r.owner, r.ownerAccount, r.seconds, r.url, r.filename, r.location, r.title,
       r.album, r.sourcecode, r.publisher, r.timestampError, r.tags, r.videoURL, r.videoFile});
}

void ContentCaseTest::AddChat(const TChatRow& r) {
  Exec(
      "INSERT INTO RZ_Chatmessage (chat_unique_id, group_profile_dbid, sender_dbid, message, "
      "image, video, date, chat_type, chat_parent_id, chat_url, link_url, image_url, "
      "video_url, chat_unique_network_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {r.uniqueID, r.group, r.sender, r.message, r.image, r.video, r.seconds, r.type, r.parentID,
       r.chatURL, r.linkURL, r.imageURL, r.videoURL, r.networkID});
}

void ContentCaseTest::AddVisit(const TVisitRow& r) {
  Exec(
      "INSERT INTO RZ_Visits (kvr1_id, visit_type, id_visitor, id_location, timestamp, "
      "\"location.latitude\", \"location.longitude\", \"location.address\", "
      "id_connected_posting, id_connected_media, id_connected_chat) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {r.uniqueID, r.type, r.visitor, r.location, r.seconds, r.latitude, r.longitude, r.address,
       r.posting, r.media, r.chat});
}

}  // namespace kvr::testing
