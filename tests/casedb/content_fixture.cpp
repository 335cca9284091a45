/*
 * Builds the case databases the content tests read. ContentCaseTest creates a base case database
 * in a temp folder, opens it with TDatenbank and upgrades it to the current schema. Each Add
 * helper inserts one row into one RZ_ table through bound parameters, so a value keeps the SQLite
 * type of the TSqlValue it was given. AwkwardContentTest::SetUp then fills six profiles with
 * postings, comments, reactions, media, chats and visits drawn from a seeded generator. It adds
 * hand-written rows with text-typed numbers, NULLs and ids beyond 32 bits.
 */
#include "casedb/content_fixture.h"

#include <random>

#include "common/datetime.h"

namespace kvr::testing {

int64_t StoredSeconds(int year, int month, int day, int hour, int minute, int second) {
  // The wall-clock time goes through TDateTime first, then becomes Unix seconds the same way
  // stored timestamps are made.
  return DateTimeToUnix(EncodeDateTime(year, month, day, hour, minute, second));
}

ContentCaseTest::ContentCaseTest() {
  const std::string path = dir.str("database.sqlite");
  // The base database must exist before init opens it.
  CreateBaseCaseDatabase(path);
  db.init(path);
  // A test database needs no durability; without syncs the fixtures build fast.
  db.ExecSQL("PRAGMA synchronous = OFF");
  // With a MEMORY journal, SQLite keeps the rollback journal out of files.
  db.ExecSQL("PRAGMA journal_mode = MEMORY");
  db.DBUpdate();
}

int32_t ContentCaseTest::AddProfile(const std::string& account, const std::string& handle,
                                    const std::string& name) {
  Exec(
      "INSERT INTO RZ_Profiles (profile_id, profile_id_name, name, url, profile_type) "
      "VALUES (?, ?, ?, ?, 0)",
      {account, handle, name, "https://net.example/" + handle});
  // The DBID is the rowid of the insert just made on this connection.
  return static_cast<int32_t>(db.GetLastInsertRowID());
}

void ContentCaseTest::AddPosting(const TPostingRow& r) {
  // profile_id1 is always stored as '' and quoted_RZ_Profiles_ID as 0. The 21 placeholders take
  // the TPostingRow fields in column order, so the list and the column names must be kept in step.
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
  // Returns the new comment's rowid, read right after the insert before any other write.
  return db.GetLastInsertRowID();
}

void ContentCaseTest::AddReaction(int64_t item, int64_t profile, TSqlValue type, int64_t rootType) {
  // type is a TSqlValue so a test can store text or an out-of-range number as a reaction type.
  Exec(
      "INSERT INTO RZ_Reactions (posting_id, profile_id, reaction_type, rootType) "
      "VALUES (?, ?, ?, ?)",
      {item, profile, type, rootType});
}

void ContentCaseTest::AddFoto(const TFotoRow& r) {
  // profile_id1 is stored as ''. The remaining 15 columns take the TFotoRow fields in the same
  // order as listed.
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
  // The dotted column names are double-quoted so SQLite reads each as one identifier and not as
  // table.column.
  Exec(
      "INSERT INTO RZ_Visits (kvr1_id, visit_type, id_visitor, id_location, timestamp, "
      "\"location.latitude\", \"location.longitude\", \"location.address\", "
      "id_connected_posting, id_connected_media, id_connected_chat) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {r.uniqueID, r.type, r.visitor, r.location, r.seconds, r.latitude, r.longitude, r.address,
       r.posting, r.media, r.chat});
}

