/*
 * Wraps a libzip archive opened read-only, describes its entries, and streams their raw or
 * decompressed bytes in 1 MiB pieces into a byte sink. Entry reads the central directory record
 * and rejects an incomplete one. Read reuses one member buffer, so a TSourceZip serves one reader
 * at a time. CopyZipEntry branches by kind: folders become folder entries; stored and deflated
 * data pass through unchanged while a shared TEntryChecks sees every byte; other methods are
 * decompressed by libzip and deflated anew, with the result compared to the recorded CRC-32 and
 * size. CopyZipEntries does this per entry and calls Finish on the checks after the last one.
 */
#include "archive/source_zip.h"

#include <zip.h>

#include "archive/deflate.h"
#include "archive/deflate_pool.h"
#include "archive/entry_checks.h"
#include "archive/parallel_deflate.h"
#include "archive/zip_error.h"
#include "archive/zip_format.h"
#include "archive/zip_handle.h"
#include "archive/zip_writer.h"
#include "common/progress.h"
#include "platform/utf8_path.h"

namespace kvr {

namespace {

// This is the size of each read from an entry. Read resizes FBuffer to exactly this size, so after
// the first call the buffer is not reallocated.
constexpr size_t ReadPiece = size_t{1} << 20;

// Falls back to a fixed text when there is no archive handle to ask libzip about.
std::string LibzipError(zip_t* archive) {
  return archive ? zip_strerror(archive) : "unknown error";
}

}  // namespace

// zip_discard closes the archive without writing anything back, which fits an archive opened with
// ZIP_RDONLY.
void TSourceZip::TClose::operator()(zip* archive) const { zip_discard(archive); }

TSourceZip::TSourceZip(const std::filesystem::path& path) : FPath(path) {
  int errorCode = 0;
  // libzip takes a narrow path, so the path is passed as UTF-8. On failure only errorCode says
  // why, because there is no archive to query.
  zip_t* archive = zip_open(Utf8Of(path).c_str(), ZIP_RDONLY, &errorCode);
  if (!archive)
    throw EZipError("cannot read zip archive \"" + Utf8Of(path) + "\": " + ZipErrorText(errorCode));
  FArchive.reset(archive);
}

TSourceZip::~TSourceZip() = default;

uint64_t TSourceZip::Count() const {
  return static_cast<uint64_t>(zip_get_num_entries(FArchive.get(), 0));
}

TSourceEntry TSourceZip::Entry(uint64_t index) const {
  zip_stat_t stat;
  zip_stat_init(&stat);
  // Flags 0 read the entry as the archive holds it now. A failing stat, such as for an index at or
  // past Count, raises EZipError naming the index.
  if (zip_stat_index(FArchive.get(), index, 0, &stat) != 0)
    throw EZipError("cannot read entry " + std::to_string(index) + " of \"" + Utf8Of(FPath) +
                    "\": " + LibzipError(FArchive.get()));
  // Encrypted entries may lack a CRC-32 (AES); they are never copied, so it is not needed.
  const zip_uint64_t needed = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE |
                              ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
  // The encryption method is in the needed set, so by the time the entry is built this flag rests
  // on a valid field.
  const bool isEncrypted =
      (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE;
  // A CRC is demanded only for unencrypted entries. For example, an AES entry whose valid mask
  // equals needed passes, while a plain entry without ZIP_STAT_CRC is refused.
  if ((stat.valid & needed) != needed || (!isEncrypted && !(stat.valid & ZIP_STAT_CRC)))
    throw EZipError("cannot read entry " + std::to_string(index) + " of \"" + Utf8Of(FPath) +
                    "\": its directory record is incomplete");
  TSourceEntry entry;
  entry.index = index;
  entry.name = stat.name;
  entry.method = static_cast<uint16_t>(stat.comp_method);
  // Left at zero when libzip gives no CRC, which after the check above happens only for encrypted
  // entries.
  entry.crc32 = (stat.valid & ZIP_STAT_CRC) ? stat.crc : 0;
  entry.size = stat.size;
  entry.compressedSize = stat.comp_size;
  // Without a valid modification time this is 0, and the copy passes that on as the entry's mtime.
  entry.mtime = (stat.valid & ZIP_STAT_MTIME) ? stat.mtime : 0;
  entry.isEncrypted = isEncrypted;
  // Folders are recognised only by the trailing slash of their name; an empty name is not a
  // folder.
  entry.isFolder = !entry.name.empty() && entry.name.back() == '/';
  return entry;
}

std::optional<uint64_t> TSourceZip::Find(std::string_view name) const {
  // Flags 0 make the lookup exact and case-sensitive. The std::string supplies the terminating NUL
  // that a string_view need not have.
  const zip_int64_t index = zip_name_locate(FArchive.get(), std::string(name).c_str(), 0);
  if (index < 0) return std::nullopt;
  return static_cast<uint64_t>(index);
}

void TSourceZip::Read(uint64_t index, bool compressed, TByteSink& sink,
                      const std::stop_token& stop) const {
  // ZIP_FL_COMPRESSED makes libzip hand over the stored bytes without decompressing or checking
  // them. TZipFilePtr closes the file however the loop ends.
  const TZipFilePtr owner(
      zip_fopen_index(FArchive.get(), index, compressed ? ZIP_FL_COMPRESSED : 0));
  zip_file_t* file = owner.get();
  if (!file)
    throw EZipError("cannot read entry \"" + Entry(index).name + "\" of \"" + Utf8Of(FPath) +
                    "\": " + LibzipError(FArchive.get()));
  // The buffer is resized only when its length differs, so repeated reads keep the allocation.
  if (FBuffer.size() != ReadPiece) FBuffer.resize(ReadPiece);
  for (;;) {
    // Checked before each piece, so a stop request takes effect within one 1 MiB read.
    ThrowIfStopped(stop);
    const zip_int64_t got = zip_fread(file, FBuffer.data(), FBuffer.size());
    // A negative count is a read or decompression failure. The entry is looked up again only to
    // word the error.
    if (got < 0)
      throw EZipEntryDamaged(Utf8Of(FPath), Entry(index).name,
                             std::string("is damaged: ") + zip_file_strerror(file));
    // Zero means the entry's data are exhausted.
    if (got == 0) return;
    // The sink gets a view into FBuffer, which the next read overwrites, so the sink must copy
    // whatever it keeps.
    sink.Write(std::string_view(FBuffer.data(), static_cast<size_t>(got)));
  }
}

bool IsReusableMethod(uint16_t method) {
  return method == zipformat::MethodStored || method == zipformat::MethodDeflate;
}

void CopyZipEntry(const TSourceZip& source, uint64_t index, TZipWriter& zip, std::string_view name,
                  TDeflatePool& pool, const TDeflateOptions& options, TEntryChecks& checks,
                  const std::stop_token& stop) {
  // The directory record is read once here, and it drives every branch below.
  const TSourceEntry entry = source.Entry(index);
  const auto refuse = [&](const std::string& cause) {
    throw EZipError("cannot copy \"" + entry.name + "\" from \"" + Utf8Of(source.path()) +
                    "\": " + cause);
  };
  // The encryption check comes before the folder case, so an encrypted folder entry is refused
  // too.
  if (entry.isEncrypted) refuse("the entry is encrypted");
  TZipEntryOptions entryOptions;
  entryOptions.mtime = entry.mtime;
  // Folder entries carry no data, so nothing is read from the source.
  if (entry.isFolder) {
    zip.AddFolder(name, entryOptions);
    return;
  }
  if (IsReusableMethod(entry.method)) {
    // Hands each piece to the checks before forwarding it, so the checks see exactly the bytes
    // that go into the package. target is set inside the writer's callback, because the sink only
    // exists there.
    struct TChecked : TByteSink {
      TByteSink* target = nullptr;
      TEntryChecks& checks;
      explicit TChecked(TEntryChecks& c) : checks(c) {}
      void Write(std::string_view bytes) override {
        checks.Add(bytes);
        target->Write(bytes);
      }
    } checked(checks);
    // The recorded CRC-32 and sizes go into the package unchanged. The callback streams the raw
    // compressed bytes, and Begin and End bracket this one entry for the checks.
    zip.AddCompressed(
        {std::string(name), entry.method, entry.crc32, entry.size, entry.compressedSize},
        [&](TByteSink& sink) {
          checked.target = &sink;
          checks.Begin(entry);
          source.Read(index, true, checked, stop);
          checks.End();
        },
        entryOptions);
    return;
  }
  // Stored and deflated entries never reach this point. For any other method, libzip must be able
  // to decompress it; otherwise this is a refusal (EZipError), not damaged data.
  if (!zip_compression_method_supported(static_cast<zip_int32_t>(entry.method), 0))
    refuse("its compression method " + std::to_string(entry.method) + " cannot be read");
  // The decompressed bytes are deflated anew on the pool. Close ends the stream and reports the
  // CRC-32 and size of what went in, and these must match the directory record.
  TZipDeflatedEntry deflated(zip, name, pool, options, entryOptions, stop);
  source.Read(index, false, deflated, stop);
  const TDeflateResult result = deflated.Close();
  if (result.crc32 != entry.crc32 || result.size != entry.size)
    throw EZipEntryDamaged(Utf8Of(source.path()), entry.name, "is damaged: CRC error");
}

// Goes through CopyZipEntries, so this single copy gets its own checks, and Finish is called on
// them before it returns.
void CopyZipEntry(const TSourceZip& source, uint64_t index, TZipWriter& zip, std::string_view name,
                  TDeflatePool& pool, const TDeflateOptions& options, const std::stop_token& stop) {
  CopyZipEntries(source, {{index, std::string(name)}}, zip, pool, options, stop);
}

void CopyZipEntries(const TSourceZip& source, const std::vector<TEntryCopy>& copies,
                    TZipWriter& zip, TDeflatePool& pool, const TDeflateOptions& options,
                    const std::stop_token& stop) {
  // Every copy shares this one TEntryChecks, so a check handed over may still run while later
  // entries are copied. Finish is called only after the last copy.
  TEntryChecks checks(pool, Utf8Of(source.path()), stop);
  for (const TEntryCopy& copy : copies)
    CopyZipEntry(source, copy.index, zip, copy.name, pool, options, checks, stop);
  checks.Finish();
}

}  // namespace kvr
