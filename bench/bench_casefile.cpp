/*
 * Builds a benchmark case archive. MakeBenchCase checks the shape and creates the schema in a
 * staging folder beside the output. It then bulk-writes all rows through TBenchCaseWriter with the
 * indexes dropped, recounts friends, writes meta.txt, and zips the database, meta.txt and the
 * sorted media files. TMediaPlan spreads the media file count of the shape over the profiles and
 * media kinds. BenchMediaSize and BenchMediaBytes derive each file's content from its name and the
 * seed alone, and BenchCaseVersionText fingerprints the schema.
 */
#include "bench_casefile.h"

#include <algorithm>
#include <fstream>

#include "bench_case_writer.h"
#include "casedb/datenbank.h"
#include "common/errors.h"
#include "common/text_helpers.h"
#include "common/unicode.h"
#include "tools/case_zip.h"

namespace kvr::bench {

namespace {

namespace fs = std::filesystem;

// Order of the cycle TMediaPlan::Next walks. Album and any kind without its own case add to the
// album count; Count is the cycle length.
enum class TMediaKind { Picture, Screenshot, Album, HtmlImage, ChatImage, Video, Count };

// Working folder beside the output; removed when the case is written or the writing fails.
class TStagingFolder {
 public:
  // Clears whatever a previous run left under the same name; create_directories throws if the
  // folder cannot be made.
  explicit TStagingFolder(const fs::path& output) : FPath(output.string() + ".parts") {
    std::error_code ignored;
    fs::remove_all(FPath, ignored);
    fs::create_directories(FPath);
  }
  ~TStagingFolder() {
    std::error_code ignored;  // leftovers of a failed run are harmless
    fs::remove_all(FPath, ignored);
  }
  TStagingFolder(const TStagingFolder&) = delete;
  TStagingFolder& operator=(const TStagingFolder&) = delete;
  const fs::path& path() const { return FPath; }

 private:
  fs::path FPath;
};

// Rejects negative counts, fewer than 3 profiles and an empty network name before anything is
// written.
void CheckShape(const TBenchShape& shape) {
  for (int value : {shape.profiles, shape.connectionsPerProfile, shape.postings, shape.comments,
                    shape.reactions, shape.chat, shape.visits, shape.mediaFiles, shape.mediaBytes,
                    shape.deflateEvery})
    if (value < 0) throw EKVRError("bench case: counts and sizes must not be negative");
  if (shape.profiles < 3) throw EKVRError("bench case: at least 3 profiles");
  if (shape.network.empty()) throw EKVRError("bench case: the network name is empty");
}

int64_t CollectionTime(uint64_t seed) {
  constexpr int64_t Start = 1704067200;  // 2024-01-01
  // A collection time up to 180 days after Start, fixed by the seed.
  return Start + static_cast<int64_t>(MixSeed(seed, 0x54494D45) % (180 * SecondsPerDay));
}

// Upper-case hex of two draws, grouped 8-4-4-4-12 in braces; the same seed gives the same GUID.
std::string CaseGuid(uint64_t seed) {
  TCaseRandom random(MixSeed(seed, 0x47554944));
  const std::string hex = AsciiUpper(HexText(random.Next(), 16) + HexText(random.Next(), 16));
  return "{" + hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20, 12) + "}";
}

// The base tables of every new case, the project values, then the upgrade, which adds
// everything else. The GUID is stored first so the upgrade adds no random one.
void CreateSchema(TDatenbank& db, uint64_t seed) {
  db.ExecSQL("PRAGMA synchronous = OFF;");
  db.ExecSQL(
      "CREATE TABLE RZ_Profiles (id INTEGER PRIMARY KEY AUTOINCREMENT, profile_id TEXT, "
      "profile_id_name TEXT, name TEXT, url TEXT, profile_type INTEGER, friends_loaded INTEGER, "
      "friends_have_to_load INTEGER);");
  db.ExecSQL(
      "CREATE TABLE RZ_Friendship (id INTEGER PRIMARY KEY AUTOINCREMENT, profile1_id INTEGER, "
      "profile2_id INTEGER);");
  db.ExecSQL("CREATE TABLE RZ_Project (option TEXT, text TEXT);");
  db.SetProjectData("Ermittlung „Nordlicht“", "KHK'in Jürgens-O'Neill", "AZ 123 Js 4567/23",
                    CaseGuid(seed));
  db.DBUpdate();
  // These settings rely on the tables the upgrade created: face-recognition file off, names for
  // flags 1 and 2, and one posting style.
  db.SetOptions_FacerecognitionFile(false);
  db.SetFlagname(1, "Verdächtig");
  db.SetFlagname(2, "Zeuge \"wichtig\"");
  db.AddPostingStyle(
      "._5pbx{font-family:'Segoe UI',Helvetica,Arial;font-size:14px}\n"
      ".userContent p{margin:0 0 6px}");
}

struct TIndex {
  std::string name;
  std::string sql;
};

// The upgrade's indexes, to be dropped for the bulk insert and made again from the same text.
std::vector<TIndex> SchemaIndexes(TBulkDatabase& db) {
  std::vector<TIndex> indexes;
  sqlite3_stmt* stmt = nullptr;
  // Indexes without sql are SQLite's automatic ones, which cannot be dropped; rowid order keeps
  // creation order. If the prepare fails, stmt stays null and no indexes are returned.
  sqlite3_prepare_v2(db.get(),
                     "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT "
                     "NULL ORDER BY rowid",
                     -1, &stmt, nullptr);
  while (stmt && sqlite3_step(stmt) == SQLITE_ROW)
    indexes.push_back({reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                       reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1))});
  sqlite3_finalize(stmt);
  return indexes;
}

