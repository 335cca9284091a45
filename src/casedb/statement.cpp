/*
 * Wraps one prepared SQLite statement: the constructor prepares it, Bind fills parameters, Step
 * walks the rows, and the Column readers read the current row. Every failing call goes through
 * Fail, which throws EDatabaseError naming the SQL. Reset rewinds the statement and clears its
 * bindings for a rerun.
 */
#include "casedb/statement.h"

#include <sqlite3.h>

#include "casedb/connection_limits.h"
#include "common/errors.h"
#include "common/unicode.h"

namespace kvr {

void TStatementDeleter::operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }

// FSql is kept as a member so the SQL text is available for error messages.
TStatement::TStatement(sqlite3* db, std::string_view sql) : FDb(db), FSql(sql) {
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v2(db, FSql.data(), static_cast<int>(FSql.size()), &raw, nullptr);
  // The statement is handed to the deleter before Fail throws, so a partly made statement is still
  // finalized.
  FStmt.reset(raw);
  if (rc != SQLITE_OK) Fail(rc);
}

void TStatement::Fail(int rc) const {
  std::string message = FDb ? sqlite3_errmsg(FDb) : sqlite3_errstr(rc);
  if (const TConnectionLimits* limits = TConnectionLimits::Of(FDb)) {
    if (std::string reason = limits->StopReason(); !reason.empty()) message = reason;
  }
  // The low byte is the primary result code, so extended codes for damage are caught too.
  if ((rc & 0xFF) == SQLITE_CORRUPT || (rc & 0xFF) == SQLITE_NOTADB)
    message = "the database file is damaged: " + message;
  throw EDatabaseError("SQL error: " + message + " [" + FSql + "]");
}

TStatement& TStatement::Bind(int index, int64_t value) {
  if (const int rc = sqlite3_bind_int64(FStmt.get(), index, value); rc != SQLITE_OK) Fail(rc);
  return *this;
}

TStatement& TStatement::Bind(int index, double value) {
  if (const int rc = sqlite3_bind_double(FStmt.get(), index, value); rc != SQLITE_OK) Fail(rc);
  return *this;
}

TStatement& TStatement::Bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the view need not outlive the call.
  const int rc = sqlite3_bind_text64(FStmt.get(), index, value.data(), value.size(),
                                     SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) Fail(rc);
  return *this;
}

TStatement& TStatement::BindNull(int index) {
  if (const int rc = sqlite3_bind_null(FStmt.get(), index); rc != SQLITE_OK) Fail(rc);
  return *this;
}

TStatement& TStatement::Bind(int index, const TSqlValue& value) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
          BindNull(index);
        } else {
          Bind(index, v);
        }
      },
      value);
  return *this;
}

TStatement& TStatement::BindAll(const TSqlParams& params, int firstIndex) {
  for (size_t i = 0; i < params.size(); ++i) Bind(firstIndex + static_cast<int>(i), params[i]);
  return *this;
}

bool TStatement::Step() {
  TConnectionLimits::BeginStep();
  const int rc = sqlite3_step(FStmt.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Fail always throws, so no value is returned on an error.
  Fail(rc);
}

void TStatement::Execute() {
  while (Step()) {
  }
}

void TStatement::Reset() {
  sqlite3_reset(FStmt.get());
  // Bindings are cleared too, so every rerun must bind all parameters again.
  sqlite3_clear_bindings(FStmt.get());
}

int TStatement::ColumnCount() const { return sqlite3_column_count(FStmt.get()); }

bool TStatement::IsNull(int col) const {
  return sqlite3_column_type(FStmt.get(), col) == SQLITE_NULL;
}

std::string TStatement::ColumnText(int col) const {
  const auto* text = sqlite3_column_text(FStmt.get(), col);
  // A NULL column gives a null pointer and reads as empty text.
  if (!text) return {};
  const int length = sqlite3_column_bytes(FStmt.get(), col);
  return SanitizeUtf8(std::string_view(reinterpret_cast<const char*>(text), length));
}

void TStatement::ColumnTextTo(int col, std::string& out) const {
  const auto* text = sqlite3_column_text(FStmt.get(), col);
  const std::string_view view(
      reinterpret_cast<const char*>(text),
      text ? static_cast<size_t>(sqlite3_column_bytes(FStmt.get(), col)) : 0);
  // Valid text is copied into out's storage directly, and only invalid bytes go through
  // SanitizeUtf8; NULL gives an empty view and empties out.
  if (IsValidUtf8(view)) {
    out.assign(view);
  } else {
    out = SanitizeUtf8(view);
  }
}

int64_t TStatement::ColumnInt64(int col) const { return sqlite3_column_int64(FStmt.get(), col); }

double TStatement::ColumnDouble(int col) const { return sqlite3_column_double(FStmt.get(), col); }

std::string TStatement::ColumnName(int col) const {
  const char* name = sqlite3_column_name(FStmt.get(), col);
  return name ? name : "";
}

std::string TStatement::ColumnDeclType(int col) const {
  const char* type = sqlite3_column_decltype(FStmt.get(), col);
  // Expression columns have no declared type; a null type reads as empty.
  return type ? type : "";
}

}  // namespace kvr
