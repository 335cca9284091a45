#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "casedb/connection_limits.h"
#include "casedb/datenbank.h"
#include "common/errors.h"
#include "support/case_fixture.h"
#include "upgraded_case.h"

namespace kvr {
namespace {

using BulkRead = UpgradedCaseTest;

TEST_F(BulkRead, HoldsOneReadTransactionAndReleasesIt) {
  db.BeginBulkRead();
  EXPECT_EQ(sqlite3_get_autocommit(db.Handle()), 0);
  db.EndBulkRead();
  EXPECT_NE(sqlite3_get_autocommit(db.Handle()), 0);
  EXPECT_FALSE(db.InBulkRead());
}

TEST_F(BulkRead, TransactionOfTheCallerEndsTheBulkReadFirst) {
  db.BeginBulkRead();
  db.StartTransaction();
  db.ExecSQL("INSERT INTO RZ_Project (option, text) VALUES ('examiner', ?)", {"O'Neill"});
  db.Commit();
  EXPECT_FALSE(db.InBulkRead());
  EXPECT_NE(sqlite3_get_autocommit(db.Handle()), 0);
  EXPECT_EQ(db.GetExaminer(), "O'Neill");
}

TEST_F(BulkRead, WriteEndsTheBulkReadAndIsStored) {
  db.BeginBulkRead();
  db.ExecSQL("INSERT INTO RZ_Project (option, text) VALUES ('casenr', '7')");
  EXPECT_FALSE(db.InBulkRead());
  EXPECT_NE(sqlite3_get_autocommit(db.Handle()), 0);
  EXPECT_EQ(db.GetCaseNr(), "7");
}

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

using CaseDatabaseLimits = UpgradedCaseTest;
using ::testing::HasSubstr;

// The message of the EDatabaseError that `body` raises; fails the test when it raises none.
template <typename Body>
std::string ErrorOf(Body&& body) {
  try {
    body();
  } catch (const EDatabaseError& e) {
    return e.what();
  }
  ADD_FAILURE() << "no EDatabaseError";
  return {};
}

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
  EXPECT_EQ(db.GetTableValue("SELECT count(*) FROM fired"), 0);
  EXPECT_EQ(db.GetTableValue("SELECT rootType FROM RZ_Reactions"), 0);
}

TEST_F(CaseDatabaseLimits, ViewsStoredInTheFileCannotBeRead) {
  Exec(
      "CREATE VIEW plain AS SELECT option FROM RZ_Project;"
      "CREATE VIEW endless AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c)"
      " SELECT x FROM c;");
  EXPECT_THAT(ErrorOf([&] { db.GetTableValue("SELECT count(*) FROM plain"); }),
              HasSubstr("access to view \"plain\" prohibited"));
  EXPECT_THAT(ErrorOf([&] { db.GetTableValue("SELECT count(*) FROM endless"); }),
              HasSubstr("SQL error"));
}

TEST_F(CaseDatabaseLimits, EveryStatementRunsWithinTheConnectionsLimits) {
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
  testing::DamageFirstRow(path, "RZ_Project");
  TDatenbank db;
  db.OpenExisting(path);
  db.BeginBulkRead();
  EXPECT_THROW(db.GetCaseNr(), EDatabaseError);
  db.EndBulkRead();
  EXPECT_FALSE(db.InBulkRead());
  EXPECT_NE(sqlite3_get_autocommit(db.Handle()), 0);
}

TEST_F(BulkRead, AWriteThroughAnyReadCallEndsTheBulkReadAndIsStored) {
  db.BeginBulkRead();
  db.GetTableValue("INSERT INTO RZ_Project (option, text) VALUES ('casenr', '8')");
  EXPECT_FALSE(db.InBulkRead());
  db.EndBulkRead();
  EXPECT_EQ(db.GetCaseNr(), "8");
}

}  // namespace
}  // namespace kvr
