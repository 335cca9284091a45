#include "tools/case_maker.h"

#include <fstream>

#include "casedb/datenbank.h"
#include "common/errors.h"
#include "common/unicode.h"
#include "platform/utf8_path.h"
#include "tools/case_writer.h"
#include "tools/case_zip.h"

namespace kvr {

namespace {

// The base tables that the collecting application creates with every case; the upgrade
// makes everything else.
void CreateBaseTables(TDatenbank& db) {
  db.ExecSQL(
      "CREATE TABLE RZ_Profiles (id INTEGER PRIMARY KEY AUTOINCREMENT, profile_id TEXT, "
      "profile_id_name TEXT, name TEXT, url TEXT, profile_type INTEGER, friends_loaded INTEGER, "
      "friends_have_to_load INTEGER);");
  db.ExecSQL(
      "CREATE TABLE RZ_Friendship (id INTEGER PRIMARY KEY AUTOINCREMENT, profile1_id INTEGER, "
      "profile2_id INTEGER);");
  db.ExecSQL("CREATE TABLE RZ_Project (option TEXT, text TEXT);");
}

// Look-ups of the write operations that the case layout leaves unindexed. They make large
// cases fast to write and are dropped again, so the file has the collected layout.
struct THelperIndex {
  const char* name;
  const char* on;
};
constexpr THelperIndex HelperIndexes[] = {
    {"kvr_makecase_profile_id", "RZ_Profiles (profile_id)"},
    {"kvr_makecase_profile_name", "RZ_Profiles (profile_id_name)"},
    {"kvr_makecase_friendship_pair", "RZ_Friendship (profile1_id, profile2_id)"},
    {"kvr_makecase_posting_id", "RZ_Postings (unique_postingid)"},
    {"kvr_makecase_foto_id", "RZ_Fotos (unique_fotoid)"},
    {"kvr_makecase_chat_id", "RZ_Chatmessage (chat_unique_id)"},
    {"kvr_makecase_visit_id", "RZ_Visits (kvr1_id)"},
    {"kvr_makecase_reaction", "RZ_Reactions (profile_id, posting_id, rootType)"},
};

// Some writes store the time of writing. A case made from a seed carries times derived from
// the seed instead, spread over the time before the collection.
void FixStoredTimes(TDatenbank& db, int64_t collected) {
  constexpr int64_t TwoYears = 2 * 365 * SecondsPerDay;
  constexpr int64_t Month = 30 * SecondsPerDay;
  db.ExecSQL("UPDATE RZ_Friendship SET first_seen = ? + ((id * 7919) % ?);",
             {collected - TwoYears, TwoYears});
  db.ExecSQL("UPDATE RZ_Profiledetails SET timestamp = ? + ((id * 104729) % ?);",
             {collected - Month, Month});
  db.ExecSQL("UPDATE RZ_Protocol SET timestamp = ? + id * 61;", {collected});
  db.ExecSQL("UPDATE RZ_History SET timestamp = ? + id * 97;", {collected});
}

int64_t CollectionTime(uint64_t seed) {
  constexpr int64_t Start = 1704067200;  // 2024-01-01
  return Start + static_cast<int64_t>(MixSeed(seed, 0x54494D45) % (180 * SecondsPerDay));
}

std::string CaseGuid(uint64_t seed) {
  TCaseRandom random(MixSeed(seed, 0x47554944));
  const std::string hex = AsciiUpper(HexText(random.Next(), 16) + HexText(random.Next(), 16));
  return "{" + hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20, 12) + "}";
}

TCaseMakerCounts CountRows(TDatenbank& db) {
  auto count = [&](const char* table) {
    return db.GetTableValue(std::string("SELECT count(*) FROM ") + table + ";");
  };
  TCaseMakerCounts counts;
  counts.profiles = count("RZ_Profiles");
  counts.connections = count("RZ_Friendship");
  counts.connectionKinds = count("RZ_FriendshipTypes");
  counts.details = count("RZ_Profiledetails");
  counts.postings = count("RZ_Postings");
  counts.comments = count("RZ_Comments");
  counts.reactions = count("RZ_Reactions");
  counts.fotos = count("RZ_Fotos");
  counts.chatmessages = count("RZ_Chatmessage");
  counts.visits = count("RZ_Visits");
  return counts;
}

// Working folder beside the output; removed when the case is written or the writing fails.
class TStagingFolder {
 public:
  explicit TStagingFolder(const std::filesystem::path& output)
      : FPath(Utf8Path(Utf8Of(output) + ".parts")) {
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
    std::filesystem::create_directories(FPath);
  }
  ~TStagingFolder() noexcept {
    std::error_code ignored;  // leftovers of a failed run are harmless
    std::filesystem::remove_all(FPath, ignored);
  }
  TStagingFolder(const TStagingFolder&) = delete;
  TStagingFolder& operator=(const TStagingFolder&) = delete;
  const std::filesystem::path& path() const { return FPath; }

