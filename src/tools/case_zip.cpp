/*
 * Writes zip archives through libzip, in the given order, from files on disk or from in-memory
 * bytes. With an entry time it gives each entry fixed DOS times and Unix regular-file attributes,
 * so equal inputs give equal archives. WriteCaseZip turns case entries into write entries and
 * hands them to WriteZipEntries. WriteZipEntries opens the archive, adds one source per entry,
 * sets the method and attributes, then closes it. Any libzip failure throws EKVRError while the
 * unique_ptr still owns the handle, so the half-made archive is discarded instead of written.
 */
#include "tools/case_zip.h"

#include <zip.h>

#include <memory>

#include "common/errors.h"
#include "platform/utf8_path.h"

namespace kvr {

namespace {

// Serves as the unique_ptr deleter, so leaving by an exception abandons the pending changes
// instead of writing them.
struct TZipDiscarder {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};

// Reads libzip's message from the archive's own error state, so it has to run before the handle is
// discarded; the throw then triggers that discard.
[[noreturn]] void FailZip(const std::filesystem::path& path, const std::string& what,
                          zip_t* archive) {
  throw EKVRError("cannot write zip \"" + Utf8Of(path) + "\": " + what + ": " +
                  zip_strerror(archive));
}

zip_source_t* EntrySource(zip_t* archive, const TZipWriteEntry& entry) {
  // Offset 0 and length 0 take the whole file; the file is opened when the archive is written, not
  // here.
  if (!entry.file.empty()) return zip_source_file(archive, Utf8Of(entry.file).c_str(), 0, 0);
  // libzip reads the bytes when the archive closes; the entries outlive that.
  return zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
}

// Returns libzip's result, which is negative on failure. Default touches nothing and leaves the
// choice to libzip.
int SetMethod(zip_t* archive, zip_uint64_t index, TZipWriteEntry::TMethod method) {
  switch (method) {
    case TZipWriteEntry::Default:
      return 0;
    case TZipWriteEntry::FastDeflate:
      // Fast deflate: the database of a large case is hundreds of megabytes.
      return zip_set_file_compression(archive, index, ZIP_CM_DEFLATE, 1);
    case TZipWriteEntry::Store:
      return zip_set_file_compression(archive, index, ZIP_CM_STORE, 0);
  }
  // Reached only by a value outside the three enumerators.
  return 0;
}

}  // namespace

void WriteZipEntries(const std::filesystem::path& zipPath,
                     const std::vector<TZipWriteEntry>& entries,
                     std::optional<TDateTime> entryTime) {
  zip_uint16_t dosTime = 0, dosDate = 0;
  if (entryTime) {
    const TDateParts when = DecodeDateTime(*entryTime);
    // DOS time stores seconds in two-second steps: 10:20:31 gives (10 << 11) | (20 << 5) | 15 =
    // 21135, which reads back as 10:20:30.
    dosTime = static_cast<zip_uint16_t>((when.hour << 11) | (when.minute << 5) | (when.second / 2));
    dosDate = static_cast<zip_uint16_t>(((when.year - 1980) << 9) | (when.month << 5) | when.day);
  }

  int error = 0;
  std::unique_ptr<zip_t, TZipDiscarder> archive(
      zip_open(Utf8Of(zipPath).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
  if (!archive) {
    zip_error_t reason;
    // With no archive to ask, the numeric code from zip_open is turned into text here.
    zip_error_init_with_code(&reason, error);
    const std::string message = zip_error_strerror(&reason);
    zip_error_fini(&reason);
    throw EKVRError("cannot create zip \"" + Utf8Of(zipPath) + "\": " + message);
  }
  zip_t* za = archive.get();
  for (const TZipWriteEntry& entry : entries) {
    zip_source_t* source = EntrySource(za, entry);
    if (!source) FailZip(zipPath, "cannot read " + Utf8Of(entry.file), za);
    const zip_int64_t index = zip_file_add(za, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // A failed zip_file_add leaves the source with the caller, so it is freed before throwing.
      zip_source_free(source);
      FailZip(zipPath, "cannot add " + entry.name, za);
    }
    const auto at = static_cast<zip_uint64_t>(index);
    if (SetMethod(za, at, entry.method) < 0)
      FailZip(zipPath, "cannot set the method of " + entry.name, za);
    if (entryTime &&
        (zip_file_set_dostime(za, at, dosTime, dosDate, 0) < 0 ||
         zip_file_set_external_attributes(za, at, 0, ZIP_OPSYS_UNIX, 0100644u << 16) < 0))
      FailZip(zipPath, "cannot set the attributes of " + entry.name, za);
  }
  // On success zip_close frees the archive. On failure the handle stays valid, so FailZip can read
  // its message and the unique_ptr discards it.
  if (zip_close(za) < 0) FailZip(zipPath, "cannot finish the archive", za);
  // Release, not reset: zip_close already freed the handle, and discarding it again would touch
  // freed memory.
  archive.release();  // closed
}

void WriteCaseZip(const std::filesystem::path& zipPath, const std::vector<TCaseZipEntry>& entries,
                  TDateTime entryTime) {
  std::vector<TZipWriteEntry> files;
  files.reserve(entries.size());
  for (const TCaseZipEntry& entry : entries) {
    TZipWriteEntry& file = files.emplace_back();
    file.name = entry.name;
    file.file = entry.file;
    // Case entries always come from files; compress picks level-1 deflate, and without it the
    // bytes are stored.
    file.method = entry.compress ? TZipWriteEntry::FastDeflate : TZipWriteEntry::Store;
  }
  WriteZipEntries(zipPath, files, entryTime);
}

}  // namespace kvr
