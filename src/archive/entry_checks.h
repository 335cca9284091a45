#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

namespace kvr {

class TDeflatePool;
struct TSourceEntry;

// Checks the data of entries copied from an archive with their compressed bytes against the
// CRC-32 and size the archive declares, while they are copied. Stored data are summed on the
// calling thread; deflated data are inflated (ISA-L) on the pool's workers, entries side by
// side, the pieces of one entry in order. The copy goes on meanwhile, so a damaged entry may
// already be written when its check fails: the first failure comes back from a later call, at
// the latest from Finish, as EZipEntryDamaged naming the entry. Memory is bounded: a caller
// whose data wait for the workers beyond `maxQueued` bytes waits. Not thread-safe: one
// caller, one entry at a time.
class TEntryChecks {
 public:
  static constexpr size_t DefaultMaxQueued = size_t{8} << 20;

  // `archive` names the archive in errors; a stop requested raises ECancelled.
  TEntryChecks(TDeflatePool& pool, std::string archive, std::stop_token stop = {},
               size_t maxQueued = DefaultMaxQueued);
  // Waits for the checks in flight, which skip what they have not begun; never throws.
  ~TEntryChecks();
  TEntryChecks(const TEntryChecks&) = delete;
  TEntryChecks& operator=(const TEntryChecks&) = delete;

  // Begins checking `entry`, stored or deflated.
  void Begin(const TSourceEntry& entry);
  // The entry's compressed data, in order.
  void Add(std::string_view compressed);
  // The entry's data are complete; a stored entry's mismatch is raised here.
  void End();
  // Waits until every entry is checked; raises the first failure.
  void Finish();

 private:
  struct TShared;
  struct TCheck;
  // Hands the entry's next piece to the workers.
  void Queue(std::string piece, bool isLast);

  std::shared_ptr<TShared> FShared;
  TDeflatePool& FPool;
  std::shared_ptr<TCheck> FCheck;   // the deflated entry begun
  std::string FPending;             // its data not yet handed over
  std::unique_ptr<TCheck> FStored;  // the stored entry begun, summed here
};

}  // namespace kvr
