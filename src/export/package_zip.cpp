// The in-process package: a zip archive written while the package is built, from the case
// file itself.

#include <algorithm>
#include <optional>

#include "archive/build_folder.h"
#include "archive/deflate.h"
#include "archive/deflate_pool.h"
#include "archive/parallel_deflate.h"
#include "archive/source_zip.h"
#include "archive/spool.h"
#include "archive/zip_error.h"
#include "archive/zip_verify.h"
#include "archive/zip_writer.h"
#include "common/errors.h"
#include "export/output_file.h"
#include "export/package_target.h"
#include "platform/utf8_path.h"

namespace kvr {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view DatabaseName = "database.sqlite";
constexpr const char* Folders[] = {"data/", "media/", "postings/", "profilepic/"};

uint64_t FileSize(const fs::path& path) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(path, ec);
  return ec ? 0 : static_cast<uint64_t>(size);
}

// The archive is written strictly front to back: the case's files first, then the data files
// as they are built, then what waited for them (the changed database, the copies into
// profilepic/ and postings/ named during the build). Copies come out of the case archive with
// their compressed bytes; such a copy cannot fail on its own: a failure reading the case or
// writing the package leaves the archive unfinishable and fails the build.
class TZipPackage final : public TPackageTarget {
 public:
  TZipPackage(const TFolderIndex& caseFiles, const std::string& caseFile, fs::path spoolFolder,
              std::string destination, const TPackageOptions& options,
              std::function<void(uint64_t)> onProgress)
      : FFiles(caseFiles),
        FDestination(std::move(destination)),
        FOptions(options),
        FSpoolFolder(std::move(spoolFolder)),
        FOnProgress(std::move(onProgress)),
        FBuild(fs::absolute(Utf8Path(FDestination))),
        FSource(caseFile),
        FDatabase(caseFiles.Find(DatabaseName)),
        FPool(options.deflateThreads) {}

  void CopyCase(const TPlaced& placed, const TCopyFailed& failed) override;
  bool CopyFile(std::string_view folder, size_t entry, const std::string& name,
                const TCopyFailed& failed) override;
  TOutputFile& OpenData(std::string_view name) override;
  void CloseData() override;
  TOutputFile& OpenConnections() override;
  void CloseConnections() override;
  void AppendConnections(TOutputFile& exportJs) override;
  uint64_t BytesWritten() const override { return FZip ? FZip->BytesWritten() : 0; }
  void Complete(const TStep& step) override;
  void Deliver(const TStep& step, TPackageResult& result) override;
  void SaveIncomplete(const TStep& step, const std::string& path) override;

 private:
  fs::path PackagePath() const { return FBuild.path() / "package.zip"; }
  std::string MediaName(size_t entry) const { return "media/" + std::string(FFiles.Name(entry)); }
  // Opens a new archive at `path` holding the package's folders.
  void OpenArchive(const fs::path& path);
  bool DatabaseChanged();
  // Every file of the case into media/, but a changed database; returns the case's SHA-256.
  std::string CopyMedia();
  // The copies into profilepic/ and postings/, in the order their data lie in the case.
  void CopyLater();
  // Ends the streams of the data files, which write into the archive.
  void CloseStreams() noexcept;

  const TFolderIndex& FFiles;
  const std::string FDestination;
  const TPackageOptions& FOptions;
  const fs::path FSpoolFolder;
  std::function<void(uint64_t)> FOnProgress;
  TDeflateOptions FDeflate;
  TBuildFolder FBuild;  // where the archive is built, beside the destination
  TSourceZip FSource;
  size_t FDatabase = TFolderIndex::npos;
  std::optional<bool> FDatabaseChanged;
  std::vector<TEntryCopy> FLaterCopies;
  std::string FSourceSha256;