void AwkwardContentTest::SetUp() {
  // The fixed seed gives the same sequence every run, so the awkward rows stay the same each time.
  // pick(n) yields 0 to n-1 by modulo.
  std::mt19937 random(20240611);
  const auto pick = [&](int n) { return static_cast<int>(random() % n); };
  // Accounts 1001 to 1006 with handles user1 to user6; profiles keeps the DBIDs returned.
  for (int i = 1; i <= 6; ++i) {
    profiles.push_back(AddProfile(std::to_string(1000 + i), "user" + std::to_string(i)));
  }
  // Only the profile with DBID 1 gets a detail row.
  Exec(
      "INSERT INTO RZ_Profiledetails (RZ_Profiles_ID, detail_type, detail_content, "
      "detail_subcontent, timestamp) VALUES (1, 'CurrentCity', 'Bern', '', 0)");
  // Postings: times from a few seconds of 2018 and 2019, so many share a second.
  for (int n = 1; n <= 40; ++n) {
    const int author = profiles[pick(6)];
    // Each posting gets one of two base times plus 0 to 3 seconds, so many postings share a
    // second.
    const int64_t base = pick(2) ? StoredSeconds(2019, 3, 1) : StoredSeconds(2018, 3, 1);
    // For n from 1 to 40, n % 37 + 1 gives 1 to 37. n = 37, 38, 39 and 40 reuse numbers 1 to 4, so
    // four posting numbers occur twice.
    AddPosting({.number = n % 37 + 1,  // a few numbers twice
                .author = author,
                .authorAccount = std::to_string(999 + author),
                .seconds = base + pick(4),
                .title = "t" + std::to_string(n),
                .imageFiles = pick(2) ? "a.jpg|b c.jpg" : "",
                .quotedAccount = pick(3) ? "" : std::to_string(1000 + pick(8)),
                .sourcecode = "<img src=\"https://i/" + std::to_string(pick(5)) + "\">",
                .videoFile = pick(3) ? "" : "v" + std::to_string(n) + ".mp4",
                .comments = pick(2) ? TSqlValue(std::to_string(pick(9))) : TSqlValue(nullptr),
                .likes = std::string(pick(2) ? "3" : "x"),
                .tags = pick(2) ? R"(["a"])" : "[]"});
  }
  // Comments: answers to random numbers, some looping, some of number 0.
  for (int i = 0; i < 300; ++i) {
    // pick(38) gives posting numbers 0 to 37, including 0, which no posting has.
    const int64_t posting = pick(38);
    // Two thirds of the comments are top level (answer 0). The rest answer a comment id from 0 to
    // 24, which is the same range as the ids given, so answer chains can loop.
    const int64_t answer = pick(3) ? 0 : pick(25);
    AddComment(posting, answer, StoredSeconds(2019, 1, 1) + pick(6), profiles[pick(6)],
               "c" + std::to_string(i), pick(25), pick(2) ? "w" : "");
  }
  // The hand-written rows are a text posting id, a NULL answer, a text answer and a text
  // timestamp. They also include a posting id and an answer id above 32 bits, and a second comment
  // id 3 on posting 5.
  Exec(
      "INSERT INTO RZ_Comments (posting_id, answer_id, timestamp, profile_id, content, "
      "comment_id) VALUES ('abc', 0, 1, 1, 'text posting', 1), (5, NULL, 1, 1, 'null', 2), "
      "(5, 'x', 1, 1, 'text answer', 3), (5, 0, 'late', 1, 'text time', 4), "
      "(4294967301, 0, 1, 1, 'beyond 32 bits', 5), (5, 4294967299, 1, 1, 'far answer', 6), "
      "(5, 0, 2, 1, 'answered', 3)");
  for (int i = 0; i < 200; ++i) {
    // About one reaction in ten gets the text type 'w'; the rest get 0 to 7. Half the profile ids
    // are shifted by 50, and one in four rows gets rootType 1.
    const TSqlValue type = pick(10) ? TSqlValue(int64_t{pick(8)}) : TSqlValue(std::string("w"));
    AddReaction(pick(40), profiles[pick(6)] + pick(2) * 50, type, pick(4) ? 0 : 1);
  }
  // 4294967296 is 2^32, which becomes 0 if cut to 32 bits and would then look like an ordinary
  // type-0 reaction. The other rows hold a NULL rootType, a text rootType and a posting id above
  // 32 bits.
  Exec(
      "INSERT INTO RZ_Reactions (posting_id, profile_id, reaction_type, rootType) "
      "VALUES (3, 1, 0, NULL), (3, 1, 1, 'x'), (4294967299, 1, 2, 0), (3, 1, 4294967296, 0)");
  // Media of every profile, some at the seconds of postings.
  for (int n = 1; n <= 60; ++n) {
    // One row in eight gets owner 77 instead of a fixture profile.
    const int owner = pick(8) ? profiles[pick(6)] : 77;
    // n % 50 + 1 gives 1 to 50 for n up to 49. n = 50 to 60 reuse numbers 1 to 11.
    AddFoto({.number = n % 50 + 1,
             .owner = owner,
             .seconds = (pick(2) ? StoredSeconds(2019, 3, 1) : StoredSeconds(2018, 3, 1)) + pick(4),
             .url = "https://f/" + std::to_string(pick(10)),
             .filename = "f" + std::to_string(n) + ".jpg",
             .album = "al" + std::to_string(pick(3)),
             .publisher = pick(2) ? profiles[pick(6)] : 0,
             .tags = pick(2) ? R"(["m"])" : "[]",
             .videoURL = pick(4) ? "" : "https://v/" + std::to_string(n)});
  }
  // These two rows have a text timestamp and a NULL owner.
  Exec(
      "INSERT INTO RZ_Fotos (unique_fotoid, RZ_Profiles_ID, timestamp, filename) "
      "VALUES (90, 1, 'soon', 'text time.jpg'), (91, NULL, 5, 'no owner.jpg')");
  // Chat messages with parent links, some of them looping.
  for (int n = 1; n <= 80; ++n) {
    // Two thirds of messages have no parent ("-1"). The rest point at n0 to n84, while network ids
    // run only n0 to n74 and one in ten is empty. Some parents are therefore missing and some
    // chains loop.
    const int parent = pick(3) ? -1 : pick(85);
    // n % 70 makes ids 0 to 69, with 1 to 10 used twice.
    AddChat({.uniqueID = n % 70,
             .group = profiles[pick(6)],
             .sender = profiles[pick(6)],
             .message = "m" + std::to_string(n),
             .image = pick(2) ? "i.jpg" : "",
             .video = pick(3) ? "0" : "v.mp4",
             .seconds = 1000 + pick(5),
             .networkID = pick(10) ? "n" + std::to_string(n % 75) : "",
             .parentID = parent < 0 ? std::string("-1") : "n" + std::to_string(parent)});
  }
  // Visits of every kind, some naming items that do not exist.
  const char* types[] = {"SNVTVisit", "SNVTPosting", "SNVTMedia", "SNVTChat", "other"};
  for (int n = 1; n <= 40; ++n) {
    // "other" is not an SNVT kind. The posting (0 to 44), media (0 to 54) and chat (0 to 74) ids
    // reach past the stored ones.
    AddVisit({.uniqueID = n,
              .type = types[pick(5)],
              .visitor = std::to_string(1000 + pick(7)),
              .location = std::to_string(1000 + pick(7)),
              .seconds = pick(100),
              .posting = pick(45),
              .media = pick(55),
              .chat = pick(75)});
  }
}

}  // namespace kvr::testing
