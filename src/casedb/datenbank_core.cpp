#include <sqlite3.h>

#include <filesystem>
#include <unordered_map>

#include "casedb/connection_limits.h"
#include "casedb/content_cache.h"
#include "casedb/datenbank.h"
#include "casedb/datenbank_internal.h"
#include "casedb/profile_cache.h"
#include "casedb/write_guard.h"
#include "common/errors.h"
#include "common/strutil.h"
#include "common/unicode.h"
#include "platform/utf8_path.h"

namespace kvr {

// One thread uses a connection at a time, so SQLite's per-call mutex (serialized mode) is
// pure cost: every column read of the export took and released it.
constexpr int OpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;

std::string EscapeSQLQuotes(std::string_view text) { return ReplaceAll(text, "'", "''"); }

struct TDatenbank::TStatementPool {
  std::unordered_multimap<std::string, std::unique_ptr<TStatement>> idle;
};

TDatenbank::TDatenbank() : FStatements(std::make_unique<TStatementPool>()) {}

TDatenbank::~TDatenbank() noexcept {
  FStatements.reset();  // statements must be finalized before the connection closes
  if (FSQLiteDB) sqlite3_close_v2(FSQLiteDB);
  FLimits.reset();
}

namespace {

void ConfigureDefensive(sqlite3* db) {
  int unused = 0;
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &unused);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &unused);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, &unused);
  // A case database is data only: a trigger or view stored in it could run code of its own
  // during the upgrade's writes and the reads.
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, &unused);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, &unused);
  sqlite3_extended_result_codes(db, 1);
}

}  // namespace

void TDatenbank::init(const std::string& filename) {
  FInTransaction = false;
  if (FSQLiteDB) {
    FStatements = std::make_unique<TStatementPool>();
    sqlite3_close_v2(FSQLiteDB);
    FSQLiteDB = nullptr;
  }
  FLimits = std::make_unique<TConnectionLimits>(filename);
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(filename.c_str(), &db, OpenFlags, FLimits->VfsName());
  if (rc != SQLITE_OK) {
    const std::string reason = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    throw EDatabaseError("cannot open case database \"" + filename + "\": " + reason);
  }
  FSQLiteDB = db;
  ConfigureDefensive(FSQLiteDB);
  FLimits->Attach(FSQLiteDB);
  try {
    ExecSQL("PRAGMA encoding=\"utf-8\"");
  } catch (const EDatabaseError& e) {
    throw EDatabaseError("cannot open case database \"" + filename + "\": " + e.what());
  }
}

void TDatenbank::OpenExisting(const std::string& filename) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(Utf8Path(filename), ec))
    throw EDatabaseError("cannot open case database \"" + filename + "\": file not found");
  init(filename);
  try {
    // Reading the schema fails at once for a file that is not a database.
    for (const char* table : {"RZ_Profiles", "RZ_Friendship", "RZ_Project"}) {
      if (GetTableValue("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?",
                        {std::string(table)}) == 0)
        throw EDatabaseError(std::string("table ") + table + " is missing");
    }
  } catch (const EDatabaseError& e) {
    throw EDatabaseError("cannot open case database \"" + filename + "\": " + e.what());
  }
}

void TDatenbank::DisableDiskSync() { ExecSQL("PRAGMA synchronous = OFF"); }

void TDatenbank::KeepChangesInFile() {
  // The pragma answers with the mode it set; anything but "delete" means the change failed.
  if (GetTableString("PRAGMA journal_mode = DELETE") != "delete")
    throw EDatabaseError("cannot leave WAL mode on the case database");
}

void TDatenbank::SetStop(std::stop_token stop) {
  if (FLimits) FLimits->SetStop(std::move(stop));
}

void TDatenbank::StartTransaction() {
  WriteHappened();  // a bulk read's own read transaction ends first
  if (!FInTransaction) ExecSQL("Begin;");
  FInTransaction = true;
}

void TDatenbank::Commit() {
  const bool wasOpen = FInTransaction;
  FInTransaction = false;
  if (wasOpen) ExecSQL("Commit;");
}

void TDatenbank::Rollback() noexcept {
  if (!FInTransaction) return;
  FInTransaction = false;
  if (FSQLiteDB && !sqlite3_get_autocommit(FSQLiteDB))
    sqlite3_exec(FSQLiteDB, "Rollback;", nullptr, nullptr, nullptr);
}

TTransaction::TTransaction(TDatenbank& db) : FDatabase(db), FOwned(!db.InTransaction()) {
  FDatabase.StartTransaction();
}

TTransaction::~TTransaction() noexcept {
  if (FOwned) FDatabase.Rollback();
}

void TTransaction::Commit() {
  if (!FOwned) return;
  FOwned = false;
  FDatabase.Commit();
}

TDatenbank::TCachedStatement::TCachedStatement(TDatenbank& owner, std::string_view sql)
    : FOwner(&owner) {
  auto& idle = owner.FStatements->idle;
  if (auto it = idle.find(std::string(sql)); it != idle.end()) {
    FStatement = std::move(it->second);
    idle.erase(it);
  } else {
    FStatement = std::make_unique<TStatement>(owner.FSQLiteDB, sql);
  }
}

