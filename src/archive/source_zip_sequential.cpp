// The case file read once, front to back: hashed whole, its chosen entries copied on the way.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "archive/deflate.h"
#include "archive/entry_checks.h"
#include "archive/hashing_reader.h"
#include "archive/source_zip.h"
#include "archive/zip_directory.h"
#include "archive/zip_error.h"
#include "archive/zip_format.h"
#include "archive/zip_writer.h"
#include "common/file_descriptor.h"
#include "common/progress.h"
#include "platform/files.h"
#include "platform/utf8_path.h"

namespace kvr {

namespace {

using namespace zipformat;

// Pairs a chosen entry with two views of it: the directory record parsed here, which supplies the
// local header offset, and libzip's entry.
struct TPlannedCopy {
  TEntryCopy copy;
  TDirectoryRecord record;
  TSourceEntry entry;
};

// The directory as read here must say what libzip says, or the copy is not trusted.
void CrossCheck(const TSourceZip& source, const TDirectoryRecord& record,
                const TSourceEntry& entry) {
  // Compares the name, the method, both sizes and, for unencrypted entries only, the CRC-32, since
  // libzip may give no CRC for an encrypted entry.
  if (record.name != entry.name || record.method != entry.method ||
      record.compressedSize != entry.compressedSize || record.size != entry.size ||
      (!entry.isEncrypted && record.crc32 != entry.crc32))
    throw EZipError("cannot copy \"" + entry.name + "\" from \"" + Utf8Of(source.path()) +
                    "\": its directory record reads differently by libzip");
}

}  // namespace

std::string CopyEntriesInFileOrder(const TSourceZip& source, std::vector<TEntryCopy> copies,
                                   TZipWriter& zip, TDeflatePool& pool,
                                   const TDeflateOptions& options, const std::stop_token& stop) {
  const std::string name = Utf8Of(source.path());
  // The file is opened a second time, beside libzip's handle, so that its bytes can be read in
  // order and hashed.
  const TFd file(platform::OpenFile(Utf8Of(source.path()), platform::OpenRead));
  if (file.get() < 0) throw EZipError("cannot read \"" + name + "\": " + std::strerror(errno));
  const int fd = file.get();
  // The directory is parsed independently of libzip. If the entry counts differ, the copy stops
  // before anything is written.
  const TCentralDirectory directory = ReadCentralDirectory(fd, source.path());
  const std::vector<TDirectoryRecord>& records = directory.records;
  if (records.size() != source.Count())
    throw EZipError("cannot read the directory of \"" + name + "\": libzip counts " +
                    std::to_string(source.Count()) + " entries, the directory " +
                    std::to_string(records.size()));

  std::vector<TPlannedCopy> plan;
  for (TEntryCopy& copy : copies) {
    // Indexes are checked against the parsed directory, whose size equals libzip's count at this
    // point.
    if (copy.index >= records.size())
      throw EZipError("cannot copy entry " + std::to_string(copy.index) + " from \"" + name +
                      "\": there is no such entry");
    const TDirectoryRecord& record = records[copy.index];
    TSourceEntry entry = source.Entry(copy.index);
    CrossCheck(source, record, entry);
    // copy is moved from, which relies on copies being taken by value.
    plan.push_back({std::move(copy), record, std::move(entry)});
  }
  // stable_sort keeps the request order among entries that share an offset, such as one entry
  // chosen twice. For example, requests at offsets 900, 0, 900 become 0, 900, 900.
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
    // Reading on to the header also hashes the bytes skipped over.
    reader.SkipTo(record.localHeaderOffset);
    TLocalHeader local;
    // directory.offset bounds the local header, which must lie before the central directory. A
    // non-empty result names what is wrong.
    std::string problem = ReadLocalHeader(reader, directory.offset, local);
    // The local name must match too, so the bytes passed belong to this entry.
    if (problem.empty() && local.name != entry.name)
      problem = "its local header names \"" + local.name + "\"";
    if (!problem.empty())
      throw EZipError("cannot copy \"" + entry.name + "\" from \"" + name + "\": " + problem);

    TZipEntryOptions entryOptions;
    entryOptions.mtime = entry.mtime;
    // Passes exactly compressedSize bytes after the local header to both the checks and the
    // package. The reader then sits after this entry's data for the next offset comparison.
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
  // The checks finish before the hash, so damaged data raise an error before any hash is returned.
  checks.Finish();
  // Reads the rest of the file, so the hash covers all of it, central directory included.
  return reader.FinishHex();
}

}  // namespace kvr
