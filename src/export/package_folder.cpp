// The classic package: a folder in the export working folder, packed by 7-Zip afterwards.
#include <filesystem>

#include "archive/zip_manager.h"
#include "common/errors.h"
#include "common/progress.h"
#include "common/workfolder.h"
#include "export/output_file.h"
#include "export/package_target.h"
#include "platform/utf8_path.h"

namespace kvr {

namespace fs = std::filesystem;

namespace {

// Builds the package as a folder under FRoot (data, postings, profilepic, media). The data files
// are written under ".partial" names and get their own names in Complete. Deliver or
// SaveIncomplete then packs the whole folder with 7-Zip.
class TFolderPackage final : public TPackageTarget {
 public:
  TFolderPackage(const TFolderIndex& source, fs::path root, std::string destination,
                 const TPackageOptions& options)
      : FSource(source),
        FRoot(std::move(root)),
        FDestination(std::move(destination)),
        FOptions(options) {}
  // An unfinished build leaves no data files behind.
  ~TFolderPackage() override {
    // FIsComplete is set only at the end of a successful Complete, so a build that threw at any
    // earlier point gets its partial data files removed here.
    if (!FIsComplete) Discard();
  }

  void CopyCase(const TPlaced& placed, const TCopyFailed& failed) override;
  bool CopyFile(std::string_view folder, size_t entry, const std::string& name,
                const TCopyFailed& failed) override;
  TOutputFile& OpenData(std::string_view name) override;
  void CloseData() override;
  TOutputFile& OpenConnections() override;
  void CloseConnections() override;
  void AppendConnections(TOutputFile& exportJs) override;
  // Nothing is compressed while the folder is built, so every progress report of this target
  // carries 0 bytes.
  uint64_t BytesWritten() const override { return 0; }
  void Complete(const TStep& step) override;
  void Deliver(const TStep& step, TPackageResult& result) override;
  void SaveIncomplete(const TStep& step, const std::string& path) override;

 private:
  std::string Partial(std::string_view name) const;
  // Removes the data files of an unfinished build.
  void Discard() noexcept;
  // Packs the folder into `archive` with 7-Zip; returns the archive's SHA-256.
  std::string Compress(const std::string& archive, const TArchivePlaced& onPlaced);

