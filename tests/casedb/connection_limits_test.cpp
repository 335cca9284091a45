#include "casedb/connection_limits.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "casedb/statement.h"
#include "common/errors.h"
#include "support/case_fixture.h"

namespace kvr {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// A connection opened under small limits, as TDatenbank opens one under large ones.
class ConnectionLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open_v2(dir.str("db.sqlite").c_str(), &db,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, limits.VfsName()),
              SQLITE_OK);
    limits.Attach(db);
  }
  void TearDown() override { sqlite3_close_v2(db); }

  // The error that running `sql` to its end raises; empty when it runs through.
  std::string ErrorOf(const std::string& sql) {
    try {
      TStatement stmt(db, sql);
      stmt.Execute();
    } catch (const EDatabaseError& e) {
      return e.what();
    }
    return {};
  }

  testing::TTempDir dir;
  TConnectionLimits limits{TConnectionLimits::TValues{2'000'000, 4 << 20}};
  sqlite3* db = nullptr;
};

constexpr const char* Endless =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";
// About 40 MB of rows to sort: the sort spills to temporary files.
constexpr const char* LargeSort =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 400)"
    " SELECT length(b) FROM (SELECT zeroblob(100000) || x AS b FROM c ORDER BY random())";

TEST_F(ConnectionLimits, ARunawayStepStopsAndTheNextStatementRuns) {
  EXPECT_EQ(ErrorOf(Endless),
            "SQL error: the statement was stopped after 2000000 instructions, far more than any "
            "real case needs [" +
                std::string(Endless) + "]");
  EXPECT_EQ(ErrorOf("CREATE TABLE t (a); INSERT INTO t VALUES (1)"), "");
}

TEST_F(ConnectionLimits, TheBudgetCountsEachStepOnItsOwn) {
  // 500,000 rows read one step at a time: more instructions in all than one step may run.
  ASSERT_EQ(ErrorOf("CREATE TABLE t AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
                    "FROM c LIMIT 50000) SELECT x FROM c"),
            "");
  TStatement stmt(db, "SELECT a.x FROM t AS a, (SELECT x FROM t LIMIT 10)");
  int rows = 0;
  EXPECT_NO_THROW(while (stmt.Step())++ rows);
  EXPECT_EQ(rows, 500000);
}

TEST_F(ConnectionLimits, TemporaryFilesStayWithinTheLimit) {
  EXPECT_THAT(ErrorOf(LargeSort),
              StartsWith("SQL error: the statement needs more than 4 MiB of temporary storage"));
  // Their space is given back when the statement ends: a smaller sort runs.
  EXPECT_EQ(ErrorOf("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 20)"
                    " SELECT zeroblob(100000) || x FROM c ORDER BY random()"),
            "");
}

TEST_F(ConnectionLimits, LimitsScaleWithTheDatabaseSize) {
  const auto small = TConnectionLimits::ForDatabaseSize(0);
  const auto large = TConnectionLimits::ForDatabaseSize(1'000'000'000);
  EXPECT_EQ(small.instructionBudget, 500'000'000u);
  EXPECT_EQ(small.tempLimit, 256u << 20);
  EXPECT_EQ(large.instructionBudget, 20'500'000'000u);
  EXPECT_EQ(large.tempLimit, 4'268'435'456u);
}

}  // namespace
}  // namespace kvr
