#include <gtest/gtest.h>
#include <sqlite3.h>

#include "casedb/datenbank.h"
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

}  // namespace
}  // namespace kvr
