#pragma once

// Where the package builder puts a package together and how the package reaches its
// destination: a folder that 7-Zip packs afterwards (MakeFolderPackage), or a zip archive
// written from the case file while the package is built (MakeZipPackage). Both give the same
// files under the same names. One run drives either (package_builder.cpp): CopyCase, the data
// files, Complete, then Deliver; after a failed build SaveIncomplete instead.

#include <cstdint>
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
  // Told of a file that could not be copied: which, where to and why. The build goes on
  // without it.
  using TCopyFailed = std::function<void(const std::string& failure)>;
  // Reports a step of the run; where a requested stop takes effect.
  using TStep = std::function<void(const char* step)>;

  virtual ~TPackageTarget() = default;

  // Creates the package's folders and puts every file of the case into media/; `placed` hears
  // of each file of the case that is there now, `failed` of each that could not be copied.
  virtual void CopyCase(const TPlaced& placed, const TCopyFailed& failed) = 0;
  // Puts case file `entry` into `folder` as `name`, unless a file of that name is there. False
  // when the copy failed, which `failed` was told of.
  virtual bool CopyFile(std::string_view folder, size_t entry, const std::string& name,
                        const TCopyFailed& failed) = 0;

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

  // Ends the build: what waited for the data files joins the package, and the data files get
  // their names. A failure here is one of the build.
  virtual void Complete(const TStep& step) = 0;
  // Puts the complete package in place of the destination once it reads back as built, and
  // tells options.onPlaced; gives `result` the hashes known of it.
  virtual void Deliver(const TStep& step, TPackageResult& result) = 0;
  // After a failed build: what the package held before the data files goes into an archive at
  // `path` (not the destination).
  virtual void SaveIncomplete(const TStep& step, const std::string& path) = 0;
};

// The package folder of the classic path: `exportFolder`, packed by 7-Zip into `destination`.
std::unique_ptr<TPackageTarget> MakeFolderPackage(const TFolderIndex& source,
                                                  const std::string& exportFolder,
                                                  const std::string& destination,
                                                  const TPackageOptions& options);

// A zip archive written from the case file: files copied with the compressed bytes the case
// holds, the data files deflated while they are written. `caseFiles` are tagged with archive
// entries of `caseFile` (see BuildExportPackageFromCaseFile); the archive is built beside
// `destination`; spools go to `spoolFolder`. `onProgress` hears of the bytes written, on the
// calling thread.
std::unique_ptr<TPackageTarget> MakeZipPackage(const TFolderIndex& caseFiles,
                                               const std::string& caseFile,
                                               const std::string& spoolFolder,
                                               const std::string& destination,
                                               const TPackageOptions& options,
                                               std::function<void(uint64_t bytes)> onProgress);

}  // namespace kvr
