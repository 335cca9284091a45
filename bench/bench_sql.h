#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>

#include "common/errors.h"

namespace kvr::bench {

// A plain SQLite connection for bulk writes: no checks between the rows, one transaction.
class TBulkDatabase {
 public:
  explicit TBulkDatabase(const std::string& path) {
    sqlite3* db = nullptr;
    const int result = sqlite3_open(path.c_str(), &db);
    // The handle is taken into the owner before the result is checked, because sqlite3_open can
    // hand back a handle even when opening fails; the owner then closes it during the throw.
    FDb.reset(db);
    if (result != SQLITE_OK)
      throw EKVRError("cannot open \"" + path + "\": " + sqlite3_errstr(result));
  }
  void Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(FDb.get(), sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      // sqlite3_exec does not always fill in its own message, so the connection's last error
      // message is used in its place.
      const std::string message = error ? error : sqlite3_errmsg(FDb.get());
      sqlite3_free(error);
      throw EKVRError(message + " in " + sql);
    }
  }
  sqlite3* get() const { return FDb.get(); }

 private:
  struct TCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
  };
  std::unique_ptr<sqlite3, TCloser> FDb;
};

// A prepared insert: values are bound in column order, then Run stores the row.
class TInsert {
 public:
  TInsert(const TBulkDatabase& db, const char* sql) : FDb(db.get()) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(FDb, sql, -1, &stmt, nullptr) != SQLITE_OK)
      throw EKVRError(std::string(sqlite3_errmsg(FDb)) + " in " + sql);
    FStmt.reset(stmt);
  }
  TInsert& operator()(int64_t value) {
    // SQLite numbers parameters from 1, so the pre-increment makes the first bind after
    // construction or Run go to parameter 1.
    sqlite3_bind_int64(FStmt.get(), ++FIndex, value);
    return *this;
  }
  TInsert& operator()(int value) { return (*this)(int64_t{value}); }
  TInsert& operator()(double value) {
    sqlite3_bind_double(FStmt.get(), ++FIndex, value);
    return *this;
  }
  TInsert& operator()(const std::string& value) {
    sqlite3_bind_text(FStmt.get(), ++FIndex, value.data(), static_cast<int>(value.size()),
                      SQLITE_TRANSIENT);
    return *this;
  }
  TInsert& operator()(const char* value) { return (*this)(std::string(value)); }
  void Run() {
    if (sqlite3_step(FStmt.get()) != SQLITE_DONE)
      throw EKVRError(std::string("insert failed: ") + sqlite3_errmsg(FDb));
    // The reset, the cleared bindings and the index set back to 0 together let the next row start
    // again at parameter 1 with no values left over from this row.
    sqlite3_reset(FStmt.get());
    sqlite3_clear_bindings(FStmt.get());
    FIndex = 0;
  }

 private:
  struct TFinalizer {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
  };
  sqlite3* FDb;
  std::unique_ptr<sqlite3_stmt, TFinalizer> FStmt;
  int FIndex = 0;
};

}  // namespace kvr::bench
