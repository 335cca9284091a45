// The write side of the case database: profiles and their marks, connections and their
// kinds, and the content collected for a profile. Every value is bound; stored texts read
// back unchanged, quotes included.

#include <string>

#include "casedb/datenbank.h"
#include "casedb/write_guard.h"
#include "common/text_helpers.h"
#include "common/unicode.h"

namespace kvr {

namespace {

// Content rows carry the DBID of their profile, so the profile is stored first when it is
// missing. No profile-address provider exists here: a profile without address keeps the
// empty address.
int32_t EnsureProfile(TDatenbank& db, const TSNUserData& user) {
  if (!db.ProfileExists(user.UserIDNumber)) db.AddSNProfile(user, false);
  return db.GetProfileID(user.UserIDNumber);
}

// Plain text kept for searching: the HTML reduced to text, A-Z lowered.
std::string SearchText(const std::string& html) { return AsciiLower(HtmlToPlainText(html)); }

std::string JoinImageFiles(const TSNImageList& files) {
  std::string joined;
  for (size_t i = 0; i < files.size(); ++i) {
    if (i > 0) joined += '|';
    joined += files[i];
  }
  return joined;
}

constexpr const char* PairCondition =
    "((? = profile1_id) AND (? = profile2_id)) OR ((? = profile1_id) AND (? = profile2_id))";

TSqlParams PairParams(int32_t a, int32_t b) {
  return {int64_t{a}, int64_t{b}, int64_t{b}, int64_t{a}};
}

// The kind table has an index on each of its two columns; without statistics SQLite may
// pick the kind index, which covers a fifth of the table per code. The unary "+" keeps the
// look-up on the connection index.
constexpr const char* KindOfConnection = "(Friendship_id = ?) AND (+Friendship_type = ?)";

// Adds the kind to connection `friendshipId` unless it is stored already. FTPagelikes has
// no stored code and adds nothing.
void AddFriendshipKind(TDatenbank& db, int64_t friendshipId, TFriendshipType kind) {
  const std::optional<int> code = FriendshipKindCode(kind);
  if (!code) return;
  const TSqlParams params{friendshipId, int64_t{*code}};
  if (db.GetTableValue(
          std::string("SELECT count(*) FROM RZ_FriendshipTypes WHERE ") + KindOfConnection,
          params) == 0)
    db.ExecSQL("INSERT INTO RZ_FriendshipTypes (Friendship_id, Friendship_type) VALUES (?, ?)",
               params);
}

}  // namespace

// ---- Profiles ------------------------------------------------------------------------------

void TDatenbank::AddSNProfile(const TSNUserData& UserData, bool LoadFriends) {
  const int32_t profileType = UserData.ProfileType > 2 ? 0 : UserData.ProfileType;
  ExecSQL(
      "INSERT INTO RZ_Profiles (profile_id, profile_id_name, name, url, friends_loaded, "
      "friends_have_to_load, profile_type, profile_notes, profile_details, flag1, flag2, flag3, "
      "flag4, flag5, phone, telegram_hash) VALUES (?, ?, ?, ?, 0, ?, ?, ?, ?, 0, 0, 0, 0, 0, ?, "
      "?);",
      {UserData.UserIDNumber, UserData.UserID, UserData.UserName, UserData.UserURL,
       int64_t{LoadFriends ? 1 : 0}, int64_t{profileType}, UserData.Note, UserData.ProfileDetails,
       UserData.phone, UserData.Accesshash});
}

void TDatenbank::UpdateSNProfile(const TSNUserData& UserData) {
  ExecSQL("UPDATE RZ_Profiles SET profile_id_name = ?, name = ?, url = ? WHERE profile_id = ?;",
          {UserData.UserID, UserData.UserName, UserData.UserURL, UserData.UserIDNumber});
}

void TDatenbank::SetProfileFriendloaded(const std::string& ProfileID) {
  ExecSQL("UPDATE RZ_Profiles SET friends_loaded = 1 WHERE profile_id = ?;", {ProfileID});
}

void TDatenbank::SetProfileFriendHaveToLoad(const std::string& ProfileID) {
  ExecSQL("UPDATE RZ_Profiles SET friends_have_to_load = 1 WHERE profile_id = ?;", {ProfileID});
}

void TDatenbank::SetProfileNotes(const std::string& ProfileID, const std::string& aNote) {
  ExecSQL("UPDATE RZ_Profiles SET profile_notes = ? WHERE profile_id = ?;", {aNote, ProfileID});
}

void TDatenbank::SetProfileDetails(const std::string& ProfileID, const std::string& TheDetail) {
  ExecSQL("UPDATE RZ_Profiles SET profile_details = ? WHERE profile_id = ?;",
          {TheDetail, ProfileID});
}

// The flag number names the column; numbers other than 1..5 name no column and fail.
void TDatenbank::SetProfileFlag(const std::string& ProfileID, int FlagID, bool Status) {
  ExecSQL("UPDATE RZ_Profiles SET flag" + std::to_string(FlagID) + " = ? WHERE profile_id = ?;",
          {int64_t{Status ? 1 : 0}, ProfileID});
}

// Removes the profile with its media, postings, connections, details and sub-network
// memberships. An account that no profile has changes nothing. The removal stops quietly at
// the first statement that fails.
void TDatenbank::DeleteUser(const std::string& UserIDNumber) {
  const TSNUserArray found =
      ReadProfileRows("SELECT [[FIELDS]] FROM RZ_Profiles WHERE profile_id = ?;", {UserIDNumber});
  if (found.empty()) return;
  const int64_t dbid = found.front().DBID;
  const std::string& account = found.front().UserIDNumber;
  Guarded([&] {
    ExecSQL("DELETE FROM RZ_Fotos WHERE profile_id2 = ?;", {account});
    ExecSQL("DELETE FROM RZ_Postings WHERE (profile_id1 = ?) OR (profile_id2 = ?);",
            {account, account});
    ExecSQL("DELETE FROM RZ_Friendship WHERE (profile2_id = ?) OR (profile1_id = ?);",
            {dbid, dbid});
    ExecSQL("DELETE FROM RZ_Profiledetails WHERE (RZ_Profiles_ID = ?);", {dbid});
    ExecSQL("DELETE FROM RZ_Subnetcontent WHERE pid = ?;", {dbid});
    ExecSQL("DELETE FROM RZ_Profiles WHERE id = ?;", {dbid});
  });
}

// ---- Connections ---------------------------------------------------------------------------

bool TDatenbank::SNFriendshipExists(const std::string& ID1, const std::string& ID2,
                                    TFriendshipType FriendshipType, bool AddTypeIfExists) {
  const int32_t a = GetProfileID(ID1);
  const int32_t b = GetProfileID(ID2);
  const TSqlParams pair = PairParams(a, b);
  const bool exists =
      GetTableValue(std::string("SELECT count(*) FROM RZ_Friendship WHERE ") + PairCondition + ";",
                    pair) > 0;
  if (exists && AddTypeIfExists) {
    const int64_t id = GetTableValue(
        std::string("SELECT id FROM RZ_Friendship WHERE ") + PairCondition + ";", pair);
    AddFriendshipKind(*this, id, FriendshipType);
  }
  return exists;
}

// Stores a new connection row every time; SNFriendshipExists is the test for an existing one.
void TDatenbank::AddSNFriendship(const std::string& ID1, const std::string& ID2,
                                 TFriendshipType FriendshipType, const std::string& Source) {
  const int32_t a = GetProfileID(ID1);
  const int32_t b = GetProfileID(ID2);
  ExecSQL(
      "INSERT INTO RZ_Friendship (profile1_id, profile2_id, reaction, source, first_seen) "
      "VALUES (?, ?, 0, ?, ?);",
      {int64_t{a}, int64_t{b}, Source, NowLocalUnix()});
  AddFriendshipKind(*this, GetLastInsertRowID(), FriendshipType);
}

// Removes one kind; the connection goes with its last kind. A connection without kind rows
// (a plain friend connection) goes at the first removal of any kind.
void TDatenbank::RemoveSNFriendship(const std::string& ID1, const std::string& ID2,
                                    TFriendshipType FriendshipType) {
  const int32_t a = GetProfileID(ID1);
  const int32_t b = GetProfileID(ID2);
  const int64_t id = GetTableValue(
      "SELECT id FROM RZ_Friendship WHERE (((profile1_id = ?) AND (profile2_id = ?)) OR "
      "((profile2_id = ?) AND (profile1_id = ?)));",
      {int64_t{a}, int64_t{b}, int64_t{a}, int64_t{b}});
  if (const std::optional<int> code = FriendshipKindCode(FriendshipType))
    ExecSQL(std::string("DELETE FROM RZ_FriendshipTypes WHERE ") + KindOfConnection + ";",
            {id, int64_t{*code}});
  if (GetTableValue("SELECT count(*) FROM RZ_FriendshipTypes WHERE (Friendship_id = ?)", {id}) == 0)
    ExecSQL("DELETE FROM RZ_Friendship WHERE id = ?", {id});
}

void TDatenbank::IncReactionFriendship(const std::string& ID1, const std::string& ID2) {
  const int32_t a = GetProfileID(ID1);
  const int32_t b = GetProfileID(ID2);
  ExecSQL(std::string("UPDATE RZ_Friendship SET reaction=reaction+1 WHERE ") + PairCondition + ";",
          PairParams(a, b));
}

// Clears the counter of every connection of the profile.
void TDatenbank::ClearReactionFriendship(const std::string& ID) {
  const int64_t a = GetProfileID(ID);
  ExecSQL("UPDATE RZ_Friendship SET reaction = 0 WHERE ((? = profile1_id) OR (? = profile2_id));",
          {a, a});
}

// ---- Postings ------------------------------------------------------------------------------

// True when the posting was stored already; false when it was inserted, when the author has
// no handle (nothing is written), or when a statement failed.
bool TDatenbank::AddPosting(const TSNPostingData& PostingData) {
  const TSNPostingData& p = PostingData;
  if (p.Userdata.UserID.empty()) return false;
  return Guarded(false, [&] {
    const TSNUserData& quoted = p.QuotedUser;
    const int64_t author = EnsureProfile(*this, p.Userdata);
    if (quoted.isValid() && !ProfileExists(quoted.UserIDNumber)) AddSNProfile(quoted, false);
    const int64_t quotedId = GetProfileID(quoted.UserIDNumber);
    if (GetTableValue("SELECT count(id) FROM RZ_Postings WHERE unique_postingid = ?;",
                      {int64_t{p.PostingID}}) != 0)
      return true;
    ExecSQL(
        "INSERT INTO \"RZ_Postings\" (\"unique_postingid\",\"RZ_Profiles_ID\",\"profile_id1\","
        "\"profile_id2\",\"timestamp\",\"posting_url\",\"location\",\"title\",\"image_filename\","
        "\"quoted_RZ_Profiles_ID\",\"quited_profile_id1\",\"quoted_profile_id2\",\"sourcecode\","
        "\"content\",\"css\", \"style_id\", \"unique_postingid_network\", \"video_url\", "
        "\"video_filename\", \"comments\", \"likes\" ,\"tags\", \"quoted_content\")VALUES "
        "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
        {int64_t{p.PostingID},
         author,
         p.Userdata.UserID,
         p.Userdata.UserIDNumber,
         StoredSeconds(p.Timestamp),
         p.PostingURL,
         p.Location,
         p.Title,
         JoinImageFiles(p.ImageFiles),
         quotedId,
         quoted.UserID,
         quoted.UserIDNumber,
         p.Sourcecode,
         p.Text,
         p.Stylesheet,
         int64_t{p.StyleID},
         p.PostingID_Network,
         p.Video.VideoURL,
         p.Video.VideoFilename,
         int64_t{p.CommentCount},
         int64_t{p.ReactionCount},
         p.tagsToJson(),
         SearchText(p.Sourcecode)});
    return false;
  });
}

// Every call stores the style sheet again and returns the new style's id.
int32_t TDatenbank::AddPostingStyle(const std::string& CSS) {
  ExecSQL("INSERT INTO \"RZ_Styles\" (\"css\")VALUES (?);", {CSS});
  return static_cast<int32_t>(GetLastInsertRowID());
}

// The case schema has no column for the reaction JSON of a posting, so on a case database of
// this layout the statement fails and nothing changes; no error is reported.
void TDatenbank::AddPostingReactions(uint32_t PostingID, const std::string& ReactionJSON) {
  Guarded([&] {
    ExecSQL("UPDATE RZ_Postings SET likesJSON = ? WHERE unique_postingid = ?;",
            {ReactionJSON, int64_t{PostingID}});
  });
}

void TDatenbank::UpdatePostingTags(const TSNPostingData& PostingData) {
  Guarded([&] {
    ExecSQL("Update \"RZ_Postings\" SET tags = ? WHERE unique_postingid = ?;",
            {PostingData.tagsToJson(), int64_t{PostingData.PostingID}});
  });
}

// ---- Photos and videos -------------------------------------------------------------------

void TDatenbank::UpdateFotoTags(const TSNFotoData& FotoData) {
  Guarded([&] {
    ExecSQL("Update \"RZ_Fotos\" SET tags = ? WHERE unique_fotoid = ?;",
            {FotoData.tagsToJson(), int64_t{FotoData.PhotoID}});
  });
}

// Unguarded: a failing statement is raised. The publisher is referenced, not stored.
bool TDatenbank::AddFoto(const TSNFotoData& FotoData) {
  const TSNFotoData& f = FotoData;
  if (f.Userdata.UserID.empty()) return false;
  const int64_t owner = EnsureProfile(*this, f.Userdata);
  if (FotoExists(f.PhotoID)) return true;
  const int64_t publisher =
      f.Publisher.UserIDNumber.empty() ? 0 : GetProfileID(f.Publisher.UserIDNumber);
  ExecSQL(
      "INSERT INTO \"RZ_Fotos\" (\"unique_fotoid\",\"RZ_Profiles_ID\",\"profile_id1\","
      "\"profile_id2\",\"timestamp\",\"foto_url\",\"location\",\"title\",\"filename\",\"album\","
      "\"profile_dbid_publisher\", \"timestamp_error\", \"tags\", \"video_url\", "
      "\"video_filename\",\"sourcecode\")VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
      {int64_t{f.PhotoID}, owner, f.Userdata.UserID, f.Userdata.UserIDNumber,
       StoredSeconds(f.Timestamp), f.FotoURL, f.Location, f.title, f.Filename, f.Album, publisher,
       int64_t{f.TimestampOK ? 0 : 1}, f.tagsToJson(), f.VideoData.VideoURL,
       f.VideoData.VideoFilename, SearchText(f.sourcecode)});
  return false;
}

// ---- Comments and reactions ----------------------------------------------------------------

// A comment number that is stored already is not stored again.
void TDatenbank::AddComment(const TSNCommentData& aComment) {
  const TSNCommentData& c = aComment;
  Guarded([&] {
    const int64_t author = EnsureProfile(*this, c.user);
    if (GetTableValue("SELECT count(id) FROM RZ_Comments WHERE comment_id = ?;",
                      {int64_t{c.CommentID}}) != 0)
      return;
    ExecSQL(
        "INSERT INTO \"RZ_Comments\"   (\"posting_id\",   \"answer_id\",   \"timestamp\",   "
        "\"profile_id\",   \"content\",   \"written_datetime\",   \"comment_id\")VALUES "
        "(?,?,?,?,?,?,?)",
        {int64_t{c.PostingID}, int64_t{c.AnswerID}, StoredSeconds(c.Timestamp), author, c.Content,
         c.writtenTimestamp, int64_t{c.CommentID}});
  });
}

// One profile keeps at most one reaction per item and root type; the argument, not the
// record, says whether the item is a posting or a photo.
void TDatenbank::AddReaction(const TSNReactionData& aReaction, TSNReactionRootType rootType) {
  const TSNReactionData& r = aReaction;
  if (r.user.UserIDNumber.empty()) return;
  Guarded([&] {
    const int64_t root = rootType == TSNReactionRootType::SNRRTFoto ? 1 : 0;
    const int64_t author = EnsureProfile(*this, r.user);
    if (GetTableValue("SELECT count(id) FROM RZ_Reactions WHERE (profile_id = ?) AND "
                      "(posting_id = ?) AND (rootType = ?);",
                      {author, int64_t{r.PostingID}, root}) != 0)
      return;
    ExecSQL(
        "INSERT INTO \"RZ_Reactions\"   (\"profile_id\",   \"posting_id\",   \"reaction_type\",  "
        " \"rootType\") VALUES (?,?,?,?)",
        {author, int64_t{r.PostingID}, int64_t{static_cast<uint8_t>(r.ReactionType)}, root});
  });
}

// ---- Chat messages, visits, profile details ------------------------------------------------

// A message stored already only gets its parent id replaced (result true). The group or
// partner profile is referenced by its handle and not stored.
bool TDatenbank::AddChatmessage(const TSNChatmessage& ChatMessage) {
  const TSNChatmessage& m = ChatMessage;
  if (m.SenderUser.UserIDNumber.empty()) return false;
  return Guarded(false, [&] {
    const int64_t sender = EnsureProfile(*this, m.SenderUser);
    const int64_t group = GetProfileID(m.Chatgroup.UserID);
    const auto uniqueId = static_cast<int64_t>(m.UniqueID);
    if (GetTableValue("SELECT count(id) FROM RZ_Chatmessage WHERE chat_unique_id = ?;",
                      {uniqueId}) != 0) {
      ExecSQL("UPDATE RZ_Chatmessage SET chat_parent_id = ? WHERE chat_unique_id = ?;",
              {m.chat_parent_id, uniqueId});
      return true;
    }
    ExecSQL(
        "INSERT INTO \"RZ_Chatmessage\" (\"chat_unique_id\",\"group_profile_dbid\","
        "\"sender_dbid\", \"chat_type\",\"chat_parent_id\", \"chat_unique_network_id\", "
        "\"message\",\"image\", \"chat_url\", \"link_url\", \"image_url\", \"video_url\",\"video\" "
        ",\"date\")VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?);",
        {uniqueId, group, sender, m.chatType, m.chat_parent_id, m.UniqueIDNetwork, m.text,
         m.imagefile, m.chat_url, m.link_url, m.image_url, m.video_url, m.videofile,
         StoredSeconds(m.timestamp)});
    return false;
  });
}

// Coordinates are stored as REAL values, exactly as given; no number format is involved.
bool TDatenbank::AddVisit(const TSNVisitData& VisitItem) {
  const TSNVisitData& w = VisitItem;
  if (w.visitorProfile.UserIDNumber.empty()) return false;
  return Guarded(false, [&] {
    EnsureProfile(*this, w.visitorProfile);
    std::string location = "0";
    int64_t posting = 0, media = 0, chat = 0;
    switch (w.visitType) {
      case TSNVisitType::SNVTVisit:
        location = w.locationProfile.UserIDNumber;
        if (location.empty()) return false;
        EnsureProfile(*this, w.locationProfile);
        break;
      case TSNVisitType::SNVTPosting:
        posting = w.connectedPosting.PostingID;
        if (w.connectedPosting.PostingURL.empty()) return false;
        break;
      case TSNVisitType::SNVTMedia:
        media = w.connectedMedia.PhotoID;
        break;
      case TSNVisitType::SNVTChat:
        chat = w.connectedChatmessage.getUniqueID();
        break;
    }
    const int64_t key = w.getUniqueID();
    if (GetTableValue("SELECT count(id) FROM RZ_Visits WHERE kvr1_id = ?;", {key}) != 0)
      return true;
    ExecSQL(
        "INSERT INTO \"RZ_Visits\" (\"kvr1_id\",\"visit_type\", \"id_visitor\",\"id_location\", "
        "\"timestamp\",\"location.latitude\", \"location.longitude\", \"location.address\", "
        "\"id_connected_posting\", \"id_connected_media\", \"id_connected_chat\")VALUES "
        "(?,?,?,?,?,?,?,?,?,?,?);",
        {key, VisitTypeWord(w.visitType), w.visitorProfile.UserIDNumber, location,
         StoredSeconds(w.timestamp), w.latitude, w.longitude, w.address, posting, media, chat});
    return false;
  });
}

// One entry per type and main content; the stored time is the time of storing.
bool TDatenbank::AddUserdetailsMore(const TSNUserdetails& UserDetails, const TSNUserData& User) {
  const TSNUserdetails& x = UserDetails;
  return Guarded(false, [&] {
    const int64_t profile = EnsureProfile(*this, User);
    if (GetTableValue("SELECT count(id) FROM RZ_Profiledetails WHERE (RZ_Profiles_ID = ?) AND "
                      "(detail_type = ?) AND (detail_content = ?);",
                      {profile, x.DetailType, x.DetailMainContent}) != 0)
      return true;
    ExecSQL(
        "INSERT INTO \"RZ_Profiledetails\" (\"RZ_Profiles_ID\",\"detail_type\","
        "\"detail_content\",\"detail_subcontent\",\"timestamp\") VALUES (?,?,?,?,?);",
        {profile, x.DetailType, x.DetailMainContent, x.DetailSubContent, NowLocalUnix()});
    return false;
  });
}

}  // namespace kvr
