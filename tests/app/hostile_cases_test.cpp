// Hostile case files, made in code, and what exporting each must give. Every row also passes
// the checks that hold for any case file (see HostileCaseTest).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "hostile_fixture.h"

namespace kvr::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr size_t PageSize = 4096;  // the case maker's databases use SQLite's default

// A real case whose database went through `damage` first.
std::function<void(const std::string&)> DamagedDatabase(
    std::function<void(std::string& bytes, const std::string& path)> damage) {
  return [damage](const std::string& source) {
    WriteRealCase(source);
    TTempDir dir;
    const std::string path = dir.str("database.sqlite");
    std::string bytes = EntryOf(source, "database.sqlite");
    WriteFile(path, bytes);
    damage(bytes, path);
    ReplaceEntry(source, "database.sqlite", bytes);
  };
}

// Fills a page with bytes that make no sense as a b-tree page.
void GarblePage(std::string& bytes, uint32_t page) {
  const size_t start = (page - 1) * PageSize + (page == 1 ? 100 : 0);
  for (size_t i = start; i < page * PageSize && i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(0xA5 ^ (i * 7));
}

// The first (root) or last page of a table or index.
std::function<void(const std::string&)> GarbledPageOf(const std::string& object, bool last) {
  return DamagedDatabase([object, last](std::string& bytes, const std::string& path) {
    const std::vector<uint32_t> pages = PagesOf(path, object);
    GarblePage(bytes, last ? pages.back() : pages.front());
  });
}

std::function<void(const std::string&)> HeaderBytes(size_t at, std::string value) {
  return DamagedDatabase([at, value](std::string& bytes, const std::string&) {
    bytes.replace(at, value.size(), value);
  });
}

TEST_F(HostileCaseTest, DamagedDatabasesFailClearlyAndNeverCrash) {
  const std::string damaged = "the database file is damaged";
  const THostileCase cases[] = {
      {"not a database: magic text", HeaderBytes(0, "SQLite format 4"), TOutcome::Fails,
       "file is not a database"},
      {"page size not a power of two", HeaderBytes(16, std::string("\x03\x00", 2)), TOutcome::Fails,
       "file is not a database"},
      {"unknown file format version", HeaderBytes(18, "\x07\x07"), TOutcome::Fails,
       "file is not a database"},
      {"unsupported schema format", HeaderBytes(44, std::string("\0\0\0\x09", 4)), TOutcome::Fails,
       "unsupported file format"},
      {"text encoding byte UTF-16", HeaderBytes(56, std::string("\0\0\0\x03", 4)), TOutcome::Fails,
       damaged},
      {"freelist trunk beyond the file (read only)",
       HeaderBytes(32, std::string("\0\0\x7F\xFF", 4)), TOutcome::Exports},
      {"page count in the header too large", HeaderBytes(28, std::string("\0\x0F\xFF\xFF", 4)),
       TOutcome::Fails, damaged},
      {"truncated to half", DamagedDatabase([](std::string& bytes, const std::string&) {
         bytes.resize(bytes.size() / 2 / PageSize * PageSize);
       }),
       TOutcome::Fails, damaged},
      {"schema page", GarbledPageOf("sqlite_schema", false), TOutcome::Fails, damaged},
      {"profiles root", GarbledPageOf("RZ_Profiles", false), TOutcome::FailsWhileBuilding, damaged},
      {"project root", GarbledPageOf("RZ_Project", false), TOutcome::Fails, damaged},
      {"connections root", GarbledPageOf("RZ_Friendship", false), TOutcome::FailsWhileBuilding,
       damaged},
      {"connection kinds root", GarbledPageOf("RZ_FriendshipTypes", false),
       TOutcome::FailsWhileBuilding, damaged},
      {"postings last page", GarbledPageOf("RZ_Postings", true), TOutcome::FailsWhileBuilding,
       damaged},
      {"comments root", GarbledPageOf("RZ_Comments", false), TOutcome::FailsWhileBuilding, damaged},
      {"chat last page", GarbledPageOf("RZ_Chatmessage", true), TOutcome::FailsWhileBuilding,
       damaged},
      {"media root", GarbledPageOf("RZ_Fotos", false), TOutcome::FailsWhileBuilding, damaged},
      {"posting index", GarbledPageOf("Index_posting_ProfileDBID", false),
       TOutcome::FailsWhileBuilding, damaged},
  };
  RunTable(cases);
}

// A real case whose database also ran `sql`.
std::function<void(const std::string&)> RealCaseWith(const std::string& sql) {
  return [sql](const std::string& source) {
    WriteRealCase(source);
    ChangeCaseDatabase(source, sql);
  };
}

constexpr const char* EndlessView =
    "CREATE VIEW endless AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c)"
    " SELECT x FROM c;";
// The upgrade inserts a GUID row into a case without one: the write a stored trigger would
// catch first.
constexpr const char* WithoutGuid = "DELETE FROM RZ_Project WHERE option = 'guid';";

TEST_F(HostileCaseTest, CodeStoredInTheDatabaseNeverRuns) {
  const THostileCase cases[] = {
      {"trigger reading an endless view",
       RealCaseWith(std::string(WithoutGuid) + EndlessView +
                    "CREATE TRIGGER hang AFTER INSERT ON RZ_Project BEGIN"
                    "  SELECT count(*) FROM endless; END;"),
       TOutcome::Exports},
      {"trigger filling temporary storage",
       RealCaseWith(std::string(WithoutGuid) + EndlessView +
                    "CREATE TRIGGER fill AFTER INSERT ON RZ_Project BEGIN"
                    "  SELECT x FROM (SELECT zeroblob(100000) || x AS x FROM endless)"
                    "  ORDER BY random(); END;"),
       TOutcome::Exports},
      {"trigger loading an extension",
       RealCaseWith(std::string(WithoutGuid) +
                    "CREATE TRIGGER load AFTER INSERT ON RZ_Project BEGIN"
                    "  SELECT load_extension('/nonexistent/evil.so'); END;"),
       TOutcome::Exports},
      {"table replaced by an endless view",
       RealCaseWith(std::string("DROP TABLE RZ_Visits;") +
                    "CREATE VIEW RZ_Visits AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL"
                    " SELECT x + 1 FROM c) SELECT x AS id FROM c;"),
       TOutcome::Fails, "RZ_Visits"},
      {"generated column making every comment 5 MB",
       RealCaseWith(
           "ALTER TABLE RZ_Comments RENAME TO old;"
           "CREATE TABLE RZ_Comments (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,"
           " posting_id INTEGER, answer_id INTEGER, timestamp INTEGER, profile_id INTEGER,"
           " content TEXT GENERATED ALWAYS AS (printf('%.*c', 5000000, 'x')) VIRTUAL,"
           " comment_id INTEGER, written_datetime varchar(50));"
           "INSERT INTO RZ_Comments (id, posting_id, answer_id, timestamp, profile_id,"
           " comment_id, written_datetime) SELECT id, posting_id, answer_id, timestamp,"
           " profile_id, comment_id, written_datetime FROM old;"
           "DROP TABLE old;"),
       TOutcome::FailsWhileBuilding, "MiB of temporary storage"},
  };
  RunTable(cases);
}

}  // namespace
}  // namespace kvr::testing