 private:
  std::filesystem::path FPath;
};

void CheckOptions(const TCaseMakerOptions& options) {
  for (int value :
       {options.profiles, options.connectionsPerProfile, options.postings, options.comments,
        options.reactions, options.media, options.chat, options.visits, options.mediaBytes})
    if (value < 0) throw EKVRError("case maker: counts and sizes must not be negative");
  if (options.network.empty()) throw EKVRError("case maker: the network name is empty");
}

}  // namespace

TCaseMakerCounts MakeCaseFile(const TCaseMakerOptions& options,
                              const std::filesystem::path& output) {
  CheckOptions(options);
  const TStagingFolder staging(output);
  const std::filesystem::path database = staging.path() / "database.sqlite";
  const std::filesystem::path meta = staging.path() / "meta.txt";
  const int64_t collected = CollectionTime(options.seed);
  TCaseMakerCounts counts;
  std::vector<TCaseZipEntry> entries{{"database.sqlite", database, true}, {"meta.txt", meta, true}};
  {
    TDatenbank db;
    db.init(Utf8Of(database));
    // A half-written case is thrown away, so no write needs to reach the disk at once.
    // Nothing of these settings is kept in the file.
    db.ExecSQL("PRAGMA synchronous = OFF;");
    db.ExecSQL("PRAGMA journal_mode = MEMORY;");
    db.ExecSQL("PRAGMA cache_size = -262144;");
    CreateBaseTables(db);
    db.DBUpdate();
    for (const THelperIndex& index : HelperIndexes)
      db.ExecSQL(std::string("CREATE INDEX ") + index.name + " ON " + index.on + ";");

    TCaseWriter writer(db, options, staging.path());
    TTransaction transaction(db);
    writer.WriteProfiles();
    writer.WriteConnections();
    writer.WriteContent();
    writer.WriteBookkeeping(CaseGuid(options.seed));
    FixStoredTimes(db, collected);
    for (const THelperIndex& index : HelperIndexes)
      db.ExecSQL(std::string("DROP INDEX ") + index.name + ";");
    transaction.Commit();
    // The collecting application keeps every profile's connection count up to date.
    db.CalculateFriendcount();
    // Rebuilds the file from its content alone: no free pages, no traces of earlier values
    // (such as the random GUID the upgrade gave the case first).
    db.ExecSQL("VACUUM;");
    counts = CountRows(db);
    counts.mediaFiles = static_cast<int64_t>(writer.MediaFiles().size());
    for (const std::string& name : writer.MediaFiles())
      entries.push_back({name, staging.path() / Utf8Path(name), false});
  }
  {
    std::ofstream out(meta, std::ios::binary | std::ios::trunc);
    out << options.network << "\r\n";
    if (!out) throw EKVRError("cannot write \"" + Utf8Of(meta) + "\"");
  }
  WriteCaseZip(output, entries, UnixToDateTime(collected));
  return counts;
}

}  // namespace kvr