  // Declared so that they go in the right order: the streams before the archive they write
  // into, the archive before the pool they deflate on.
  TDeflatePool FPool;
  std::unique_ptr<TZipWriter> FZip;
  std::unique_ptr<TBackgroundDeflate> FDatabaseDeflate;
  std::unique_ptr<TZipDeflatedEntry> FDataEntry;
  std::unique_ptr<TOutputFile> FData;
  std::unique_ptr<TDeflateSegmentWriter> FConnectionWriter;
  std::unique_ptr<TOutputFile> FConnections;
  std::optional<TDeflatedSpool> FConnectionSpool;
};

void TZipPackage::OpenArchive(const fs::path& path) {
  FZip = std::make_unique<TZipWriter>(path, TZipWriterOptions{FOnProgress, false});
  for (const char* folder : Folders) FZip->AddFolder(folder);
}

// Whether the working copy of the database differs from the case's entry (the upgrade changed
// it): then it is compressed anew instead of copied.
bool TZipPackage::DatabaseChanged() {
  if (FDatabase == TFolderIndex::npos) return false;
  if (!FDatabaseChanged) {
    const TSourceEntry entry = FSource.Entry(FFiles.Tag(FDatabase));
    const fs::path copy = FFiles.PathOf(FDatabase);
    // The unpacked copy held the entry's bytes; its header tells whether they changed.
    std::optional<bool> same;
    if (!FOptions.unpackedDatabase.empty() &&
        copy.lexically_normal() == FOptions.unpackedDatabase.lexically_normal())
      same = SameDatabaseBytes(FOptions.unpackedDatabaseStamp, ReadDatabaseStamp(copy));
    if (same) {
      FDatabaseChanged = !*same;
    } else if (FileSize(copy) != entry.size) {
      FDatabaseChanged = true;
    } else {
      const TExpectedEntry read = ExpectedEntryOfFile(copy, {}, FOptions.stop);
      FDatabaseChanged = read.size != entry.size || read.crc32 != entry.crc32;
    }
  }
  return *FDatabaseChanged;
}

std::string TZipPackage::CopyMedia() {
  std::vector<TEntryCopy> copies;
  copies.reserve(FFiles.Size());
  const bool skipDatabase = DatabaseChanged();
  for (size_t i = 0; i < FFiles.Size(); ++i) {
    if (skipDatabase && i == FDatabase) continue;
    copies.push_back({FFiles.Tag(i), MediaName(i)});
  }
  return CopyEntriesInFileOrder(FSource, std::move(copies), *FZip, FPool, FDeflate, FOptions.stop);
}

void TZipPackage::CopyLater() {
  std::stable_sort(FLaterCopies.begin(), FLaterCopies.end(),
                   [](const TEntryCopy& a, const TEntryCopy& b) { return a.index < b.index; });
  CopyZipEntries(FSource, FLaterCopies, *FZip, FPool, FDeflate, FOptions.stop);
}

void TZipPackage::CloseStreams() noexcept {
  FData.reset();
  FDataEntry.reset();
  FConnections.reset();
  FConnectionWriter.reset();
  FDatabaseDeflate.reset();
}

void TZipPackage::CopyCase(const TPlaced& placed, const TCopyFailed&) {
  OpenArchive(PackagePath());
  // The upgraded database deflates on the pool while the case's files are copied.
  if (DatabaseChanged())
    FDatabaseDeflate = std::make_unique<TBackgroundDeflate>(FFiles.PathOf(FDatabase), FPool,
                                                            FSpoolFolder, FDeflate, FOptions.stop);
  FSourceSha256 = CopyMedia();
  for (size_t i = 0; i < FFiles.Size(); ++i) placed(i);
}

// The copy waits for the end of the archive (see Complete).
bool TZipPackage::CopyFile(std::string_view folder, size_t entry, const std::string& name,
                           const TCopyFailed&) {
  FLaterCopies.push_back({FFiles.Tag(entry), std::string(folder) + "/" + name});
  return true;
}

