#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "archive/deflate.h"

namespace kvr {

class TZipWriter;
struct TZipEntryOptions;

// Bytes written once and read back later in order: kept in memory up to a limit, beyond it in
// an unnamed temporary file (gone with the object, also after a crash).
class TSpool : public TByteSink {
 public:
  static constexpr size_t DefaultMemoryLimit = size_t{64} << 20;

  // `folder`: where the temporary file goes (empty: the system's temporary folder).
  explicit TSpool(std::filesystem::path folder = {}, size_t memoryLimit = DefaultMemoryLimit);
  ~TSpool() override;
  TSpool(const TSpool&) = delete;
  TSpool& operator=(const TSpool&) = delete;

  void Write(std::string_view bytes) override;
  uint64_t Size() const { return FSize; }
  // Writes everything spooled into `sink`, 1 MiB at a time; may be repeated.
  void CopyTo(TByteSink& sink, const std::stop_token& stop = {}) const;

 private:
  void SpillToFile();

  std::filesystem::path FFolder;
  size_t FMemoryLimit;
  std::string FMemory;
  int FFd = -1;
  uint64_t FSize = 0;
};

// A deflate stream or segment held in a spool. A final one is a whole entry's data; one that
// is not final ends on a byte boundary and can be spliced into another stream.
struct TDeflatedSpool {
  std::unique_ptr<TSpool> data;
  TDeflateResult result;
  bool isFinal = false;
};

// Appends a final deflated spool to `zip` as the deflated entry `name`.
void AddDeflatedSpool(TZipWriter& zip, std::string_view name, const TDeflatedSpool& spool,
                      const TZipEntryOptions& options, const std::stop_token& stop = {});

}  // namespace kvr
