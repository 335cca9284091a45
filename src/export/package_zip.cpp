// The in-process package: a zip archive written while the package is built, from the case
// file itself.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "archive/deflate.h"
#include "archive/deflate_pool.h"
#include "archive/parallel_deflate.h"
#include "archive/source_zip.h"
#include "archive/spool.h"
#include "archive/zip_error.h"
#include "archive/zip_verify.h"
#include "archive/zip_writer.h"
#include "common/errors.h"
#include "common/file_descriptor.h"
#include "common/progress.h"
#include "export/output_file.h"
#include "export/package_target.h"
#include "platform/files.h"
#include "platform/utf8_path.h"

namespace kvr {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view DatabaseName = "database.sqlite";
constexpr const char* Folders[] = {"data/", "media/", "postings/", "profilepic/"};

// Appends what it is given to a deflate stream.
class TStreamSink final : public TByteSink {
 public:
  explicit TStreamSink(std::function<void(std::string_view)> append) : FAppend(std::move(append)) {}
  void Write(std::string_view bytes) override { FAppend(bytes); }

 private:
  std::function<void(std::string_view)> FAppend;
};

// Size and CRC-32 of a file, read whole.
std::pair<uint64_t, uint32_t> SizeAndCrcOf(const fs::path& path, const std::stop_token& stop) {
  const TFd descriptor(platform::OpenFile(Utf8Of(path), platform::OpenRead));
  if (descriptor.get() < 0)
    throw EZipError("cannot read \"" + Utf8Of(path) + "\": " + std::strerror(errno));
  const int fd = descriptor.get();
  std::string buffer(size_t{1} << 20, '\0');
  uint64_t size = 0;
  uint32_t crc = 0;
  for (;;) {
    ThrowIfStopped(stop);
    const ptrdiff_t got = platform::Read(fd, buffer.data(), buffer.size());
    if (got < 0) throw EZipError("cannot read \"" + Utf8Of(path) + "\": " + std::strerror(errno));
    if (got == 0) return {size, crc};
    crc = Crc32(std::string_view(buffer.data(), static_cast<size_t>(got)), crc);
    size += static_cast<uint64_t>(got);
  }
}

uint64_t FileSize(const fs::path& path) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(path, ec);
  return ec ? 0 : static_cast<uint64_t>(size);
}

}  // namespace

// Everything the in-process package needs while it is written. Members are declared so that
// every stream goes before the writer, and the writer before the pool its streams use.
class TZipPackageWriter {
 public:
  TZipPackageWriter(const TFolderIndex& caseFiles, const std::string& caseFile, fs::path archive,
                    fs::path spools, const TPackageOptions& packageOptions,
                    std::function<void(uint64_t)> progress)
      : files(caseFiles),
        zipPath(std::move(archive)),
        spoolFolder(std::move(spools)),
        options(packageOptions),
        onProgress(std::move(progress)),
        source(caseFile),
        database(caseFiles.Find(DatabaseName)) {}

  // Opens a new archive at `path` holding the package's folders.
  void OpenArchive(const fs::path& path) {
    zip = std::make_unique<TZipWriter>(path, TZipWriterOptions{onProgress, false});
    for (const char* folder : Folders) zip->AddFolder(folder);
  }

  // Whether the working copy of the database differs from the case's entry (the upgrade
  // changed it): then it is compressed anew instead of copied.
  bool DatabaseChanged() {
    if (database == TFolderIndex::npos) return false;
    if (!databaseChanged) {
      const TSourceEntry entry = source.Entry(files.Tag(database));
      const fs::path copy = files.PathOf(database);
      // The unpacked copy held the entry's bytes; its header tells whether they changed.
      std::optional<bool> same;
      if (!options.unpackedDatabase.empty() &&
          copy.lexically_normal() == options.unpackedDatabase.lexically_normal())
        same = SameDatabaseBytes(options.unpackedDatabaseStamp, ReadDatabaseStamp(copy));
      if (same)
        databaseChanged = !*same;
      else
        databaseChanged = FileSize(copy) != entry.size ||
                          SizeAndCrcOf(copy, options.stop) != std::pair{entry.size, entry.crc32};
    }
    return *databaseChanged;
  }

  // Every file of the case into media/, but a changed database; returns the case's SHA-256.
  std::string CopyMedia() {
    std::vector<TEntryCopy> copies;
    copies.reserve(files.Size());
    const bool skipDatabase = DatabaseChanged();
    for (size_t i = 0; i < files.Size(); ++i) {
      if (skipDatabase && i == database) continue;
      copies.push_back({files.Tag(i), "media/" + std::string(files.Name(i))});
    }
    return CopyEntriesInFileOrder(source, std::move(copies), *zip, pool, deflate, options.stop);
  }

  std::string MediaName(size_t entry) const { return "media/" + std::string(files.Name(entry)); }

  // The copies into profilepic/ and postings/, in the order their data lie in the case.
  void CopyLater() {
    std::stable_sort(laterCopies.begin(), laterCopies.end(),
                     [](const TEntryCopy& a, const TEntryCopy& b) { return a.index < b.index; });
    CopyZipEntries(source, laterCopies, *zip, pool, deflate, options.stop);
  }

  void CloseStreams() noexcept {
    data.reset();
    dataEntry.reset();
    connections.reset();
    connectionWriter.reset();
    databaseDeflate.reset();
  }

  const TFolderIndex& files;
  const fs::path zipPath;
  const fs::path spoolFolder;
  const TPackageOptions& options;
  std::function<void(uint64_t)> onProgress;
  TDeflateOptions deflate;
  TSourceZip source;
  size_t database = TFolderIndex::npos;
  std::optional<bool> databaseChanged;
  std::vector<TEntryCopy> laterCopies;

