// Hostile case files, made in code, and what exporting each must give. Every row also passes
// the checks that hold for any case file (see HostileCaseTest).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <functional>

#include "hostile_fixture.h"

namespace kvr::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// GarblePage and the truncation row both count in whole pages of this size.
constexpr size_t PageSize = 4096;  // the case maker's databases use SQLite's default

// A real case whose database went through `damage` first.
std::function<void(const std::string&)> DamagedDatabase(
    std::function<void(std::string& bytes, const std::string& path)> damage) {
  // Captures `damage` by value so the returned maker outlives this call. The maker copies the real
  // case's database to a temporary file before `damage` runs. That file therefore stays undamaged
  // and can be queried by path, as PagesOf does, while only the in-memory bytes are changed and
  // put back into the zip.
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
  // Page n covers bytes (n-1)*4096 up to n*4096, so page 3 is bytes 8192 to 12287. On page 1 the
  // first 100 bytes, the database header, are skipped so the header checks still pass and only the
  // page's contents are garbage.
  const size_t start = (page - 1) * PageSize + (page == 1 ? 100 : 0);
  // The bound on bytes.size() keeps a short last page from running past the end.
  for (size_t i = start; i < page * PageSize && i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(0xA5 ^ (i * 7));
}

// The first (root) or last page of a table or index.
std::function<void(const std::string&)> GarbledPageOf(const std::string& object, bool last) {
  // PagesOf lists the object's pages root first, so `last` chooses between the root and the final
  // page.
  return DamagedDatabase([object, last](std::string& bytes, const std::string& path) {
    const std::vector<uint32_t> pages = PagesOf(path, object);
    GarblePage(bytes, last ? pages.back() : pages.front());
  });
}

// Overwrites value.size() bytes at offset `at` of the database header and leaves the rest as the
// case maker wrote it. Values holding a zero byte are built with an explicit length, because a
// plain literal would stop at the first zero.
std::function<void(const std::string&)> HeaderBytes(size_t at, std::string value) {
  return DamagedDatabase([at, value](std::string& bytes, const std::string&) {
    bytes.replace(at, value.size(), value);
  });
}

TEST_F(HostileCaseTest, DamagedDatabasesFailClearlyAndNeverCrash) {
  const std::string damaged = "the database file is damaged";
  // Fails rows must stop before any partial package exists. FailsWhileBuilding rows must print the
  // build line and leave a non-empty partial package (see RunOne). So damage to the header, the
  // schema page or RZ_Project is expected up front, and damage to the other tables only once their
  // rows are read. The freelist row is the one header change expected to export.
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
         // Half the file, rounded down to whole pages: 11 pages (45056 bytes) halve to 22528,
         // which is 5 whole pages, so 20480 bytes are kept.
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
  // The case is written first, then all statements in `sql` run on its extracted database.
  return [sql](const std::string& source) {
    WriteRealCase(source);
    ChangeCaseDatabase(source, sql);
  };
}

// The recursive CTE has no stopping condition, so reading this view yields rows without end.
constexpr const char* EndlessView =
    "CREATE VIEW endless AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c)"
    " SELECT x FROM c;";
// The upgrade inserts a GUID row into a case without one: the write a stored trigger would
// catch first.
constexpr const char* WithoutGuid = "DELETE FROM RZ_Project WHERE option = 'guid';";

// Each trigger fires only on an insert into RZ_Project, which WithoutGuid provokes by removing the
// GUID row. A trigger row that expects Exports passes only if the run finished without hanging,
// filling storage or loading code. The view standing in for RZ_Visits must instead make the run
// fail with an error naming it.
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
      // Reads that sort in memory export these comments as they are; one that sorts through
      // temporary storage meets its cap. Either way the run ends and writes nothing unbounded.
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
       TOutcome::ExportsOrFails, "MiB of temporary storage"},
  };
  RunTable(cases);
}

// A real case with extra entries (a Symlink or special entry keeps its kind).
std::function<void(const std::string&)> RealCasePlus(std::vector<TZipEntry> extra) {
  // Extras are appended after the real entries, so a clashing name comes later in the archive.
  // WriteSpecialZip then writes the zip again with each entry's kind kept.
  return [extra](const std::string& source) {
    WriteRealCase(source);
    std::vector<TZipEntry> entries;
    for (auto& [name, bytes] : ReadZip(source)) entries.push_back({name, bytes});
    entries.insert(entries.end(), extra.begin(), extra.end());
    WriteSpecialZip(source, entries);
  };
}

// Every entry of a fresh real case is rewritten with this host system, these external attributes
// and this method, as another zip tool would store them.
std::function<void(const std::string&)> RealCaseRewritten(uint8_t system, uint32_t attributes,
                                                          int32_t method = -1) {
  return [=](const std::string& source) {
    WriteRealCase(source);
    RewriteEntries(source, system, attributes, method);
  };
}

// ASSERT on the count first so the loop never indexes past run.warnings. Then each warning must
// contain its part, in order.
void ExpectWarnings(const THostileRun& run, const std::vector<std::string>& parts) {
  ASSERT_EQ(run.warnings.size(), parts.size()) << ::testing::PrintToString(run.warnings);
  for (size_t i = 0; i < parts.size(); ++i) EXPECT_THAT(run.warnings[i], HasSubstr(parts[i]));
}

