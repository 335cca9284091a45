#include "casedb/connection_limits.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <new>

#include "common/errors.h"
#include "platform/utf8_path.h"

namespace kvr {

namespace {

// The progress handler runs once per this many instructions.
constexpr int ProgressPeriod = 10000;

// The largest step of a real case ran 7.8 million instructions on a 105 MB database (300,000
// connections and comments: about 0.07 per byte; sorts run outside the count). Twenty per byte
// on top of a floor leaves a margin of hundreds for every real case, while an endless loop
// stops within seconds on a small file and within minutes on the largest.
constexpr uint64_t InstructionFloor = 500'000'000;
constexpr uint64_t InstructionsPerByte = 20;

// Sorts of a whole table spill to temporary files of about the table's size, and a merge may
// need a second copy: four times the file on top of a floor leaves room for every real case.
constexpr uint64_t TempFloor = 256ull << 20;
constexpr uint64_t TempPerByte = 4;

constexpr int TempFlags = SQLITE_OPEN_TEMP_DB | SQLITE_OPEN_TEMP_JOURNAL |
                          SQLITE_OPEN_TRANSIENT_DB | SQLITE_OPEN_SUBJOURNAL;

// Counts sqlite3_step calls of this thread: a change tells the progress handler that a new
// step began. One thread runs one step at a time, whatever the connection.
thread_local uint64_t StepSerial = 0;

std::atomic<uint64_t> NextVfsNumber{0};

uint64_t FileSize(const std::string& path) noexcept {
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(Utf8Path(path), ec);
  return ec ? 0 : static_cast<uint64_t>(size);
}

}  // namespace

// A temporary file: our header, then the real VFS's file object.
struct TConnectionLimits::TTempFile {
  sqlite3_file base;
  TConnectionLimits* limits;
  int64_t size;  // the bytes counted against the limit
  sqlite3_file* Real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
  static TTempFile* Of(sqlite3_file* file) { return reinterpret_cast<TTempFile*>(file); }
};

namespace {

using TTempFile = TConnectionLimits::TTempFile;

// Forwards every file method to the real file; writes and truncations are counted.
const sqlite3_io_methods TempFileMethods = {
    3,
    [](sqlite3_file* f) {
      TTempFile* file = TTempFile::Of(f);
      file->limits->Shrink(file->size);
      file->size = 0;
      return file->Real()->pMethods ? file->Real()->pMethods->xClose(file->Real()) : SQLITE_OK;
    },
    [](sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
      sqlite3_file* real = TTempFile::Of(f)->Real();
      return real->pMethods->xRead(real, buffer, amount, offset);
    },
    [](sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
      TTempFile* file = TTempFile::Of(f);
      const int64_t end = offset + amount;
      if (end > file->size) {
        if (!file->limits->Grow(end - file->size)) return SQLITE_FULL;
        file->size = end;
      }
      return file->Real()->pMethods->xWrite(file->Real(), buffer, amount, offset);
    },
    [](sqlite3_file* f, sqlite3_int64 size) {
      TTempFile* file = TTempFile::Of(f);
      if (size < file->size) {
        file->limits->Shrink(file->size - size);
        file->size = size;
      }
      return file->Real()->pMethods->xTruncate(file->Real(), size);
    },
    [](sqlite3_file* f, int flags) {
      sqlite3_file* real = TTempFile::Of(f)->Real();
      return real->pMethods->xSync(real, flags);
    },
    [](sqlite3_file* f, sqlite3_int64* size) {
      sqlite3_file* real = TTempFile::Of(f)->Real();
      return real->pMethods->xFileSize(real, size);
    },
    [](sqlite3_file* f, int lock) {
      sqlite3_file* real = TTempFile::Of(f)->Real();
      return real->pMethods->xLock(real, lock);
    },
    [](sqlite3_file* f, int lock) {
      sqlite3_file* real = TTempFile::Of(f)->Real();
      return real->pMethods->xUnlock(real, lock);
    },
    [](sqlite3_file* f, int* reserved) {
      sqlite3_file* real = TTempFile::Of(f)->Real();
      return real->pMethods->xCheckReservedLock(real, reserved);
    },
    [](sqlite3_file* f, int op, void* arg) {
      sqlite3_file* real = TTempFile::Of(f)->Real();
      return real->pMethods->xFileControl(real, op, arg);
    },
    [](sqlite3_file* f) {
      sqlite3_file* real = TTempFile::Of(f)->Real();
      return real->pMethods->xSectorSize(real);
    },
    [](sqlite3_file* f) {
      sqlite3_file* real = TTempFile::Of(f)->Real();
      return real->pMethods->xDeviceCharacteristics(real);
    },
    // Temporary files share no memory and are not memory-mapped.
    [](sqlite3_file*, int, int, int, void volatile**) { return SQLITE_IOERR_SHMMAP; },
    [](sqlite3_file*, int, int, int) { return SQLITE_IOERR_SHMLOCK; },
    [](sqlite3_file*) {},
    [](sqlite3_file*, int) { return SQLITE_OK; },
    [](sqlite3_file*, sqlite3_int64, int, void** pointer) {
      *pointer = nullptr;
      return SQLITE_OK;
    },
    [](sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; },
};

}  // namespace

TConnectionLimits::TValues TConnectionLimits::ForDatabaseSize(uint64_t databaseBytes) {
  return {InstructionFloor + InstructionsPerByte * databaseBytes,
          TempFloor + TempPerByte * databaseBytes};
}

TConnectionLimits::TConnectionLimits(TValues values)
    : FName("kvr-limits-" + std::to_string(NextVfsNumber++)),
      FReal(sqlite3_vfs_find(nullptr)),
      FInstructionBudget(values.instructionBudget),
      FTempLimit(values.tempLimit) {
  if (!FReal) throw EDatabaseError("SQLite has no file system interface");
  // Every method but xOpen goes to the real VFS; SQLite passes our struct, so each is wrapped
  // to hand the real one on (a VFS may keep its own data there).
  FVfs.iVersion = 2;
  FVfs.szOsFile = static_cast<int>(sizeof(TTempFile)) + FReal->szOsFile;
  FVfs.mxPathname = FReal->mxPathname;
  FVfs.zName = FName.c_str();
  FVfs.pAppData = this;
  FVfs.xOpen = &TConnectionLimits::Open;
  FVfs.xDelete = [](sqlite3_vfs* v, const char* name, int sync) {
    sqlite3_vfs* real = static_cast<TConnectionLimits*>(v->pAppData)->FReal;
    return real->xDelete(real, name, sync);
  };
  FVfs.xAccess = [](sqlite3_vfs* v, const char* name, int flags, int* result) {
    sqlite3_vfs* real = static_cast<TConnectionLimits*>(v->pAppData)->FReal;
    return real->xAccess(real, name, flags, result);
  };
  FVfs.xFullPathname = [](sqlite3_vfs* v, const char* name, int size, char* out) {
    sqlite3_vfs* real = static_cast<TConnectionLimits*>(v->pAppData)->FReal;
    return real->xFullPathname(real, name, size, out);
  };
  FVfs.xRandomness = [](sqlite3_vfs* v, int size, char* out) {
    sqlite3_vfs* real = static_cast<TConnectionLimits*>(v->pAppData)->FReal;
    return real->xRandomness(real, size, out);
  };
  FVfs.xSleep = [](sqlite3_vfs* v, int microseconds) {
    sqlite3_vfs* real = static_cast<TConnectionLimits*>(v->pAppData)->FReal;
    return real->xSleep(real, microseconds);
  };
  FVfs.xCurrentTime = [](sqlite3_vfs* v, double* now) {
    sqlite3_vfs* real = static_cast<TConnectionLimits*>(v->pAppData)->FReal;
    return real->xCurrentTime(real, now);
  };
  FVfs.xGetLastError = [](sqlite3_vfs* v, int size, char* out) {
    sqlite3_vfs* real = static_cast<TConnectionLimits*>(v->pAppData)->FReal;
    return real->xGetLastError(real, size, out);
  };
  FVfs.xCurrentTimeInt64 = [](sqlite3_vfs* v, sqlite3_int64* now) {
    sqlite3_vfs* real = static_cast<TConnectionLimits*>(v->pAppData)->FReal;
    return real->xCurrentTimeInt64(real, now);
  };
  // No extension is ever loaded through this VFS.
  FVfs.xDlOpen = [](sqlite3_vfs*, const char*) -> void* { return nullptr; };
  FVfs.xDlError = [](sqlite3_vfs*, int size, char* out) {
    if (size > 0) out[0] = '\0';
  };
  FVfs.xDlSym = [](sqlite3_vfs*, void*, const char*) -> void (*)(void) { return nullptr; };
  FVfs.xDlClose = [](sqlite3_vfs*, void*) {};
  if (sqlite3_vfs_register(&FVfs, 0) != SQLITE_OK)
    throw EDatabaseError("cannot register the file system interface " + FName);
}

TConnectionLimits::TConnectionLimits(const std::string& path)
    : TConnectionLimits(ForDatabaseSize(FileSize(path))) {
  FDatabasePath = path;
}

bool TConnectionLimits::Rescale() noexcept {
  if (FDatabasePath.empty()) return false;
  // Only the room for temporary files grows: a statement that grows the file must not earn
  // itself more instructions.
  const uint64_t tempLimit = ForDatabaseSize(FileSize(FDatabasePath)).tempLimit;
  if (tempLimit <= FTempLimit) return false;
  FTempLimit = tempLimit;
  return true;
}

TConnectionLimits::~TConnectionLimits() noexcept { sqlite3_vfs_unregister(&FVfs); }

void TConnectionLimits::Attach(sqlite3* db) noexcept {
  sqlite3_progress_handler(db, ProgressPeriod, &TConnectionLimits::Progress, this);
}

int TConnectionLimits::Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags,
                            int* outFlags) noexcept {
  auto* self = static_cast<TConnectionLimits*>(vfs->pAppData);
  if (!(flags & TempFlags)) return self->FReal->xOpen(self->FReal, name, file, flags, outFlags);
  TTempFile* temp = TTempFile::Of(file);
  temp->base.pMethods = nullptr;
  temp->limits = self;
  temp->size = 0;
  const int rc = self->FReal->xOpen(self->FReal, name, temp->Real(), flags, outFlags);
  if (rc == SQLITE_OK) temp->base.pMethods = &TempFileMethods;
  return rc;
}

