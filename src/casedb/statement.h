#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kvr {

// A value bound to a statement parameter. Every value from data or callers is bound, never
// spliced into SQL text.
using TSqlValue = std::variant<std::nullptr_t, int64_t, double, std::string>;
using TSqlParams = std::vector<TSqlValue>;

struct TStatementDeleter {
  void operator()(sqlite3_stmt* stmt) const;
};
using TStatementHandle = std::unique_ptr<sqlite3_stmt, TStatementDeleter>;

// A prepared statement. Column readers never fail: NULL reads as "" or 0, text in an
// integer column converts as SQLite converts it, and malformed UTF-8 reads as U+FFFD.
class TStatement {
 public:
  TStatement(sqlite3* db, std::string_view sql);  // throws EDatabaseError
  TStatement(TStatement&&) noexcept = default;
  TStatement& operator=(TStatement&&) noexcept = default;

  // Parameters are numbered from 1, as in SQLite.
  TStatement& Bind(int index, int64_t value);
  TStatement& Bind(int index, int32_t value) { return Bind(index, static_cast<int64_t>(value)); }
  TStatement& Bind(int index, uint32_t value) { return Bind(index, static_cast<int64_t>(value)); }
  TStatement& Bind(int index, double value);
  TStatement& Bind(int index, std::string_view value);
  TStatement& Bind(int index, const char* value) { return Bind(index, std::string_view(value)); }
  TStatement& Bind(int index, const std::string& value) {
    return Bind(index, std::string_view(value));
  }
  TStatement& BindNull(int index);
  TStatement& Bind(int index, const TSqlValue& value);
  TStatement& BindAll(const TSqlParams& params, int firstIndex = 1);

  // True while a row is available; false when done. Throws EDatabaseError with the SQLite
  // message and the statement text on failure.
  bool Step();
  // Runs to completion (for statements without rows).
  void Execute();
  void Reset();  // also clears the bindings

  int ColumnCount() const;
  bool IsNull(int col) const;
  std::string ColumnText(int col) const;
  // ColumnText into `out`, reusing its storage.
  void ColumnTextTo(int col, std::string& out) const;
  int64_t ColumnInt64(int col) const;
  int32_t ColumnInt(int col) const { return static_cast<int32_t>(ColumnInt64(col)); }
  double ColumnDouble(int col) const;
  std::string ColumnName(int col) const;
  std::string ColumnDeclType(int col) const;

  const std::string& Sql() const { return FSql; }
  sqlite3_stmt* Handle() const { return FStmt.get(); }

 private:
  [[noreturn]] void Fail(int rc) const;

  sqlite3* FDb = nullptr;
  TStatementHandle FStmt;
  std::string FSql;
};

}  // namespace kvr
