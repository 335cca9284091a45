/*
 * Reads stored media rows from RZ_Fotos into foto records and builds the timeline image and video
 * items that postings add to a profile's media. FillFoto maps one MediaSelect row, and
 * AppendFotoRows starts each row from a fresh record. During a bulk read, the content cache turns
 * profile or photo numbers into row ids, so one select by id replaces a search by column. The list
 * reads run inside Guarded, so items appended before a failing statement stay in the result.
 */
#include <algorithm>
#include <string>

#include "casedb/content_cache.h"
#include "casedb/datenbank.h"
#include "casedb/datenbank_content.h"
#include "casedb/datenbank_internal.h"
#include "casedb/write_guard.h"
#include "common/text_helpers.h"

namespace kvr {

namespace {

// Album names of the items made from postings rather than read from RZ_Fotos.
constexpr std::string_view TimelineImages = "Timeline Images";
constexpr std::string_view TimelineVideos = "Timeline Videos";
// The id breaks ties between rows stored with the same second, so the order is the same on every
// read.
constexpr std::string_view ByTime = " ORDER BY timestamp, id";

// Fills the fields a media row names; list reads also set the kind.
void FillFoto(TDatenbank& db, const TStatement& row, bool listRead, TSNFotoData& foto) {
  // Column positions follow MediaSelect; column 2 and column 3 (profile_id1, profile_id2) are not
  // read here.
  foto.PhotoID = static_cast<uint32_t>(row.ColumnInt64(0));
  foto.Userdata = db.GetUser(row.ColumnInt(1));
  foto.Timestamp = ContentTimestamp(row.ColumnInt64(4));
  foto.FotoURL = row.ColumnText(5);
  foto.Location = row.ColumnText(6);
  foto.title = row.ColumnText(7);
  foto.Filename = row.ColumnText(8);
  foto.Album = row.ColumnText(9);
  foto.sourcecode = row.ColumnText(10);
  // A publisher of 0 or below leaves Publisher as it was, so a single-item read keeps whatever the
  // caller's record held.
  if (const int64_t publisher = row.ColumnInt64(11); publisher > 0)
    foto.Publisher = db.GetUser(static_cast<int32_t>(publisher));
  // The timestamp counts as good only when timestamp_error reads as 0.
  foto.TimestampOK = row.ColumnInt64(13) == 0;
  foto.JsonToTag(row.ColumnText(12));
  foto.VideoData.VideoURL = row.ColumnText(14);
  foto.VideoData.VideoFilename = row.ColumnText(15);
  foto.ImagelistItem = -1;
  // Only list reads set the kind: a row with a video_url is an album video, any other row is an
  // album foto.
  if (listRead) {
    foto.FotoType =
        foto.VideoData.VideoURL.empty() ? TSNFotoType::FTAlbumFoto : TSNFotoType::FTAlbumVideo;
  }
  // Reactions are read last, once PhotoID and the other fields are filled in.
  foto.reactions = db.GetReactions(foto);
}

// Every item starts from an empty record, so none carries tags or reactions of another.
void AppendFotoRows(TDatenbank& db, TStatement& stmt, TSNFotoList& Ergebnis) {
  while (stmt.Step()) {
    TSNFotoData foto;
    foto.clear();
    FillFoto(db, stmt, true, foto);
    Ergebnis.push_back(std::move(foto));
  }
}

// A posting's own video becomes an album item that carries the posting's video data, owner, time,
// address and title, but no file name.
TSNFotoData PostingVideoItem(const TSNPostingData& posting) {
  TSNFotoData item;
  item.clear();
  item.Userdata = posting.Userdata;
  item.Album = TimelineVideos;
  item.Timestamp = posting.Timestamp;
  item.FotoURL = posting.PostingURL;
  item.title = posting.Title;
  item.VideoData = posting.Video;
  item.TimestampOK = true;
  item.FotoType = TSNFotoType::FTTimelineVideo;
  return item;
}

TSNFotoData TimelineImageItem(const TSNPostingData& posting, const std::string& url) {
  TSNFotoData item;
  item.clear();
  item.Userdata = posting.Userdata;
  item.Album = TimelineImages;
  item.Timestamp = posting.Timestamp;
  item.FotoURL = url;
  item.title = posting.Title;
  // The name is derived from the owner and the address. For example, owner number 42 and an
  // address with checksum 123 give "42_123.jpg", so the same image of the same owner always gets
  // the same name.
  item.Filename = posting.Userdata.UserIDNumber + "_" + std::to_string(TextCRC32(url)) + ".jpg";
  item.TimestampOK = true;
  item.FotoType = TSNFotoType::FTTimelineFoto;
  return item;
}

// With grouping, an image whose address is already listed moves that item to the end and
// counts one more appearance instead of adding a new item.
void AppendTimelineImage(TSNFotoList& Ergebnis, TSNFotoData item, bool GroupByURL) {
  // Linear search over the whole list, so grouping costs grow with the number of items already
  // listed.
  if (GroupByURL) {
    const auto same = std::find_if(Ergebnis.begin(), Ergebnis.end(),
                                   [&](const TSNFotoData& f) { return f.FotoURL == item.FotoURL; });
    if (same != Ergebnis.end()) {
      // The element is moved out before erase, because erase invalidates it. The new item is
      // dropped, so the first posting's title and time stay.
      TSNFotoData existing = std::move(*same);
      Ergebnis.erase(same);
      ++existing.appearanceCount;
      Ergebnis.push_back(std::move(existing));
      return;
    }
  }
  Ergebnis.push_back(std::move(item));
}

}  // namespace

bool TDatenbank::GetFoto(const std::string& Filename, TSNFotoData& ResultFoto) {
  // When several rows share the file name, the one with the lowest id is used.
  auto stmt = Prepare(std::string(MediaSelect) + " WHERE filename = ? ORDER BY id LIMIT 1");
  stmt->Bind(1, Filename);
  if (!stmt->Step()) return false;
  FillFoto(*this, *stmt, false, ResultFoto);
  return true;
}

// In a bulk read, the cache maps the photo number to a row id. A number the cache does not hold
// runs no query and goes straight to the not-found path.
bool TDatenbank::GetFoto(int64_t photoID, TSNFotoData& ResultFoto) {
  std::optional<TCachedStatement> stmt;
  if (InBulkRead()) {
    const auto& byNumber = ContentCacheIn(FContentCache, FSQLiteDB).FotoByNumber();
    if (const auto row = byNumber.Find(photoID)) {
      stmt.emplace(Prepare(std::string(MediaSelect) + " WHERE id = ?"));
      (*stmt)->Bind(1, *row);
    }
  } else {
    stmt.emplace(
        Prepare(std::string(MediaSelect) + " WHERE unique_fotoid = ? ORDER BY id LIMIT 1"));
    (*stmt)->Bind(1, photoID);
  }
  if (stmt && (*stmt)->Step()) {
    FillFoto(*this, **stmt, false, ResultFoto);
    return true;
  }
  // Not found: the record keeps its fields but gets the reactions of the number it holds.
  ResultFoto.reactions = GetReactions(ResultFoto);
  return false;
}

void TDatenbank::GetFotos(TSNFotoList& Ergebnis, const TSNUserData& userData) {
  GetFotos(Ergebnis, false, userData.UserIDNumber);
}

void TDatenbank::GetFotos(TSNFotoList& Ergebnis, const TSNUserData& userData,
                          const TSNPostingData& postingdata) {
  Guarded([&] {
    // A stored item belongs to the posting when it has the same owner and the same second.
    const int32_t d = GetProfileID(userData.UserIDNumber);
    // The posting's time in Unix seconds, compared against each stored media timestamp.
    const int64_t s = DateTimeToUnix(postingdata.Timestamp);
    if (InBulkRead()) {
      const auto& byOwner = ContentCacheIn(FContentCache, FSQLiteDB).MediaByOwner();
      std::vector<int64_t> ids;
      // Cached keys whose stored timestamp is not an integer never match.
      for (const TCachedMediaKey& key : byOwner.Of(d))
        if (key.timestampIsInteger && key.timestamp == s) ids.push_back(key.rowId);
      // With no matching ids, no statement is prepared.
      if (!ids.empty()) {
        auto stmt = Prepare(std::string(MediaSelect) +
                            " WHERE id IN (SELECT value FROM json_each(?))" + std::string(ByTime));
        stmt->Bind(1, RowIDsJson(ids));
        AppendFotoRows(*this, *stmt, Ergebnis);
      }
    } else {
      auto stmt = Prepare(std::string(MediaSelect) +
                          " WHERE (RZ_Profiles_ID = ?) AND (timestamp = ?)" + std::string(ByTime));
      stmt->Bind(1, d).Bind(2, s);
      AppendFotoRows(*this, *stmt, Ergebnis);
    }
    // The posting's video is added after the stored items, even when no stored item matched.
    if (!postingdata.Video.VideoFilename.empty()) Ergebnis.push_back(PostingVideoItem(postingdata));
  });  // the items read before a failing statement are the result
}

// An empty UserIDNumber reads the media of every profile; otherwise only that profile's media is
// read.
void TDatenbank::GetFotos(TSNFotoList& Ergebnis, bool GroupByURL, const std::string& UserIDNumber) {
  Guarded([&] {
    // Stored media, oldest first.
    const bool forProfile = !UserIDNumber.empty();
    const int32_t d = forProfile ? GetProfileID(UserIDNumber) : 0;
    if (forProfile && InBulkRead()) {
      const auto& byOwner = ContentCacheIn(FContentCache, FSQLiteDB).MediaByOwner();
      // When the cache holds no rows for the owner, no stored media are read, but the timeline
      // items below still follow.
      if (const auto keys = byOwner.Of(d); !keys.empty()) {
        std::vector<int64_t> ids;
        for (const TCachedMediaKey& key : keys) ids.push_back(key.rowId);
        auto stmt = Prepare(std::string(MediaSelect) +
                            " WHERE id IN (SELECT value FROM json_each(?))" + std::string(ByTime));
        stmt->Bind(1, RowIDsJson(ids));
        AppendFotoRows(*this, *stmt, Ergebnis);
      }
    } else if (forProfile) {
      auto stmt =
          Prepare(std::string(MediaSelect) + " WHERE RZ_Profiles_ID = ?" + std::string(ByTime));
      stmt->Bind(1, d);
      AppendFotoRows(*this, *stmt, Ergebnis);
    } else {
      auto stmt = Prepare(std::string(MediaSelect) + std::string(ByTime));
      AppendFotoRows(*this, *stmt, Ergebnis);
    }

    // Timeline images and videos come from the postings (the profile's oldest first, all
    // postings newest first). Their items carry no counts, comments or reactions of the
    // postings, so those are not read.
    TSNPostingList postings;
    TPostingReadOptions options;
    options.imageFiles = false;
    options.counts = false;
    options.comments = false;
    options.reactions = false;
    if (forProfile) {
      // A profile id of 0 reads no postings, so that profile gets no timeline items.
      if (d != 0) {
        auto stmt = Prepare(std::string(PostingSelectFull) +
                            " WHERE (RZ_Profiles_ID = ?) ORDER BY timestamp ASC, id ASC");
        stmt->Bind(1, d);
        AppendPostingRows(*this, *stmt, options, postings);
      }
    } else {
      auto stmt = Prepare(std::string(PostingSelectFull) + " ORDER BY timestamp DESC, id DESC");
      AppendPostingRows(*this, *stmt, options, postings);
    }
    // All timeline images of all postings come before any timeline video.
    for (const TSNPostingData& posting : postings) {
      // Every image source found in a posting's source code becomes an item once its address has
      // gone through CleanMediaURL.
      for (const std::string& source : ExtractImageSources(posting.Sourcecode))
        AppendTimelineImage(Ergebnis, TimelineImageItem(posting, CleanMediaURL(source)),
                            GroupByURL);
    }
    for (const TSNPostingData& posting : postings) {
      if (!posting.Video.VideoFilename.empty()) Ergebnis.push_back(PostingVideoItem(posting));
    }
  });  // the items read before a failing statement are the result
}

bool TDatenbank::FotoExists(uint32_t PhotoID) {
  return GetTableValue("SELECT count(id) FROM RZ_Fotos WHERE unique_fotoid = ?",
                       {int64_t{PhotoID}}) > 0;
}

int32_t TDatenbank::GetFotoDBID(uint32_t PhotoID) {
  // Two queries run: one to check that a row exists, then the lowest matching id, narrowed to 32
  // bits. -1 means no row.
  if (!FotoExists(PhotoID)) return -1;
  return static_cast<int32_t>(GetTableValue(
      "SELECT id FROM RZ_Fotos WHERE unique_fotoid = ? ORDER BY id LIMIT 1", {int64_t{PhotoID}}));
}

// Counts by profile_id2, whereas GetFotos filters by RZ_Profiles_ID. A failing query gives 0.
int32_t TDatenbank::GetFotoCount(const std::string& UserIDNumber) {
  return Guarded(int32_t{0}, [&] {
    return static_cast<int32_t>(
        GetTableValue("SELECT count(id) FROM RZ_Fotos WHERE profile_id2 = ?", {UserIDNumber}));
  });
}

int32_t TDatenbank::GetFotoMediaCount(const std::string& UserIDNumber,
                                      const std::string& albumName) {
  return Guarded(int32_t{0}, [&] {
    return static_cast<int32_t>(
        GetTableValue("SELECT count(id) FROM RZ_Fotos WHERE (profile_id2 = ?) AND (album = ?)",
                      {UserIDNumber, albumName}));
  });
}

// The owner ids are collected inside an inner block, so that statement is reset and returned to
// the cache before the profile reads run.
void TDatenbank::GetFotoUser(TSNUserList& Ergebnis) {
  std::vector<int64_t> owners;
  {
    auto stmt = Prepare(
        "SELECT RZ_Profiles_ID FROM RZ_Fotos GROUP BY RZ_Profiles_ID ORDER BY RZ_Profiles_ID");
    while (stmt->Step()) owners.push_back(stmt->ColumnInt64(0));
  }
  for (const int64_t owner : owners) {
    // An owner that RZ_Profiles does not hold is left out.
    auto profiles = ReadProfileRows("SELECT [[FIELDS]] FROM RZ_Profiles WHERE id = ?", {owner});
    if (!profiles.empty()) Ergebnis.push_back(std::move(profiles.front()));
  }
}

void TDatenbank::GetFotoAlbumlistByUser(const std::string& UserIDNumber,
                                        std::vector<std::string>& Ergebnis) {
  // Unlike the other list reads, this one replaces the caller's list instead of appending to it.
  Ergebnis.clear();
  // Each album appears once, ordered by the lowest row id among its media.
  auto stmt =
      Prepare("SELECT album FROM RZ_Fotos WHERE profile_id2 = ? GROUP BY album ORDER BY min(id)");
  stmt->Bind(1, UserIDNumber);
  while (stmt->Step()) Ergebnis.push_back(stmt->ColumnText(0));
}

}  // namespace kvr
