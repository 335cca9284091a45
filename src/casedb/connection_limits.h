#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <stop_token>
#include <string>

namespace kvr {

// Bounds on what one statement of a connection may cost, so that a hostile case database
// (generated columns, odd schemas) can neither keep a statement running forever nor fill the
// disk with temporary files. A connection opened with VfsName() and then Attach()ed obeys:
// - every sqlite3_step may run at most InstructionBudget() virtual-machine instructions;
// - its temporary files (sorts, temporary tables, statement journals) may hold at most
//   TempLimit() bytes together.
// Both are far above what the largest real case needs, and scale with the database's size.
// A statement over a limit fails; its error message then comes from StopReason().
// The object must outlive the connection.
class TConnectionLimits {
 public:
  struct TValues {
    uint64_t instructionBudget;  // per step
    uint64_t tempLimit;          // bytes in all temporary files at once
  };
  // The limits for a database file of this size.
  static TValues ForDatabaseSize(uint64_t databaseBytes);

  // Fixed limits.
  explicit TConnectionLimits(TValues values);
  // Limits for the database file at `path`; the room for temporary files grows with the file
  // (checked when it is used up, so a file that grows during the run, as under VACUUM, keeps
  // its room).
  explicit TConnectionLimits(const std::string& path);
  ~TConnectionLimits() noexcept;
  TConnectionLimits(const TConnectionLimits&) = delete;
  TConnectionLimits& operator=(const TConnectionLimits&) = delete;

  const char* VfsName() const { return FName.c_str(); }
  void Attach(sqlite3* db) noexcept;

  uint64_t InstructionBudget() const { return FInstructionBudget; }
  uint64_t TempLimit() const { return FTempLimit; }
  // Why the running or last step was stopped by a limit; empty when none was reached.
  std::string StopReason() const;
  // A stop requested here interrupts the running statement at its next progress check (every
  // few thousand instructions), so that a long statement ends promptly.
  void SetStop(std::stop_token stop) { FStop = std::move(stop); }
  bool isStopRequested() const { return FStop.stop_requested(); }

  // The limits of a connection opened with them, else nullptr.
  static TConnectionLimits* Of(sqlite3* db) noexcept;
  // Starts the instruction count of a new step; called before every sqlite3_step.
  static void BeginStep() noexcept;

  // For the temporary files' methods: the bytes they add or give back.
  struct TTempFile;
  bool Grow(int64_t bytes) noexcept;  // false when the temporary files would pass the limit
  void Shrink(int64_t bytes) noexcept { FTempBytes -= bytes; }

 private:
  static int Progress(void* self) noexcept;
  static int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags,
                  int* outFlags) noexcept;
  void Sync() noexcept;     // clears the counts when a new step began
  bool Rescale() noexcept;  // true when the file has grown and the temporary room with it

  std::string FName;
  std::string FDatabasePath;  // empty for fixed limits
  sqlite3_vfs* FReal = nullptr;
  sqlite3_vfs FVfs{};
  uint64_t FInstructionBudget;
  uint64_t FTempLimit;
  int64_t FTempBytes = 0;
  uint64_t FStepSerial = 0;  // the step the count below belongs to
  uint64_t FTicks = 0;       // progress calls within that step
  bool FBudgetExceeded = false;
  bool FTempExceeded = false;
  std::stop_token FStop;
};

}  // namespace kvr