TBenchCaseCounts WriteRows(const fs::path& database, const TBenchShape& shape,
                           const fs::path& mediaFolder, int64_t collected,
                           std::vector<std::string>& mediaFiles) {
  // A second connection, opened on the file after the schema connection has closed.
  TBulkDatabase db(database.string());
  // A half-written case is thrown away: no journal, no waiting for the disk.
  db.Exec("PRAGMA synchronous = OFF; PRAGMA journal_mode = OFF; PRAGMA cache_size = -262144;");
  const std::vector<TIndex> indexes = SchemaIndexes(db);
  // Rows go in without indexes, which are rebuilt once at the end from the saved text.
  for (const TIndex& index : indexes) db.Exec("DROP INDEX \"" + index.name + "\"");
  TBenchCaseWriter writer(db, shape, mediaFolder, collected);
  // All rows are written in one transaction.
  db.Exec("BEGIN");
  writer.WriteProfiles();
  writer.WriteConnections();
  writer.WriteContent();
  db.Exec("COMMIT");
  for (const TIndex& index : indexes) db.Exec(index.sql);
  // Names are in write order; MakeBenchCase sorts them.
  mediaFiles = writer.MediaFiles();
  return writer.Counts();
}

}  // namespace

TProfileMedia TMediaPlan::Next(int profile) {
  const int64_t total = FShape.mediaFiles;
  // Profile p's share is floor((p+1)T/P) - floor(pT/P), so the shares sum to T; 10 files over 4
  // profiles give 2, 3, 2 and 3.
  const int64_t count = (profile + 1) * total / FShape.profiles - profile * total / FShape.profiles;
  TProfileMedia media;
  // Counts a file toward a kind until limit, then toward the album; with 2 postings, a third
  // screenshot becomes an album photo.
  const auto take = [&](int& taken, int limit) {
    if (taken < limit)
      ++taken;
    else
      ++media.album;
  };
  for (int64_t j = 0; j < count; ++j) {
    // Kinds continue from FAssigned, so Next must be called once per profile in order
    // 0..profiles-1.
    switch (static_cast<TMediaKind>((FAssigned + j) % static_cast<int>(TMediaKind::Count))) {
      case TMediaKind::Picture:
        // One picture per profile; further picture slots go to the album.
        if (media.picture)
          ++media.album;
        else
          media.picture = true;
        break;
      case TMediaKind::Screenshot:
        take(media.screenshots, FShape.postings);
        break;
      case TMediaKind::HtmlImage:
        take(media.htmlImages, FShape.postings);
        break;
      case TMediaKind::ChatImage:
        take(media.chatImages, FShape.chat);
        break;
      case TMediaKind::Video:
        take(media.videos, FShape.postings);
        break;
      default:
        ++media.album;
    }
  }
  FAssigned += count;
  return media;
}

