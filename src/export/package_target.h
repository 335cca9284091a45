#pragma once

// Where the package builder puts a package together: in a folder that 7-Zip packs afterwards
// (TFolderPackage), or straight into a zip archive written while the package is built
// (TZipPackage). Both give the same files under the same names.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "export/case_files.h"
#include "export/package_builder.h"

namespace kvr {

class TOutputFile;

class TPackageTarget {
 public:
  using TPlaced = std::function<void(size_t entry)>;
  // `failure` describes the copy that failed and why.
  using TCopyFailed = std::function<void(const std::string& failure)>;

  virtual ~TPackageTarget() = default;

  // Creates the package's folders and puts every file of the case into media/; `placed` hears
  // of each file of the case that is there now, `failed` of each that could not be copied.
  virtual void CopyCase(const TPlaced& placed, const TCopyFailed& failed) = 0;
  // Puts case file `entry` into `folder` as `name`, unless a file of that name is there. False,
  // with `failure` filled, when the copy failed.
  virtual bool CopyFile(std::string_view folder, size_t entry, const std::string& name,
                        std::string& failure) = 0;

  // Opens the data file data/`name`, written front to back until CloseData; one at a time.
  // Data files get their names only with the whole package: a build that fails leaves none.
  virtual TOutputFile& OpenData(std::string_view name) = 0;
  virtual void CloseData() = 0;
  // The connection list of export.js, written before the profiles so that the network's
  // connections leave memory early, and appended to export.js at its end.
  virtual TOutputFile& OpenConnections() = 0;
  virtual void CloseConnections() = 0;
  virtual void AppendConnections(TOutputFile& exportJs) = 0;

  // Bytes of the package file written so far; 0 for a package packed afterwards.
  virtual uint64_t BytesWritten() const = 0;
};

// The package folder of the classic path: ExportFolder, packed by 7-Zip afterwards.
class TFolderPackage final : public TPackageTarget {
 public:
  TFolderPackage(const TFolderIndex& source, std::filesystem::path root, std::stop_token stop);
  ~TFolderPackage() override;

  void CopyCase(const TPlaced& placed, const TCopyFailed& failed) override;
  bool CopyFile(std::string_view folder, size_t entry, const std::string& name,
                std::string& failure) override;
  TOutputFile& OpenData(std::string_view name) override;
  void CloseData() override;
  TOutputFile& OpenConnections() override;
  void CloseConnections() override;
  void AppendConnections(TOutputFile& exportJs) override;
  uint64_t BytesWritten() const override { return 0; }

  // Gives the data files written their names; after a failed build, call Discard instead.
  void Commit();
  // Removes the data files of an unfinished build.
  void Discard() noexcept;

 private:
  std::string Partial(std::string_view name) const;

  const TFolderIndex& FSource;
  std::filesystem::path FRoot;
  std::stop_token FStop;
  std::unique_ptr<TOutputFile> FData;
  std::string FDataName;
  std::unique_ptr<TOutputFile> FConnections;
};

class TZipPackageWriter;

// A zip archive written from the case file: files copied with the compressed bytes the case
// holds, the data files deflated while they are written.
class TZipPackage final : public TPackageTarget {
 public:
  // `caseFiles` are tagged with archive entries of `caseFile` (see WriteExportPackage);
  // the archive goes to `zipPath`, which must not exist; spools go to `spoolFolder`.
  TZipPackage(const TFolderIndex& caseFiles, const std::string& caseFile,
              std::filesystem::path zipPath, std::filesystem::path spoolFolder,
              const TPackageOptions& options,
              std::function<void(uint64_t bytesWritten)> onProgress);
  ~TZipPackage() override;

  void CopyCase(const TPlaced& placed, const TCopyFailed& failed) override;
  bool CopyFile(std::string_view folder, size_t entry, const std::string& name,
                std::string& failure) override;
  TOutputFile& OpenData(std::string_view name) override;
  void CloseData() override;
  TOutputFile& OpenConnections() override;
  void CloseConnections() override;
  void AppendConnections(TOutputFile& exportJs) override;
  uint64_t BytesWritten() const override;

  // Adds what waited for the data files: the changed database, the files copied into
  // profilepic/ and postings/.
  void CompleteEntries();
  // Writes the directory and closes the archive.
  void Finish();
  // Reads the finished archive back: every entry's name, method, sizes and CRC-32 against what
  // was written. A mismatch raises EZipError naming `destination` and what differs.
  void Verify(const std::string& destination);
  // After a failed build: writes what the package held before the data files (the case's files
  // and the copies made) into a new archive at `path`.
  void WriteIncomplete(const std::filesystem::path& path);

  const std::string& SourceSha256() const { return FSourceSha256; }
  const std::string& PackageSha256() const;

 private:
  std::unique_ptr<TZipPackageWriter> FWriter;
  std::string FSourceSha256;
};

}  // namespace kvr