  TDeflatePool pool{options.deflateThreads};
  std::unique_ptr<TZipWriter> zip;
  std::unique_ptr<TBackgroundDeflate> databaseDeflate;
  std::unique_ptr<TZipDeflatedEntry> dataEntry;
  std::unique_ptr<TOutputFile> data;
  std::unique_ptr<TDeflateSegmentWriter> connectionWriter;
  std::unique_ptr<TOutputFile> connections;
  std::optional<TDeflatedSpool> connectionSpool;
};

TZipPackage::TZipPackage(const TFolderIndex& caseFiles, const std::string& caseFile,
                         fs::path zipPath, fs::path spoolFolder, const TPackageOptions& options,
                         std::function<void(uint64_t)> onProgress)
    : FWriter(std::make_unique<TZipPackageWriter>(caseFiles, caseFile, std::move(zipPath),
                                                  std::move(spoolFolder), options,
                                                  std::move(onProgress))) {}

TZipPackage::~TZipPackage() { FWriter->CloseStreams(); }

void TZipPackage::CopyCase(const TPlaced& placed, const TCopyFailed&) {
  TZipPackageWriter& w = *FWriter;
  w.OpenArchive(w.zipPath);
  // The upgraded database deflates on the pool while the case's files are copied.
  if (w.DatabaseChanged())
    w.databaseDeflate = std::make_unique<TBackgroundDeflate>(
        w.files.PathOf(w.database), w.pool, w.spoolFolder, w.deflate, w.options.stop);
  FSourceSha256 = w.CopyMedia();
  for (size_t i = 0; i < w.files.Size(); ++i) placed(i);
}

// The archive is written front to back: copies named during the profile loop wait for the end.
bool TZipPackage::CopyFile(std::string_view folder, size_t entry, const std::string& name,
                           std::string&) {
  FWriter->laterCopies.push_back({FWriter->files.Tag(entry), std::string(folder) + "/" + name});
  return true;
}

TOutputFile& TZipPackage::OpenData(std::string_view name) {
  TZipPackageWriter& w = *FWriter;
  const std::string entryName = "data/" + std::string(name);
  w.dataEntry = std::make_unique<TZipDeflatedEntry>(*w.zip, entryName, w.pool, w.deflate,
                                                    TZipEntryOptions{}, w.options.stop);
  w.data = std::make_unique<TOutputFile>(entryName, w.dataEntry->Stream());
  return *w.data;
}

void TZipPackage::CloseData() {
  TZipPackageWriter& w = *FWriter;
  w.data->Flush();
  w.dataEntry->Close();
  w.data.reset();
  w.dataEntry.reset();
}

TOutputFile& TZipPackage::OpenConnections() {
  TZipPackageWriter& w = *FWriter;
  w.connectionWriter =
      std::make_unique<TDeflateSegmentWriter>(w.pool, w.spoolFolder, w.deflate, w.options.stop);
  w.connections =
      std::make_unique<TOutputFile>("the connection list", w.connectionWriter->Stream());
  return *w.connections;
}

void TZipPackage::CloseConnections() {
  TZipPackageWriter& w = *FWriter;
  w.connections->Flush();
  w.connectionSpool = w.connectionWriter->Finish();
  w.connections.reset();
  w.connectionWriter.reset();
}

void TZipPackage::AppendConnections(TOutputFile& exportJs) {
  TZipPackageWriter& w = *FWriter;
  exportJs.Flush();
  w.dataEntry->Splice(std::move(*w.connectionSpool));
  w.connectionSpool.reset();
}

uint64_t TZipPackage::BytesWritten() const {
  return FWriter->zip ? FWriter->zip->BytesWritten() : 0;
}

void TZipPackage::CompleteEntries() {
  TZipPackageWriter& w = *FWriter;
  if (w.databaseDeflate) {
    const TDeflatedSpool spool = w.databaseDeflate->Wait();
    w.databaseDeflate.reset();
    AddDeflatedSpool(*w.zip, w.MediaName(w.database), spool, {}, w.options.stop);
  }
  w.CopyLater();
}

void TZipPackage::Finish() { FWriter->zip->Finish(); }

void TZipPackage::Verify(const std::string& destination) {
  TZipPackageWriter& w = *FWriter;
  if (w.options.onArchiveWritten) w.options.onArchiveWritten(w.zipPath);
  try {
    VerifyWrittenZip(w.zipPath, w.zip->Entries(), {false, w.options.stop});
  } catch (const EZipError& error) {
    throw EZipError(
        "the package for \"" + destination +
        "\" does not read back as it was written, so it was not put in place: " + error.what());
  }
}

const std::string& TZipPackage::PackageSha256() const { return FWriter->zip->Sha256Hex(); }

void TZipPackage::WriteIncomplete(const fs::path& path) {
  TZipPackageWriter& w = *FWriter;
  w.CloseStreams();
  w.zip.reset();
  w.OpenArchive(path);
  w.CopyMedia();
  if (w.DatabaseChanged()) {
    TZipDeflatedEntry entry(*w.zip, w.MediaName(w.database), w.pool, w.deflate, {}, w.options.stop);
    TStreamSink sink([&](std::string_view bytes) { entry.Append(bytes); });
    TOutputFile copy(w.MediaName(w.database), sink);
    copy.WriteFileContents(w.files.PathOf(w.database));
    copy.Flush();
    entry.Close();
  }
  w.CopyLater();
  w.zip->Finish();
  VerifyWrittenZip(path, w.zip->Entries(), {false, w.options.stop});
}

}  // namespace kvr