  const TFolderIndex& FSource;
  fs::path FRoot;
  std::string FDestination;
  const TPackageOptions& FOptions;
  std::unique_ptr<TOutputFile> FData;
  std::unique_ptr<TOutputFile> FConnections;
  bool FIsComplete = false;
};

std::string TFolderPackage::Partial(std::string_view name) const {
  // For example, "export.js" becomes FRoot/data/export.js.partial.
  return Utf8Of(FRoot / "data" / Utf8Path(std::string(name) + ".partial"));
}

void TFolderPackage::CopyCase(const TPlaced& placed, const TCopyFailed& failed) {
  // The data, postings and profilepic folders are created empty here, because CopyFile and
  // OpenData write into them. The media folder is made by ShareOrCopyTree.
  for (const char* folder : {"data", "postings", "profilepic"})
    CreateFolderPath(Utf8Of(FRoot / folder));
  ShareOrCopyTree(FSource.Folder(), Utf8Of(FRoot / "media"),
                  [&](const std::string& path, TCopyOutcome outcome, const std::string& why) {
                    // The tree copy calls back once per file, so a requested stop takes effect
                    // between files.
                    ThrowIfStopped(FOptions.stop);
                    if (outcome == TCopyOutcome::Failed) {
                      failed("\"" + path + "\" of the case into the package: " + why);
                      return;
                    }
                    const size_t entry = FSource.Find(path);
                    // The builder counts a media file only when the index holds the copied path
                    // under exactly that spelling; a match by Find alone is not enough.
                    if (entry != TFolderIndex::npos && FSource.Name(entry) == path) placed(entry);
                  });
}

bool TFolderPackage::CopyFile(std::string_view folder, size_t entry, const std::string& name,
                              const TCopyFailed& failed) {
  std::string why;
  const std::string to = Utf8Of(FRoot / Utf8Path(folder) / Utf8Path(name));
  // Any outcome other than Failed counts as a copy, and the builder then marks the folder as
  // holding the file's group.
  if (ShareOrCopyFile(FSource.PathOf(entry), to, &why) != TCopyOutcome::Failed) return true;
  failed("\"" + FSource.PathOf(entry) + "\" to \"" + to + "\": " + why);
  return false;
}

TOutputFile& TFolderPackage::OpenData(std::string_view name) {
  // Replacing FData destroys any earlier data file without reporting its failures, so each
  // OpenData needs a CloseData before the next one.
  FData = std::make_unique<TOutputFile>(Partial(name));
  return *FData;
}

void TFolderPackage::CloseData() {
  FData->Close();
  FData.reset();
}

TOutputFile& TFolderPackage::OpenConnections() {
  FConnections = std::make_unique<TOutputFile>(Partial("connections.json"));
  return *FConnections;
}

// Unlike CloseData, this keeps FConnections, which Discard releases.
void TFolderPackage::CloseConnections() { FConnections->Close(); }

void TFolderPackage::AppendConnections(TOutputFile& exportJs) {
  // Reads the connections file back from disk, so CloseConnections must run first for its bytes to
  // be complete.
  exportJs.WriteFileContents(Partial("connections.json"));
}

// Every file is written under a working name and gets its own name only when the whole build
// succeeded, so an interrupted build leaves neither export.js nor graph.js in the package.
void TFolderPackage::Complete(const TStep&) {
  // A failed rename throws EKVRError before FIsComplete is set.
  for (const char* name : {"graph.js", "export.js"}) {
    const fs::path target = FRoot / "data" / name;
    std::error_code ec;
    fs::rename(Partial(name), target, ec);
    if (ec) throw EKVRError("cannot write \"" + Utf8Of(target) + "\": " + ec.message());
  }
  FIsComplete = true;
  std::error_code ec;
  // The connections file was only a source for export.js, and failing to remove it is ignored.
  fs::remove(Partial("connections.json"), ec);
}

void TFolderPackage::Discard() noexcept {
  FData.reset();
  FConnections.reset();
  for (const char* name : {"export.js", "graph.js", "connections.json"}) {
    std::error_code ec;
    fs::remove(Partial(name), ec);
  }
}

std::string TFolderPackage::Compress(const std::string& archive, const TArchivePlaced& onPlaced) {
  // An empty archiverPath means the archiver found by FindArchiver is used.
  TKVR7ZipManager archiver(FOptions.archiverPath.empty() ? FindArchiver() : FOptions.archiverPath);
  archiver.SetTimeout(FOptions.archiverTimeout);
  archiver.SetStop(FOptions.stop);
  archiver.SetOnWritten(FOptions.onArchiveWritten);
  archiver.SetOnPlaced(onPlaced);
  return archiver.Compress(archive, Utf8Of(FRoot));
}

void TFolderPackage::Deliver(const TStep& step, TPackageResult& result) {
  step("Compressing the package");
  // Only here does onPlaced go to the archiver, so only a finished package is reported as placed.
  result.packageSha256 = Compress(FDestination, FOptions.onPlaced);
}

void TFolderPackage::SaveIncomplete(const TStep& step, const std::string& path) {
  // The data files are discarded first, so the incomplete archive holds the copied case files
  // without export.js or graph.js.
  Discard();
  step("Compressing the package");
  Compress(path, {});
}

}  // namespace

std::unique_ptr<TPackageTarget> MakeFolderPackage(const TFolderIndex& source,
                                                  const std::string& exportFolder,
                                                  const std::string& destination,
                                                  const TPackageOptions& options) {
  // The export folder itself becomes the package root.
  return std::make_unique<TFolderPackage>(source, Utf8Path(exportFolder), destination, options);
}

}  // namespace kvr
