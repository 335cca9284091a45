/*
 * Reads a case database for an export. It serves profiles, postings with their comments and
 * reactions, media, details, chat messages and visits, mostly as callbacks or JSON text. The
 * reader keeps a bulk read open for its lifetime and works from the cached profile store; a failed
 * read inside Guarded gives an empty or partial result. Working objects (FPosting, FComment,
 * FMessage, FVisit, FFotos) are reused on every row, so what a callback or returned span sees is
 * overwritten by the next call. ForEachPosting records the owner's posting videos in FVideos so
 * that ProfileFotos for the same owner can reuse them without a second query.
 */
#include "casedb/export_reader.h"

#include "casedb/content_cache.h"
#include "casedb/datenbank.h"
#include "casedb/datenbank_content.h"
#include "casedb/datenbank_internal.h"
#include "casedb/profile_cache.h"
#include "casedb/write_guard.h"
#include "records/record_writer.h"

namespace kvr {

namespace {

constexpr std::string_view TimelineVideos = "Timeline Videos";

// Column positions of PostingSelectFull.
enum TPostingColumn : int {
  PostingNumber = 0,
  PostingOwner = 1,
  PostingAccount = 3,
  PostingTime = 4,
  PostingURL = 5,
  PostingLocation = 6,
  PostingTitle = 7,
  PostingHtml = 12,
  PostingText = 13,
  PostingNetworkID = 16,
  PostingVideoURL = 17,
  PostingVideoFile = 18,
  PostingComments = 19,
  PostingLikes = 20,
};

// The profile store reports a miss as an index equal to its size, so that index becomes
// NotFoundProfile and any other index is used as the ref itself.
TProfileRef ToRef(size_t index, size_t count) {
  return index == count ? NotFoundProfile : static_cast<TProfileRef>(index);
}

// The not-found profile is a default value with clear() applied, unlike the unset profile, which
// is only default-constructed.
TSNUserData ClearedProfile() {
  TSNUserData user;
  user.clear();
  return user;
}

}  // namespace

// Bulk reads are begun only by the outermost scope, so a reader made while a bulk read is already
// running neither starts a second one nor ends the caller's.
TExportReader::TBulkReadScope::TBulkReadScope(TDatenbank& database)
    : FDatabase(database), FOwned(!database.InBulkRead()) {
  if (FOwned) FDatabase.BeginBulkRead();
}

// Only the scope that began the bulk read ends it.
TExportReader::TBulkReadScope::~TBulkReadScope() noexcept {
  if (FOwned) FDatabase.EndBulkRead();
}

// FProfiles is a reference to the database's profile cache, so the cache must outlive the reader.
TExportReader::TExportReader(TDatenbank& database)
    : FDatabase(database), FBulkRead(database), FProfiles([&]() -> const TProfileCache& {
        // Only a database that is not open has no bulk read now.
        if (!database.InBulkRead()) throw EKVRError("the export reads need an open case database");
        // This is reached only while a bulk read is running, so the profile cache is taken from
        // it.
        return database.CachedProfiles();
      }()) {
  // The detail entries are read now, while little else is held: reading them grows their
  // arrays to twice their size for a moment, which on top of the content caches of the
  // profile loop would set the run's peak. A failing read is met again where it used to be.
  Guarded([&] { FDatabase.CachedDetailEntries(); });
}

TNetwork TExportReader::Network() { return FDatabase.GetNetwork(true); }

void TExportReader::ForEachConnection(const std::function<void(const TFriendship&)>& onConnection) {
  FDatabase.ForEachNetworkEdge(onConnection);
}

// FJsonStart holds the offset in FProfileJson where each profile's JSON begins, followed by one
// end offset, so the text of slot i spans FJsonStart[i] to FJsonStart[i+1]. The stored profiles
// come first, then the not-found and unset profiles at slots Size() and Size()+1. With 2 profiles
// this gives 5 offsets: slot 2 (not found) spans entries 2 to 3.
void TExportReader::MakeProfileJson() const {
  const TProfileStore& profiles = FProfiles.profiles;
  // The loop pushes Size() offsets and three more follow it, which matches this reservation.
  FJsonStart.reserve(profiles.Size() + 3);
  TSNUserData profile;
  for (size_t i = 0; i < profiles.Size(); ++i) {
    // The same TSNUserData is refilled for every profile, so its buffers are reused.
    profiles.CopyTo(i, profile);
    FJsonStart.push_back(FProfileJson.size());
    AppendUserJson(FProfileJson, profile);
  }
  FJsonStart.push_back(FProfileJson.size());
  AppendUserJson(FProfileJson, Profile(NotFoundProfile));
  FJsonStart.push_back(FProfileJson.size());
  AppendUserJson(FProfileJson, Profile(UnsetProfile));
  FJsonStart.push_back(FProfileJson.size());
  FProfileJson.shrink_to_fit();
}

// ---- Profiles

size_t TExportReader::ProfileCount() const { return FProfiles.profiles.Size(); }

// Maps a ref to its slot in FJsonStart, in the layout MakeProfileJson builds; stored refs are
// their own slot.
size_t TExportReader::Slot(TProfileRef ref) const {
  if (ref == NotFoundProfile) return ProfileCount();
  if (ref == UnsetProfile) return ProfileCount() + 1;
  return ref;
}

TSNUserData TExportReader::Profile(TProfileRef ref) const {
  TSNUserData user;
  CopyProfileTo(ref, user);
  return user;
}

void TExportReader::CopyProfileTo(TProfileRef ref, TSNUserData& user) const {
  if (ref == NotFoundProfile) {
    user = ClearedProfile();
  } else if (ref == UnsetProfile) {
    user = TSNUserData();
  } else {
    FProfiles.profiles.CopyTo(ref, user);
  }
}

// The two special refs have no account and give an empty view.
std::string_view TExportReader::ProfileAccount(TProfileRef ref) const {
  return ref == NotFoundProfile || ref == UnsetProfile ? std::string_view()
                                                       : FProfiles.profiles.UserIDNumber(ref);
}

TProfileRef TExportReader::ProfileById(int32_t DBID) const {
  return ToRef(FProfiles.profiles.FindById(DBID), FProfiles.profiles.Size());
}

TProfileRef TExportReader::ProfileByAccount(const std::string& UserIDNumber) const {
  return ToRef(FProfiles.profiles.FindByAccount(UserIDNumber), FProfiles.profiles.Size());
}

// ---- Postings, comments, reactions

// The fields BuildPosting reads that the export writes or names files by.
void TExportReader::FillPosting(const TStatement& row, TProfileRef author) {
  TSNPostingData& p = FPosting;
  // The 64-bit row value is narrowed to 32 bits.
  p.PostingID = static_cast<uint32_t>(row.ColumnInt64(PostingNumber));
  CopyProfileTo(author, p.Userdata);
  p.Timestamp = ContentTimestamp(row.ColumnInt64(PostingTime));
  row.ColumnTextTo(PostingURL, p.PostingURL);
  row.ColumnTextTo(PostingLocation, p.Location);
  row.ColumnTextTo(PostingTitle, p.Title);
  row.ColumnTextTo(PostingHtml, p.Sourcecode);
  row.ColumnTextTo(PostingText, p.Text);
  row.ColumnTextTo(PostingNetworkID, p.PostingID_Network);
  row.ColumnTextTo(PostingVideoURL, p.Video.VideoURL);
  row.ColumnTextTo(PostingVideoFile, p.Video.VideoFilename);
  // The counts fall back to the stored texts read as numbers.
  p.CommentCount = FDatabase.GetCommentCount(p);
  // A count of zero from the database, whether real or missing, is replaced by the row's stored
  // column.
  if (p.CommentCount == 0) p.CommentCount = static_cast<int32_t>(row.ColumnInt64(PostingComments));
  p.ReactionCount = FDatabase.GetReactionCount(p);
  if (p.ReactionCount == 0) p.ReactionCount = static_cast<int32_t>(row.ColumnInt64(PostingLikes));
}

// Hands each posting of the profile to onPosting, oldest first, with id breaking ties. FPosting is
// refilled for every row, so the callback must copy anything it keeps.
void TExportReader::ForEachPosting(
    const std::string& UserID,
    const std::function<void(TSNPostingData&, TProfileRef author)>& onPosting) {
  // The video list is cleared before reading and its owner is set only after the last row. If the
  // loop stops early, or the profile is unknown, ProfileFotos reads the videos again instead of
  // using a partial list.
  FVideoOwner.reset();
  FVideos.clear();
  const int32_t d = FDatabase.GetProfileID(UserID);
  if (d == 0) return;  // no such profile: no postings
  auto stmt = FDatabase.Prepare(std::string(PostingSelectFull) +
                                " WHERE (RZ_Profiles_ID = ?) ORDER BY timestamp ASC, id ASC");
  stmt->Bind(1, d);
  while (stmt->Step()) {
    // The author is found from the owner column by database id; AppendPostJson instead finds it by
    // account.
    const TProfileRef author = ProfileById(stmt->ColumnInt(PostingOwner));
    FillPosting(*stmt, author);
    // Postings with a video file are noted for ProfileFotos, which lists them under the timeline
    // videos album.
    if (!FPosting.Video.VideoFilename.empty()) {
      FVideos.push_back(
          {author, FPosting.Timestamp, FPosting.PostingURL, FPosting.Title, FPosting.Video});
    }
    onPosting(FPosting, author);
  }
  FVideoOwner = d;
}

void TExportReader::AppendReactionsJson(std::string& out, uint32_t itemID,
                                        TSNReactionRootType rootType) {
  // As GetReactions: a failed read gives no reactions.
  const TReactionIndex* index = Guarded<const TReactionIndex*>(nullptr, [&] {
    return &ContentCacheIn(FDatabase.FContentCache, FDatabase.FSQLiteDB).Reactions();
  });
  out += '[';
  bool first = true;
  if (index) {
    // The index is keyed by item id only, so reactions of other root types on the same id are
    // skipped here.
    for (const TCachedReaction& r : index->Of(itemID)) {
      if (r.rootType != static_cast<uint8_t>(rootType)) continue;
      if (!first) out += ',';
      first = false;
      const TProfileRef user = ProfileById(r.profileId);
      kvr::AppendReactionJson(out, ProfileJson(user), ProfileAccount(user), r.postingId, r.type);
    }
  }
  out += ']';
}

void TExportReader::AppendCommentsJson(std::string& out, uint32_t postingID) {
  // As GetComments: a failed read gives no comments.
  const TCommentIndex* index = Guarded<const TCommentIndex*>(nullptr, [&] {
    return &ContentCacheIn(FDatabase.FContentCache, FDatabase.FSQLiteDB).Comments();
  });
  out += '[';
  if (index) {
    bool first = true;
    TSNCommentData& comment = FComment;
    // CommentThread gives the order of the comments; FComment is reused for each one, and every
    // field the JSON needs is set again.
    for (const TThreadEntry& entry : CommentThread(*index, postingID, true)) {
      const TCachedComment& c = *entry.comment;
      if (!first) out += ',';
      first = false;
      comment.PostingID = c.postingId;
      comment.AnswerID = c.answerId;
      comment.Timestamp = ContentTimestamp(c.timestamp);
      comment.Content.assign(index->Content(c));
      comment.CommentID = c.commentId;
      comment.writtenTimestamp.assign(index->Written(c));
      kvr::AppendCommentJson(out, comment, ProfileJson(ProfileById(c.profileId)));
    }
  }
  out += ']';
}

void TExportReader::AppendPostJson(std::string& out, uint32_t PostID, std::string_view path) {
  // When several rows carry the number, the last one is the posting.
  const auto& byNumber =
      ContentCacheIn(FDatabase.FContentCache, FDatabase.FSQLiteDB).PostingByNumber();
  // A posting number with no row, or a row that no longer steps, falls through to the JSON of an
  // empty posting under the given path.
  if (const auto row = byNumber.Find(PostID)) {
    auto stmt = FDatabase.Prepare(std::string(PostingSelectFull) + " WHERE id = ?");
    stmt->Bind(1, *row);
    if (stmt->Step()) {
      // The author comes from the account column, not the owner id used by ForEachPosting.
      const TProfileRef author = ProfileByAccount(stmt->ColumnText(PostingAccount));
      FillPosting(*stmt, author);
      AppendPostingJsonHead(out, FPosting, path, ProfileJson(author));
      AppendJsonKey(out, "reactions");
      AppendReactionsJson(out, FPosting.PostingID, TSNReactionRootType::SNRRTPosting);
      AppendJsonKey(out, "comments");
      AppendCommentsJson(out, FPosting.PostingID);
      // Closes the object that AppendPostingJsonHead opened, after its reactions and comments.
      out += '}';
      return;
    }
  }
  AppendPostingJson(out, TSNPostingData(), path);
}

// ---- Media

TExportFoto& TExportReader::NextFoto() {
  // FFotos only grows: slots below FFotoCount are in use and are reset here on reuse. A new slot
  // can reallocate the vector, so a span returned earlier must not be held across calls that add
  // items.
  if (FFotoCount == FFotos.size()) FFotos.emplace_back();
  TExportFoto& item = FFotos[FFotoCount++];
  item.foto.clear();
  item.user = UnsetProfile;
  item.publisher = UnsetProfile;
  item.stored = false;
  return item;
}

// The rows of a list read (FillFoto), oldest first; reading stops at the first failure.
void TExportReader::ReadStoredFotos(const std::vector<int64_t>& rowIDs) {
  auto stmt = FDatabase.Prepare(std::string(MediaSelect) +
                                " WHERE id IN (SELECT value FROM json_each(?))"
                                " ORDER BY timestamp, id");
  // The row ids are bound as one JSON array, which json_each expands into the IN list.
  stmt->Bind(1, RowIDsJson(rowIDs));
  while (stmt->Step()) {
    TExportFoto& item = NextFoto();
    item.stored = true;
    TSNFotoData& foto = item.foto;
    // The column positions here follow MediaSelect; a change in its column list must be matched
    // here.
    foto.PhotoID = static_cast<uint32_t>(stmt->ColumnInt64(0));
    item.user = ProfileById(stmt->ColumnInt(1));
    foto.Timestamp = ContentTimestamp(stmt->ColumnInt64(4));
    stmt->ColumnTextTo(5, foto.FotoURL);
    stmt->ColumnTextTo(6, foto.Location);
    stmt->ColumnTextTo(7, foto.title);
    stmt->ColumnTextTo(8, foto.Filename);
    stmt->ColumnTextTo(9, foto.Album);
    // A publisher id of zero or less leaves the publisher unset.
    if (const int64_t publisher = stmt->ColumnInt64(11); publisher > 0)
      item.publisher = ProfileById(static_cast<int32_t>(publisher));
    stmt->ColumnTextTo(14, foto.VideoData.VideoURL);
    stmt->ColumnTextTo(15, foto.VideoData.VideoFilename);
    // An item with a video URL counts as an album video, even when the same row also has a photo.
    foto.FotoType =
        foto.VideoData.VideoURL.empty() ? TSNFotoType::FTAlbumFoto : TSNFotoType::FTAlbumVideo;
  }
}

// Timeline video items are not marked as stored, so AppendMediaItemJson writes no reactions for
// them.
void TExportReader::AddPostingVideo(const TPostingVideo& video) {
  TExportFoto& item = NextFoto();
  item.user = video.author;
  TSNFotoData& foto = item.foto;
  foto.Album = TimelineVideos;
  foto.Timestamp = video.timestamp;
  foto.FotoURL = video.url;
  foto.title = video.title;
  foto.VideoData = video.video;
  foto.FotoType = TSNFotoType::FTTimelineVideo;
}

std::span<TExportFoto> TExportReader::PostingFotos(const TSNUserData& profile,
                                                   const TSNPostingData& posting,
                                                   TProfileRef author) {
  // Resetting the count reuses the slots of earlier calls, so the previous result is overwritten.
  FFotoCount = 0;
  Guarded([&] {
    // A stored item belongs to the posting when it has the same owner and the same second.
    const int32_t d = FDatabase.GetProfileID(profile.UserIDNumber);
    // Media match on whole seconds: a posting at Unix time 1000 collects every media key of the
    // owner whose timestamp is the integer 1000. Keys whose timestamp is not stored as an integer
    // never match.
    const int64_t s = DateTimeToUnix(posting.Timestamp);
    const auto& byOwner =
        ContentCacheIn(FDatabase.FContentCache, FDatabase.FSQLiteDB).MediaByOwner();
    std::vector<int64_t> ids;
    for (const TCachedMediaKey& key : byOwner.Of(d))
      if (key.timestampIsInteger && key.timestamp == s) ids.push_back(key.rowId);
    // Stored items come first and the posting's own video is appended last.
    if (!ids.empty()) ReadStoredFotos(ids);
    if (!posting.Video.VideoFilename.empty())
      AddPostingVideo(
          {author, posting.Timestamp, posting.PostingURL, posting.Title, posting.Video});
  });  // the items read before a failing statement are the result
  // The span covers only the items filled by this call.
  return std::span(FFotos).first(FFotoCount);
}

std::span<TExportFoto> TExportReader::ProfileFotos(const std::string& UserIDNumber) {
  FFotoCount = 0;
  Guarded([&] {
    const int32_t d = FDatabase.GetProfileID(UserIDNumber);
    const auto& byOwner =
        ContentCacheIn(FDatabase.FContentCache, FDatabase.FSQLiteDB).MediaByOwner();
    // Each media row of the owner is read, in the order ReadStoredFotos sorts them.
    if (const auto keys = byOwner.Of(d); !keys.empty()) {
      std::vector<int64_t> ids;
      ids.reserve(keys.size());
      for (const TCachedMediaKey& key : keys) ids.push_back(key.rowId);
      ReadStoredFotos(ids);
    }
    // The profile's posting videos, oldest posting first; the postings read just before for
    // the same owner already named them.
    if (d != 0 && FVideoOwner != d) {
      FVideos.clear();
      auto stmt = FDatabase.Prepare(std::string(PostingSelectFull) +
                                    " WHERE (RZ_Profiles_ID = ?) ORDER BY timestamp ASC, id ASC");
      stmt->Bind(1, d);
      TPostingVideo video;
      while (stmt->Step()) {
        stmt->ColumnTextTo(PostingVideoFile, video.video.VideoFilename);
        // Rows without a video file are skipped before any other column is read.
        if (video.video.VideoFilename.empty()) continue;
        video.author = ProfileById(stmt->ColumnInt(PostingOwner));
        video.timestamp = ContentTimestamp(stmt->ColumnInt64(PostingTime));
        stmt->ColumnTextTo(PostingURL, video.url);
        stmt->ColumnTextTo(PostingTitle, video.title);
        stmt->ColumnTextTo(PostingVideoURL, video.video.VideoURL);
        FVideos.push_back(video);
      }
      FVideoOwner = d;
    }
    // An unknown profile (id 0) gets no timeline videos, even if FVideos still holds another
    // owner's list.
    if (d != 0)
      for (const TPostingVideo& video : FVideos) AddPostingVideo(video);
  });  // the items read before a failing statement are the result
  return std::span(FFotos).first(FFotoCount);
}

// Writes one media item as a full JSON object: the head, then reactions, then always an empty
// comments array, then the closing brace.
void TExportReader::AppendMediaItemJson(std::string& out, const TExportFoto& item) {
  AppendFotoJsonHead(out, item.foto, ProfileJson(item.user), ProfileJson(item.publisher));
  AppendJsonKey(out, "reactions");
  // The items made from postings read no reactions.
  if (item.stored) {
    AppendReactionsJson(out, item.foto.PhotoID, TSNReactionRootType::SNRRTFoto);
  } else {
    out += "[]";
  }
  AppendJsonKey(out, "comments");
  out += "[]";
  out += '}';
}

// ---- Details, chat messages and visits

void TExportReader::AppendDetailsJson(std::string& out, const std::string& UserIDNumber) {
  FDetails.clear();
  // "%" is passed as the third argument to GetUserdetails for this account.
  FDatabase.GetUserdetails(FDetails, UserIDNumber, "%");
  out += '[';
  for (size_t i = 0; i < FDetails.size(); ++i) {
    if (i > 0) out += ',';
    AppendUserdetailsJson(out, FDetails[i]);
  }
  out += ']';
  // Clearing afterwards means the details are not held between calls.
  FDetails.clear();
}

void TExportReader::ForEachChatmessage(
    TSNChatmessageType type, const std::string& ID,
    const std::function<void(TSNChatmessage&, TProfileRef, TProfileRef)>& onMessage) {
  const int32_t d = FDatabase.GetProfileID(ID);
  std::optional<TDatenbank::TCachedStatement> stmt;
  // User chats are selected by sender through the bulk cache's row ids; group chats are queried
  // directly by group profile id. Both are sorted by id.
  if (type == TSNChatmessageType::SNCUser) {
    // No index leads with sender_dbid: the rows come by id from the bulk cache.
    const auto& bySender =
        ContentCacheIn(FDatabase.FContentCache, FDatabase.FSQLiteDB).ChatBySender();
    const auto ids = bySender.Of(d);
    // A sender with no cached messages returns before any statement is prepared.
    if (ids.empty()) return;
    stmt.emplace(FDatabase.Prepare(std::string(ChatSelect) +
                                   " WHERE id IN (SELECT value FROM json_each(?)) ORDER BY id"));
    (*stmt)->Bind(1, RowIDsJson(ids));
  } else {
    stmt.emplace(
        FDatabase.Prepare(std::string(ChatSelect) + " WHERE (group_profile_dbid = ?) ORDER BY id"));
    (*stmt)->Bind(1, d);
  }
  TSNChatmessage& msg = FMessage;
  TStatement& row = **stmt;
  while (row.Step()) {
    // ProcessMessages is called once for every row read.
    FDatabase.ProcessMessages();
    msg.DBID = row.ColumnInt(0);
    msg.UniqueID = static_cast<uint64_t>(row.ColumnInt64(1));
    const TProfileRef chatgroup = ProfileById(row.ColumnInt(2));
    const TProfileRef sender = ProfileById(row.ColumnInt(3));
    CopyProfileTo(chatgroup, msg.Chatgroup);
    CopyProfileTo(sender, msg.SenderUser);
    row.ColumnTextTo(4, msg.text);
    row.ColumnTextTo(5, msg.imagefile);
    row.ColumnTextTo(6, msg.videofile);
    msg.timestamp = UnixToDateTime(row.ColumnInt64(7));
    row.ColumnTextTo(8, msg.chat_url);
    row.ColumnTextTo(9, msg.link_url);
    row.ColumnTextTo(10, msg.image_url);
    row.ColumnTextTo(11, msg.video_url);
    row.ColumnTextTo(12, msg.chatType);
    row.ColumnTextTo(13, msg.UniqueIDNetwork);
    row.ColumnTextTo(14, msg.chat_parent_id);
    // A video file stored as "0" is treated as no video file.
    if (msg.videofile == "0") msg.videofile.clear();
    SetLocalMediaNames(msg);
    // FMessage is refilled for every row, so the callback must copy anything it keeps.
    onMessage(msg, chatgroup, sender);
  }
}

void TExportReader::ForEachVisit(const TSNUserData& profile,
                                 const std::function<void(const TExportVisit&)>& onVisit) {
  // Visits are selected by the visitor's account, in id order.
  auto stmt = FDatabase.Prepare(std::string(VisitSelect) + " WHERE id_visitor = ? ORDER BY id");
  stmt->Bind(1, profile.UserIDNumber);
  TSNVisitData& visit = FVisit.visit;
  std::string& connected = FVisit.connectedJson;
  while (stmt->Step()) {
    visit.DBID = stmt->ColumnInt(0);
    visit.uniqueID = stmt->ColumnInt(1);
    visit.visitType = VisitTypeFromWord(stmt->ColumnText(2));
    FVisit.visitor = ProfileByAccount(stmt->ColumnText(3));
    // connectedJson holds the JSON of what was visited. It is rebuilt for each row according to
    // the visit type: a posting, a media item, a chat message, or otherwise the profile named in
    // column 4.
    connected.clear();
    switch (visit.visitType) {
      case TSNVisitType::SNVTPosting:
        // A posting that cannot be found still yields the JSON of an empty posting, with an empty
        // path.
        AppendPostJson(connected, static_cast<uint32_t>(stmt->ColumnInt64(8)), "");
        break;
      case TSNVisitType::SNVTMedia: {
        TSNFotoData media;
        FDatabase.GetFoto(stmt->ColumnInt64(9), media);
        kvr::AppendFotoJson(connected, media);
        break;
      }
      case TSNVisitType::SNVTChat: {
        // A message that no longer exists gives the empty network id, which is looked up too.
        TSNChatmessage message;
        FDatabase.GetChatmessage(
            FDatabase.GetChatNetworkID(static_cast<uint64_t>(stmt->ColumnInt64(10))), message,
            false);
        AppendChatmessageJson(connected, message);
        break;
      }
      default:
        connected += ProfileJson(ProfileByAccount(stmt->ColumnText(4)));
        break;
    }
    stmt->ColumnTextTo(7, visit.address);
    visit.latitude = stmt->ColumnDouble(5);
    visit.longitude = stmt->ColumnDouble(6);
    visit.timestamp = UnixToDateTime(stmt->ColumnInt64(11));
    // FVisit is reused, so the callback sees the same object refilled on each row.
    onVisit(FVisit);
  }
}

}  // namespace kvr
