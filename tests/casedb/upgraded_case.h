#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <stdexcept>
#include <string>

#include "casedb/datenbank.h"
#include "support/case_fixture.h"

namespace kvr {

// A case database brought to the current schema, open in `db`, for the read tests.
class UpgradedCaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::CreateBaseCaseDatabase(Path());
    db.OpenExisting(Path());
    db.ExecSQL("PRAGMA synchronous = OFF");  // test speed only
    db.DBUpdate();
  }

  std::string Path() const { return dir.str("database.sqlite"); }

  // Runs several statements on the open connection, as another program writing the case
  // would: the object does not see these writes.
  void Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db.Handle(), sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string message = error ? error : "";
      sqlite3_free(error);
      throw std::runtime_error("SQL failed: " + message);
    }
  }

  testing::TTempDir dir;
  TDatenbank db;
};

}  // namespace kvr
