#include <gtest/gtest.h>
#include <sqlite3.h>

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