TOutputFile& TZipPackage::OpenData(std::string_view name) {
  const std::string entryName = "data/" + std::string(name);
  FDataEntry = std::make_unique<TZipDeflatedEntry>(*FZip, entryName, FPool, FDeflate,
                                                   TZipEntryOptions{}, FOptions.stop);
  FData = std::make_unique<TOutputFile>(entryName, *FDataEntry);
  return *FData;
}

void TZipPackage::CloseData() {
  FData->Flush();
  FDataEntry->Close();
  FData.reset();
  FDataEntry.reset();
}

TOutputFile& TZipPackage::OpenConnections() {
  FConnectionWriter =
      std::make_unique<TDeflateSegmentWriter>(FPool, FSpoolFolder, FDeflate, FOptions.stop);
  FConnections = std::make_unique<TOutputFile>("the connection list", *FConnectionWriter);
  return *FConnections;
}

void TZipPackage::CloseConnections() {
  FConnections->Flush();
  FConnectionSpool = FConnectionWriter->Finish();
  FConnections.reset();
  FConnectionWriter.reset();
}

void TZipPackage::AppendConnections(TOutputFile& exportJs) {
  exportJs.Flush();
  FDataEntry->Splice(std::move(*FConnectionSpool));
  FConnectionSpool.reset();
}

void TZipPackage::Complete(const TStep& step) {
  step("Finishing the package");
  if (FDatabaseDeflate) {
    const TDeflatedSpool spool = FDatabaseDeflate->Wait();
    FDatabaseDeflate.reset();
    AddDeflatedSpool(*FZip, MediaName(FDatabase), spool, {}, FOptions.stop);
  }
  CopyLater();
}

// The archive is renamed over the destination only when it is complete and reads back as
// written.
void TZipPackage::Deliver(const TStep& step, TPackageResult& result) {
  FZip->Finish();
  step("Checking the package");  // with the bytes of the whole package
  if (FOptions.onArchiveWritten) FOptions.onArchiveWritten(PackagePath());
  try {
    VerifyWrittenZip(PackagePath(), FZip->Entries(), {false, FOptions.stop});
  } catch (const EZipError& error) {
    throw EZipError(
        "the package for \"" + FDestination +
        "\" does not read back as it was written, so it was not put in place: " + error.what());
  }
  MoveIntoPlace(PackagePath(), fs::absolute(Utf8Path(FDestination)), [&] {
    if (FOptions.onPlaced) FOptions.onPlaced(FZip->Sha256Hex());
  });
  result.sourceSha256 = FSourceSha256;
  result.packageSha256 = FZip->Sha256Hex();
}

// What the package held before the data files, written anew: the case's files and the copies
// named so far.
void TZipPackage::SaveIncomplete(const TStep&, const std::string& path) {
  const fs::path incomplete = FBuild.path() / "incomplete.zip";
  CloseStreams();
  FZip.reset();
  OpenArchive(incomplete);
  CopyMedia();
  if (DatabaseChanged()) {
    TZipDeflatedEntry entry(*FZip, MediaName(FDatabase), FPool, FDeflate, {}, FOptions.stop);
    AppendFile(entry, FFiles.PathOf(FDatabase), FOptions.stop);
    entry.Close();
  }
  CopyLater();
  FZip->Finish();
  VerifyWrittenZip(incomplete, FZip->Entries(), {false, FOptions.stop});
  MoveIntoPlace(incomplete, fs::absolute(Utf8Path(path)));
}

}  // namespace

std::unique_ptr<TPackageTarget> MakeZipPackage(const TFolderIndex& caseFiles,
                                               const std::string& caseFile,
                                               const std::string& spoolFolder,
                                               const std::string& destination,
                                               const TPackageOptions& options,
                                               std::function<void(uint64_t)> onProgress) {
  return std::make_unique<TZipPackage>(caseFiles, caseFile, Utf8Path(spoolFolder), destination,
                                       options, std::move(onProgress));
}

}  // namespace kvr