size_t BenchMediaSize(const std::string& name, const TBenchShape& shape) {
  const auto mean = static_cast<uint64_t>(shape.mediaBytes);
  // The size runs from mean/2 to mean/2 + mean, chosen by a hash of the name; a mean of 1000 gives
  // 500 to 1500 bytes. It is never below 64, so a mean of 0 gives 64.
  const uint64_t size = mean / 2 + MixSeed(shape.seed, TextCRC32(name), 0x53495A45) % (mean + 1);
  return std::max<size_t>(size, 64);
}

std::string BenchMediaBytes(const std::string& name, size_t size, uint64_t seed) {
  static const std::string jpegHead(
      "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);
  static const std::string mp4Head(
      "\x00\x00\x00\x18"
      "ftypmp42\x00\x00\x00\x00mp42isom",
      24);
  // A name ending in .mp4 gets the video header and no end marker; any other name gets the JPEG
  // header and a two-byte end marker.
  const bool isVideo = name.size() > 4 && name.compare(name.size() - 4, 4, ".mp4") == 0;
  std::string bytes = isVideo ? mp4Head : jpegHead;
  const size_t tail = isVideo ? 0 : 2;  // a JPEG ends with its end marker
  bytes.reserve(size + 8);
  // Seeded by the seed, the name and the name length, so equal names get equal bytes.
  TCaseRandom random(MixSeed(seed, TextCRC32(name), name.size()));
  // Appends 8-byte words until the marker fits, then cuts to size.
  while (bytes.size() + tail < size) {
    const uint64_t word = random.Next();
    bytes.append(reinterpret_cast<const char*>(&word), sizeof word);
  }
  bytes.resize(size - tail);  // sizes are at least 64 bytes, longer than the head
  if (!isVideo) bytes += "\xFF\xD9";
  return bytes;
}

std::string BenchCaseVersionText() {
  // Builds the schema in memory with a fixed seed and hashes sqlite_master in rowid order, so any
  // schema change changes the text.
  TDatenbank db;
  db.init(":memory:");
  CreateSchema(db, 1);
  const std::string schema = db.GetTableString(
      "SELECT group_concat(type || ' ' || name || ' ' || coalesce(sql, ''), char(10)) FROM "
      "(SELECT * FROM sqlite_master ORDER BY rowid)");
  return std::to_string(BenchCaseVersion) + "-" + HexText(TextCRC32(schema), 8);
}

TBenchCaseCounts MakeBenchCase(const TBenchShape& shape, const fs::path& output) {
  CheckShape(shape);
  const TStagingFolder staging(output);
  const fs::path database = staging.path() / "database.sqlite";
  const fs::path meta = staging.path() / "meta.txt";
  const int64_t collected = CollectionTime(shape.seed);
  {
    TDatenbank db;
    db.init(database.string());
    CreateSchema(db, shape.seed);
  }
  std::vector<std::string> mediaFiles;
  TBenchCaseCounts counts = WriteRows(database, shape, staging.path(), collected, mediaFiles);
  {
    // The collecting application keeps every profile's connection count up to date.
    TDatenbank db;
    db.OpenExisting(database.string());
    db.CalculateFriendcount();
  }
  {
    std::ofstream out(meta, std::ios::binary | std::ios::trunc);
    out << shape.network << "\r\n";
    if (!out) throw EKVRError("cannot write \"" + meta.string() + "\"");
  }
  // Sorted so the archive order does not depend on the write order.
  std::sort(mediaFiles.begin(), mediaFiles.end());
  std::vector<TCaseZipEntry> entries{{"database.sqlite", database, true}, {"meta.txt", meta, true}};
  for (size_t i = 0; i < mediaFiles.size(); ++i) {
    // Every deflateEvery-th sorted media file is deflated, starting with the first; with 3 that is
    // files 0, 3, 6 and so on. With 0, no media file is deflated, while the database and meta.txt
    // always are.
    const bool deflated =
        shape.deflateEvery > 0 && i % static_cast<size_t>(shape.deflateEvery) == 0;
    entries.push_back({mediaFiles[i], staging.path() / mediaFiles[i], deflated});
  }
  // Passes the collection time to WriteCaseZip.
  WriteCaseZip(output, entries, UnixToDateTime(collected));
  counts.mediaFiles = static_cast<int64_t>(mediaFiles.size());
  // Sizes are read once the archive exists; the staging folder is removed when staging leaves
  // scope.
  counts.databaseBytes = static_cast<int64_t>(fs::file_size(database));
  counts.caseBytes = static_cast<int64_t>(fs::file_size(output));
  return counts;
}

}  // namespace kvr::bench
