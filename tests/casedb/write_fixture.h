#pragma once

#include <gtest/gtest.h>

#include <string>

#include "casedb/datenbank.h"
#include "support/case_fixture.h"

namespace kvr {

// An upgraded, empty case database in its own folder, with raw readers for checking what the
// writes stored.
class UpgradedCaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::CreateBaseCaseDatabase(Path());
    db.OpenExisting(Path());
    db.DBUpdate();
  }
  std::string Path() const { return dir.str("database.sqlite"); }

  int64_t Int(const std::string& sql, const TSqlParams& params = {}) {
    return db.GetTableValue(sql, params);
  }
  std::string Text(const std::string& sql, const TSqlParams& params = {}) {
    return db.GetTableString(sql, params);
  }
  int64_t Rows(const std::string& table) { return Int("SELECT count(*) FROM " + table); }
  // Makes the next insert into `table` fail, as a locked or damaged database would.
  void BlockInserts(const std::string& table) {
    db.ExecSQL("CREATE TRIGGER block_" + table + " BEFORE INSERT ON " + table +
               " BEGIN SELECT RAISE(ABORT, 'blocked'); END;");
  }
  void UnblockInserts(const std::string& table) { db.ExecSQL("DROP TRIGGER block_" + table); }

  static TSNUserData Profile(const std::string& handle, const std::string& account,
                             const std::string& name = "Jürgen O'Neill") {
    TSNUserData user;
    user.UserID = handle;
    user.UserIDNumber = account;
    user.UserName = name;
    return user;
  }

  testing::TTempDir dir;
  TDatenbank db;
};

}  // namespace kvr
