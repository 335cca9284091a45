/*
 * Tests the core connection behaviour of TDatenbank. This covers bulk-read transactions and how
 * writes or the caller's transactions end them, the disk-sync and keep-in-file switches, and the
 * header stamp that tells whether a database file's bytes changed. It also checks the limits put
 * on each connection: stored triggers and views do not run, and budgets are set. The bulk-read
 * tests use the open database of UpgradedCaseTest; the others build files in temporary
 * directories, sometimes through a separate raw sqlite3 connection in RunSql.
 * sqlite3_get_autocommit returning zero means a transaction is open on the handle.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "casedb/connection_limits.h"
#include "casedb/database_stamp.h"
#include "casedb/datenbank.h"
#include "common/errors.h"
#include "support/case_fixture.h"
#include "upgraded_case.h"

namespace kvr {
namespace {

using BulkRead = UpgradedCaseTest;

// Begin opens a read transaction, which turns autocommit off, and End closes it again.
TEST_F(BulkRead, HoldsOneReadTransactionAndReleasesIt) {
  db.BeginBulkRead();
  EXPECT_EQ(sqlite3_get_autocommit(db.Handle()), 0);
  db.EndBulkRead();
  EXPECT_NE(sqlite3_get_autocommit(db.Handle()), 0);
  EXPECT_FALSE(db.InBulkRead());
}

// Starting the caller's own transaction first ends the open bulk read, so after Commit the row is
// stored and no transaction remains.
TEST_F(BulkRead, TransactionOfTheCallerEndsTheBulkReadFirst) {
  db.BeginBulkRead();
  db.StartTransaction();
  // The value is bound to the ? placeholder, so its apostrophe is stored as it is.
  db.ExecSQL("INSERT INTO RZ_Project (option, text) VALUES ('examiner', ?)", {"O'Neill"});
  db.Commit();
  EXPECT_FALSE(db.InBulkRead());
  EXPECT_NE(sqlite3_get_autocommit(db.Handle()), 0);
  EXPECT_EQ(db.GetExaminer(), "O'Neill");
}

// A plain write during a bulk read ends the bulk read and commits on its own.
TEST_F(BulkRead, WriteEndsTheBulkReadAndIsStored) {
  db.BeginBulkRead();
  db.ExecSQL("INSERT INTO RZ_Project (option, text) VALUES ('casenr', '7')");
  EXPECT_FALSE(db.InBulkRead());
  EXPECT_NE(sqlite3_get_autocommit(db.Handle()), 0);
  EXPECT_EQ(db.GetCaseNr(), "7");
}

// Inside the caller's transaction, a bulk read adds no transaction, and ending it leaves the
// caller's transaction open.
TEST_F(BulkRead, InsideTheCallersTransactionOpensNoTransactionOfItsOwn) {
  db.StartTransaction();
  db.BeginBulkRead();
  db.EndBulkRead();
  EXPECT_EQ(sqlite3_get_autocommit(db.Handle()), 0);  // still the caller's
  db.Commit();
  EXPECT_NE(sqlite3_get_autocommit(db.Handle()), 0);
}

TEST(WorkingCopy, DisableDiskSyncStopsWaitingForTheDisk) {
  testing::TTempDir dir;
  TDatenbank db;
  db.init(dir.str("database.sqlite"));
  EXPECT_NE(db.GetTableValue("PRAGMA synchronous"), 0);
  db.DisableDiskSync();
  EXPECT_EQ(db.GetTableValue("PRAGMA synchronous"), 0);  // OFF
}

// Runs `sql` on the database file at `path` through a connection of its own.
void RunSql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  const int result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  const std::string text = error ? error : "";
  // sqlite3_free accepts null, so this runs whether or not an error text was set.
  sqlite3_free(error);
  sqlite3_close(db);
  // The check comes after close, so the handle is closed even when the SQL failed; the ASSERT then
  // returns from RunSql with the error text.
  ASSERT_EQ(result, SQLITE_OK) << text;
}

TEST(WorkingCopy, TheHeaderTellsWhetherTheBytesChanged) {
  struct TCase {
    const char* what;
    std::string setup;  // run before the first stamp
    std::string step;   // run between the stamps
    // true means the bytes are unchanged, false means they changed, and nullopt means the two
    // stamps cannot decide.
    std::optional<bool> same;
  };
  // 2000 rows of 500-character text spread the table over many pages, so a small cache must write
  // pages out during a large update.
  const std::string rows =
      "CREATE TABLE t (a TEXT); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
      "WHERE i < 2000) INSERT INTO t SELECT printf('%0500d', i) FROM n;";
  // In the rollback case the cache of 2 pages makes the update spill into the file
  // mid-transaction; after ROLLBACK the stamps and the bytes must still show no change.
  const std::vector<TCase> cases = {
      {"reads only", rows, "SELECT count(*) FROM t;", true},
      {"a write", rows, "INSERT INTO t VALUES ('x');", false},
      {"a write of the same size", rows, "UPDATE t SET a = 'y' WHERE rowid = 1;", false},
      {"a transaction rolled back", rows,
       "PRAGMA cache_size = 2; BEGIN; UPDATE t SET a = upper(a) || 'z'; ROLLBACK;", true},
      {"nothing, in WAL mode", rows + "PRAGMA journal_mode = WAL;", "SELECT 1;", std::nullopt},
      {"leaving WAL mode", rows + "PRAGMA journal_mode = WAL;", "PRAGMA journal_mode = DELETE;",
       std::nullopt},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TTempDir dir;
    const std::string path = dir.str("database.sqlite");
    RunSql(path, c.setup);
    const std::optional<TDatabaseStamp> before = ReadDatabaseStamp(path);
    const std::string bytes = testing::ReadFile(path);
    RunSql(path, c.step);
    const std::optional<bool> same = SameDatabaseBytes(before, ReadDatabaseStamp(path));
    EXPECT_EQ(same, c.same);
    // When the stamps decide, the raw bytes of the file must agree with their answer.
    if (same) {
      EXPECT_EQ(testing::ReadFile(path) == bytes, *same);
    }
  }
  testing::TTempDir dir;
  // A missing file, and a file of 200 'x' bytes with no database header, give no stamp.
  EXPECT_FALSE(ReadDatabaseStamp(dir.path() / "missing.sqlite"));
  testing::WriteFile(dir.path() / "text.sqlite", std::string(200, 'x'));
  EXPECT_FALSE(ReadDatabaseStamp(dir.path() / "text.sqlite"));
}

TEST(WorkingCopy, KeepChangesInFileLeavesWalModeWithEveryChangeInTheFile) {
  testing::TTempDir dir;
  const std::string path = dir.str("database.sqlite");
  RunSql(path, "PRAGMA journal_mode = WAL; CREATE TABLE t (a TEXT);");
  TDatenbank db;
  db.init(path);
  // Leaves WAL mode, so the next write goes into the main file and not into a WAL file beside it.
  db.KeepChangesInFile();
  db.ExecSQL("INSERT INTO t VALUES ('kept')");
  // The file alone, without any WAL beside it, holds the row while the connection is open.
  const std::string copy = dir.str("copy.sqlite");
  // Only the main file is copied, so the row can be found only if it was written there.
  testing::WriteFile(copy, testing::ReadFile(path));
  const std::optional<TDatabaseStamp> stamp = ReadDatabaseStamp(copy);
  ASSERT_TRUE(stamp);
  // The copy's header marks rollback-journal mode, not WAL.
  EXPECT_TRUE(stamp->rollbackJournal);
  TDatenbank reader;
  reader.init(copy);
  EXPECT_EQ(reader.GetTableString("SELECT a FROM t"), "kept");
}

using CaseDatabaseLimits = UpgradedCaseTest;
using ::testing::HasSubstr;

// The message of the EDatabaseError that `body` raises; fails the test when it raises none.
template <typename Body>
std::string ErrorOf(Body&& body) {
  // Exceptions of any other type pass through to the test.
  try {
    body();
  } catch (const EDatabaseError& e) {
    return e.what();
  }
  ADD_FAILURE() << "no EDatabaseError";
  return {};
}

// Triggers stored in the file must not run on this connection's writes.
TEST_F(CaseDatabaseLimits, TriggersStoredInTheFileNeverFire) {
  Exec(
      "CREATE TABLE fired (what TEXT);"
      "CREATE TRIGGER on_insert AFTER INSERT ON RZ_Project BEGIN"
      "  INSERT INTO fired VALUES ('insert'); END;"
      "CREATE TRIGGER on_update BEFORE UPDATE ON RZ_Reactions BEGIN"
      "  INSERT INTO fired VALUES ('update'); END;"
      "INSERT INTO RZ_Reactions (id, posting_id, rootType) VALUES (1, 5, 1);");
  db.ExecSQL("INSERT INTO RZ_Project (option, text) VALUES ('examiner', 'E')");
  db.ExecSQL("UPDATE RZ_Reactions SET rootType = 0");
  // Neither the AFTER INSERT nor the BEFORE UPDATE trigger wrote to the table.
  EXPECT_EQ(db.GetTableValue("SELECT count(*) FROM fired"), 0);
  // The update itself still went through.
  EXPECT_EQ(db.GetTableValue("SELECT rootType FROM RZ_Reactions"), 0);
}

TEST_F(CaseDatabaseLimits, ViewsStoredInTheFileCannotBeRead) {
  Exec(
      "CREATE VIEW plain AS SELECT option FROM RZ_Project;"
      "CREATE VIEW endless AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c)"
      " SELECT x FROM c;");
  // A plain view is refused by name. A recursive view with no end also raises an error instead of
  // reading without end.
  EXPECT_THAT(ErrorOf([&] { db.GetTableValue("SELECT count(*) FROM plain"); }),
              HasSubstr("access to view \"plain\" prohibited"));
  EXPECT_THAT(ErrorOf([&] { db.GetTableValue("SELECT count(*) FROM endless"); }),
              HasSubstr("SQL error"));
}

TEST_F(CaseDatabaseLimits, EveryStatementRunsWithinTheConnectionsLimits) {
  // The limits are attached to the raw handle, and the test checks only lower bounds for the
  // instruction budget and the temp size.
  const TConnectionLimits* limits = TConnectionLimits::Of(db.Handle());
  ASSERT_NE(limits, nullptr);
  EXPECT_GE(limits->InstructionBudget(), 500'000'000u);
  EXPECT_GE(limits->TempLimit(), 256u << 20);
}

// A read that meets a damaged page raises; ending the bulk read afterwards must not raise
// again (it runs in destructors while that error leaves), and leaves no transaction open.
TEST(BulkReadOfADamagedFile, EndsWithoutRaisingAndLeavesNoTransaction) {
  testing::TTempDir dir;
  const std::string path = dir.str("database.sqlite");
  testing::CreateBaseCaseDatabase(path);
  testing::ExecOnDatabase(path, "INSERT INTO RZ_Project (option, text) VALUES ('casenr', '7');");
  // Spoils the stored row, so reading the case number raises.
  testing::DamageFirstRow(path, "RZ_Project");
  TDatenbank db;
  db.OpenExisting(path);
  db.BeginBulkRead();
  EXPECT_THROW(db.GetCaseNr(), EDatabaseError);
  // Must not raise, although the read before it failed inside the bulk read.
  db.EndBulkRead();
  EXPECT_FALSE(db.InBulkRead());
  EXPECT_NE(sqlite3_get_autocommit(db.Handle()), 0);
}

// A write through a read call such as GetTableValue also ends the bulk read. Calling EndBulkRead
// again afterwards, with none open, is accepted.
TEST_F(BulkRead, AWriteThroughAnyReadCallEndsTheBulkReadAndIsStored) {
  db.BeginBulkRead();
  db.GetTableValue("INSERT INTO RZ_Project (option, text) VALUES ('casenr', '8')");
  EXPECT_FALSE(db.InBulkRead());
  db.EndBulkRead();
  EXPECT_EQ(db.GetCaseNr(), "8");
}

}  // namespace
}  // namespace kvr