void TConnectionLimits::Sync() noexcept {
  if (FStepSerial == StepSerial) return;
  FStepSerial = StepSerial;
  FTicks = 0;
  FBudgetExceeded = false;
  FTempExceeded = false;
}

bool TConnectionLimits::Grow(int64_t bytes) noexcept {
  Sync();
  const auto fits = [&] { return static_cast<uint64_t>(FTempBytes + bytes) <= FTempLimit; };
  if (!fits() && (!Rescale() || !fits())) {
    FTempExceeded = true;
    return false;
  }
  FTempBytes += bytes;
  return true;
}

int TConnectionLimits::Progress(void* data) noexcept {
  auto* self = static_cast<TConnectionLimits*>(data);
  if (self->FStop.stop_requested()) return 1;  // interrupts the statement
  self->Sync();
  const auto fits = [&] { return self->FTicks * ProgressPeriod <= self->FInstructionBudget; };
  ++self->FTicks;
  if (fits()) return 0;
  self->FBudgetExceeded = true;
  return 1;  // interrupts the statement
}

void TConnectionLimits::BeginStep() noexcept { ++StepSerial; }

std::string TConnectionLimits::StopReason() const {
  if (FStepSerial != StepSerial) return {};  // the flags belong to an earlier step
  if (FBudgetExceeded)
    return "the statement was stopped after " + std::to_string(FInstructionBudget) +
           " instructions, far more than any real case needs";
  if (FTempExceeded)
    return "the statement needs more than " + std::to_string(FTempLimit >> 20) +
           " MiB of temporary storage, far more than any real case needs";
  return {};
}

TConnectionLimits* TConnectionLimits::Of(sqlite3* db) noexcept {
  sqlite3_vfs* vfs = nullptr;
  if (!db || sqlite3_file_control(db, "main", SQLITE_FCNTL_VFS_POINTER, &vfs) != SQLITE_OK ||
      !vfs || vfs->xOpen != &TConnectionLimits::Open)
    return nullptr;
  return static_cast<TConnectionLimits*>(vfs->pAppData);
}

}  // namespace kvr