TDatenbank::TCachedStatement::TCachedStatement(TCachedStatement&& other) noexcept
    : FOwner(other.FOwner), FStatement(std::move(other.FStatement)) {}

TDatenbank::TCachedStatement::~TCachedStatement() noexcept {
  if (!FStatement || !FOwner->FStatements) return;
  FStatement->Reset();
  const std::string sql = FStatement->Sql();
  FOwner->FStatements->idle.emplace(sql, std::move(FStatement));
}

TDatenbank::TCachedStatement TDatenbank::Prepare(std::string_view sql) {
  if (!FSQLiteDB) throw EDatabaseError("case database is not open");
  TCachedStatement stmt(*this, sql);
  // Whatever path a write takes, it ends a bulk read first: the bulk read's transaction then
  // only ever holds reads.
  if (FBulkRead && !sqlite3_stmt_readonly(stmt->Handle())) WriteHappened();
  return stmt;
}

void TDatenbank::WriteHappened() {
  if (FBulkRead) EndBulkRead();
}

namespace {

// Page cache of a bulk read. The file's pages are in the system's cache after the unpacking,
// so a miss costs one pread: 16 MiB instead of 4 MiB saved 3 % of the export's preads on the
// L/4 case (1,844 of 58,413) and held 13 MiB more at its peak.
constexpr std::string_view BulkCacheSize = "PRAGMA cache_size = -4096";  // 4 MiB
constexpr char DefaultCacheSize[] = "PRAGMA cache_size = -2000";

void Exec(sqlite3* db, std::string_view sql) {
  TStatement stmt(db, sql);
  stmt.Execute();
}

}  // namespace

void TDatenbank::BeginBulkRead() {
  if (FBulkRead || !FSQLiteDB) return;
  FBulkRead = true;
  Exec(FSQLiteDB, BulkCacheSize);
  // One read transaction for the whole read: no file locking per statement, and every read
  // sees the same state of the file.
  if (!FInTransaction && sqlite3_get_autocommit(FSQLiteDB)) {
    Exec(FSQLiteDB, "BEGIN");
    FBulkTransaction = true;
  }
}

void TDatenbank::EndBulkRead() noexcept {
  FBulkRead = false;
  FProfileCache.reset();
  FContentCache.reset();
  if (!FSQLiteDB) return;
  // Only reads ran in the bulk read's transaction (a write ends it first), so a rollback ends
  // it with nothing to lose. A commit would report a damaged file a second time, here, where
  // callers cannot take an error: a read that met the damage has raised it already.
  if (FBulkTransaction) {
    FBulkTransaction = false;
    if (!sqlite3_get_autocommit(FSQLiteDB))
      sqlite3_exec(FSQLiteDB, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  sqlite3_exec(FSQLiteDB, DefaultCacheSize, nullptr, nullptr, nullptr);
}

void TDatenbank::ExecSQL(std::string_view sql, const TSqlParams& params) {
  auto stmt = Prepare(sql);
  if (!sqlite3_stmt_readonly(stmt->Handle())) WriteHappened();
  stmt->BindAll(params);
  stmt->Execute();
}

int64_t TDatenbank::GetTableValue(std::string_view sql, const TSqlParams& params) {
  auto stmt = Prepare(sql);
  stmt->BindAll(params);
  return stmt->Step() ? stmt->ColumnInt64(0) : 0;
}

std::string TDatenbank::GetTableString(std::string_view sql, const TSqlParams& params) {
  auto stmt = Prepare(sql);
  stmt->BindAll(params);
  return stmt->Step() ? stmt->ColumnText(0) : std::string();
}

int64_t TDatenbank::GetLastInsertRowID() const { return sqlite3_last_insert_rowid(FSQLiteDB); }

std::optional<TResultTable> TDatenbank::GetTable(const std::string& sql, const TSqlParams& params) {
  return Guarded(std::optional<TResultTable>(), [&]() -> std::optional<TResultTable> {
    auto stmt = Prepare(sql);
    stmt->BindAll(params);
    TResultTable table;
    const int columns = stmt->ColumnCount();
    for (int c = 0; c < columns; ++c) {
      table.FColumnNames.push_back(stmt->ColumnName(c));
      table.FDeclTypes.push_back(stmt->ColumnDeclType(c));
    }
    while (stmt->Step()) {
      auto& row = table.FRows.emplace_back(columns);
      for (int c = 0; c < columns; ++c) {
        auto& cell = row[c];
        cell.type = sqlite3_column_type(stmt->Handle(), c);
        cell.integer = stmt->ColumnInt64(c);
        cell.real = stmt->ColumnDouble(c);
        if (cell.type != SQLITE_NULL) cell.text = stmt->ColumnText(c);
      }
    }
    return table;
  });
}

std::string TResultTable::FieldAsString(int col) const { return FRows[FRow][col].text; }
int64_t TResultTable::FieldAsInteger(int col) const { return FRows[FRow][col].integer; }
double TResultTable::FieldAsDouble(int col) const { return FRows[FRow][col].real; }

}  // namespace kvr
