// The case file read once, front to back: hashed whole, its chosen entries copied on the way.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "archive/deflate.h"
#include "archive/entry_checks.h"
#include "archive/hashed_output.h"
#include "archive/source_zip.h"
#include "archive/zip_directory.h"
#include "archive/zip_error.h"
#include "archive/zip_format.h"
#include "archive/zip_writer.h"
#include "common/file_descriptor.h"
#include "common/progress.h"

namespace kvr {

namespace {

using namespace zipformat;

// Reads a file strictly in order through SHA-256.
class THashingReader {
 public:
  THashingReader(int fd, std::string name, const std::stop_token& stop)
      : FFd(fd), FName(std::move(name)), FStop(stop), FBuffer(size_t{1} << 20, '\0') {}

  uint64_t position() const { return FPosition; }

  // Passes the next `size` bytes (hashed) to `take` in pieces.
  template <typename F>
  void Pass(uint64_t size, F&& take) {
    while (size > 0) {
      if (FBegin == FEnd) Refill();
      const size_t piece = static_cast<size_t>(std::min<uint64_t>(size, FEnd - FBegin));
      take(std::string_view(FBuffer.data() + FBegin, piece));
      FBegin += piece;
      FPosition += piece;
      size -= piece;
    }
  }
  void SkipTo(uint64_t offset) {
    Pass(offset - FPosition, [](std::string_view) {});
  }
  std::string Read(size_t size) {
    std::string bytes;
    Pass(size, [&](std::string_view piece) { bytes.append(piece); });
    return bytes;
  }
  // Hashes the rest of the file and returns the digest.
  std::string FinishHex() {
    for (;;) {
      if (FBegin == FEnd && !Refill(false)) break;
      FPosition += FEnd - FBegin;
      FBegin = FEnd;
    }
    return FHash.FinishHex();
  }

 private:
  bool Refill(bool required = true) {
    ThrowIfStopped(FStop);
    for (;;) {
      const ssize_t got = read(FFd, FBuffer.data(), FBuffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw EZipError("cannot read \"" + FName + "\": " + std::strerror(errno));
      if (got == 0) {
        if (required) throw EZipError("cannot read \"" + FName + "\": it ends early");
        return false;
      }
      FHash.Update(std::string_view(FBuffer.data(), static_cast<size_t>(got)));
      FBegin = 0;
      FEnd = static_cast<size_t>(got);
      return true;
    }
  }

  int FFd;
  std::string FName;
  std::stop_token FStop;
  std::string FBuffer;
  size_t FBegin = 0, FEnd = 0;
  uint64_t FPosition = 0;
  TSha256 FHash;
};

struct TPlannedCopy {
  TEntryCopy copy;
  TDirectoryRecord record;
  TSourceEntry entry;
};

// The directory as read here must say what libzip says, or the copy is not trusted.
void CrossCheck(const TSourceZip& source, const TDirectoryRecord& record,
                const TSourceEntry& entry) {
  if (record.name != entry.name || record.method != entry.method ||
      record.compressedSize != entry.compressedSize || record.size != entry.size ||
      (!entry.isEncrypted && record.crc32 != entry.crc32))
    throw EZipError("cannot copy \"" + entry.name + "\" from \"" + source.path().string() +
                    "\": its directory record reads differently by libzip");
}

}  // namespace

std::string CopyEntriesInFileOrder(const TSourceZip& source, std::vector<TEntryCopy> copies,
                                   TZipWriter& zip, TDeflatePool& pool,
                                   const TDeflateOptions& options, const std::stop_token& stop) {
  const std::string name = source.path().string();
  const TFd file(open(source.path().c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) throw EZipError("cannot read \"" + name + "\": " + std::strerror(errno));
  const int fd = file.get();
  const std::vector<TDirectoryRecord> records = ReadCentralDirectory(fd, source.path());
  if (records.size() != source.Count())
    throw EZipError("cannot read the directory of \"" + name + "\": libzip counts " +
                    std::to_string(source.Count()) + " entries, the directory " +
                    std::to_string(records.size()));

  std::vector<TPlannedCopy> plan;
  for (TEntryCopy& copy : copies) {
    if (copy.index >= records.size())
      throw EZipError("cannot copy entry " + std::to_string(copy.index) + " from \"" + name +
                      "\": there is no such entry");
    const TDirectoryRecord& record = records[copy.index];
    TSourceEntry entry = source.Entry(copy.index);
    CrossCheck(source, record, entry);
    plan.push_back({std::move(copy), record, std::move(entry)});
  }
  std::stable_sort(plan.begin(), plan.end(), [](const TPlannedCopy& a, const TPlannedCopy& b) {
    return a.record.localHeaderOffset < b.record.localHeaderOffset;
  });

  THashingReader reader(fd, name, stop);
  TEntryChecks checks(pool, name, stop);
  std::set<uint64_t> copied;
  for (const TPlannedCopy& planned : plan) {
    const TSourceEntry& entry = planned.entry;
    const TDirectoryRecord& record = planned.record;
    // Everything but plain stored or deflated data not passed yet is read at random.
    const bool isSequential =
        !entry.isFolder && !entry.isEncrypted && IsReusableMethod(entry.method) &&
        record.localHeaderOffset >= reader.position() && copied.insert(planned.copy.index).second;
    if (!isSequential) {
      CopyZipEntry(source, planned.copy.index, zip, planned.copy.name, pool, options, checks, stop);
      continue;
    }
    reader.SkipTo(record.localHeaderOffset);
    const std::string header = reader.Read(LocalHeaderSize);
    const auto field = [&](size_t at, int size) {
      return ReadLE(reinterpret_cast<const unsigned char*>(header.data()) + at, size);
    };
    if (field(0, 4) != LocalHeaderSignature)
      throw EZipError("cannot copy \"" + entry.name + "\" from \"" + name +
                      "\": its local header is missing");
    const std::string localName = reader.Read(static_cast<size_t>(field(26, 2)));
    if (localName != entry.name)
      throw EZipError("cannot copy \"" + entry.name + "\" from \"" + name +
                      "\": its local header names \"" + localName + "\"");
    reader.SkipTo(reader.position() + field(28, 2));

    TZipEntryOptions entryOptions;
    entryOptions.mtime = entry.mtime;
    zip.AddCompressed(
        {planned.copy.name, entry.method, entry.crc32, entry.size, entry.compressedSize},
        [&](TByteSink& sink) {
          checks.Begin(entry);
          reader.Pass(entry.compressedSize, [&](std::string_view piece) {
            checks.Add(piece);
            sink.Write(piece);
          });
          checks.End();
        },
        entryOptions);
  }
  checks.Finish();
  return reader.FinishHex();
}

}  // namespace kvr