TEST_F(HostileCaseTest, CaseFilesOfEveryZipToolAndOddEntries) {
  const std::string longName = std::string(252, 'l') + ".jpg";  // 256 bytes
  // Unix external attributes hold the file mode in their upper 16 bits, hence the shift of the
  // UnixFifo type bits plus mode 0600.
  const auto fifo =
      std::make_pair(uint8_t{ZIP_OPSYS_UNIX}, uint32_t{(testing::UnixFifo | 0600u) << 16});
  // Rows with only a name and a maker expect a sound export. In the zip bomb row, 101u << 20 is
  // 101 MiB of zeros, 105906176 bytes, the number the expected error quotes.
  const THostileCase cases[] = {
      {"written by Python's zipfile (mode 0600, no file type)",
       RealCaseRewritten(ZIP_OPSYS_UNIX, 0600u << 16)},
      {"written with mode 0", RealCaseRewritten(ZIP_OPSYS_UNIX, 0)},
      {"written by a Windows tool (FAT attributes)", RealCaseRewritten(ZIP_OPSYS_DOS, 0x20)},
      {"compressed with bzip2", RealCaseRewritten(ZIP_OPSYS_UNIX, 0100644u << 16, ZIP_CM_BZIP2)},
      {"a media name too long for the file system", RealCasePlus({{"media/" + longName, "long"}}),
       TOutcome::Exports, "",
       [=](const THostileRun& run) {
         ExpectWarnings(run, {"entry \"media/" + longName + "\" was left out"});
         EXPECT_EQ(run.package.count("media/" + longName), 0u);
       }},
      {"two media files of one name",
       RealCasePlus({{"a/same.jpg", "first"}, {"b/Same.JPG", "second"}}), TOutcome::Exports, "",
       [](const THostileRun& run) {
         // Both names end up as media/same.jpg without regard to case, the later entry's bytes
         // win, and one warning names it.
         ExpectWarnings(run, {"entry \"b/Same.JPG\" replaces the earlier file"});
         EXPECT_EQ(run.package.at("media/same.jpg"), "second");
       }},
      {"path escapes, links and special entries",
       RealCasePlus({{"../../escape.jpg", "e"},
                     {"/etc/absolute.jpg", "a"},
                     {"..\\..\\windows.jpg", "w"},
                     {"passwd", "/etc/passwd", TZipEntry::Symlink},
                     {"fifo", "", TZipEntry::File, fifo}}),
       TOutcome::Exports, "",
       [](const THostileRun& run) {
         // Directory parts are stripped, whether written as `..` segments, a leading slash or
         // backslashes, so each entry lands under media/ by its base name. The symlink and the
         // FIFO are left out.
         EXPECT_EQ(run.package.at("media/escape.jpg"), "e");
         EXPECT_EQ(run.package.at("media/absolute.jpg"), "a");
         EXPECT_EQ(run.package.at("media/windows.jpg"), "w");
         EXPECT_EQ(run.package.count("media/passwd"), 0u);
         EXPECT_EQ(run.package.count("media/fifo"), 0u);
       }},
      {"encrypted entry", RealCasePlus({{"secret.jpg", "x", TZipEntry::Encrypted}}),
       TOutcome::Fails, "entry \"secret.jpg\" is encrypted"},
      {"truncated archive",
       [](const std::string& source) {
         // Dropping the last 100 bytes removes the archive's tail, where a zip keeps its
         // end-of-central-directory record.
         WriteRealCase(source);
         const std::string bytes = ReadFile(source);
         WriteFile(source, bytes.substr(0, bytes.size() - 100));
       },
       TOutcome::Fails, "cannot unpack case file"},
      {"entry compressed with LZMA",
       [](const std::string& source) {
         // The entry is stored uncompressed and only its method fields change afterwards, so its
         // data is never actually LZMA.
         RealCasePlus({{"lzma.jpg", "stored bytes", TZipEntry::Stored}})(source);
         std::string zip = ReadFile(source);
         const TZipHeaders at = HeadersOf(zip, "lzma.jpg");
         // Offset 8 of a local header and offset 10 of a central record hold the compression
         // method. Both are set so the two headers agree.
         PutLE16(zip, at.local + 8, ZIP_CM_LZMA);
         PutLE16(zip, at.central + 10, ZIP_CM_LZMA);
         WriteFile(source, zip);
       },
       TOutcome::Fails, "entry \"lzma.jpg\" cannot be read: Compression method not supported"},
      {"zip bomb", RealCasePlus({{"bomb.bin", std::string(101u << 20, '\0')}}), TOutcome::Fails,
       "entry \"bomb.bin\" unpacks to 105906176 bytes"},
  };
  RunTable(cases);
}

TEST_F(HostileCaseTest, HostileTextsStayDataInTheExport) {
  // The first row's SQL stores exactly this text. The quoted '''\' gives an apostrophe and a
  // backslash, char(8232) is U+2028, and char(1) is a control byte.
  const std::string breakout = "\"];alert(1);//</script>\u2028'\\\x01";
  const THostileCase cases[] = {
      {"names that would break out of a script",
       RealCaseWith("UPDATE RZ_Profiles SET name = '\"];alert(1);//</script>' || char(8232) ||"
                    " '''\\' || char(1), profile_id_name = '</script>\"' || id;"),
       TOutcome::Exports, "",
       [=](const THostileRun& run) {
         EXPECT_TRUE(JsonHoldsString(run.package.at("data/export.js"), breakout));
       }},
      {"invalid UTF-8 in stored texts",
       RealCaseWith("UPDATE RZ_Profiles SET name = CAST(x'41FF42C0' AS TEXT);"), TOutcome::Exports,
       "",
       [](const THostileRun& run) {
         // The two invalid bytes, 0xFF and the lone trailing 0xC0, must each come out as U+FFFD
         // (EF BF BD), while A and B stay.
         EXPECT_TRUE(JsonHoldsString(run.package.at("data/export.js"),
                                     "A\xEF\xBF\xBD"
                                     "B\xEF\xBF\xBD"));
       }},
  };
  RunTable(cases);
}

}  // namespace
}  // namespace kvr::testing
