#include "app/export_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/case_intake.h"
#include "app/checksum_file.h"
#include "app/kvr_object.h"
#include "app/run_hashes.h"
#include "archive/hashed_output.h"
#include "archive/zip_error.h"
#include "archive/zip_manager.h"
#include "casedb/datenbank.h"
#include "common/claimed_folders.h"
#include "common/errors.h"
#include "common/file_descriptor.h"
#include "common/guid.h"
#include "common/workfolder.h"
#include "export/case_files.h"
#include "export/package_builder.h"

namespace kvr {

namespace fs = std::filesystem;

namespace {

// Enough to need a block of the file system.
constexpr size_t ProbeBytes = 4096;

// The run's working folders: claimed while the run goes on, and removed when it ends unless
// they are to be kept; the unpacked case is evidence and must not linger in a shared temporary
// folder. Working folders of runs that were killed are removed when the first folder is made.
class TWorkFolders {
 public:
  explicit TWorkFolders(bool keep) : FKeep(keep) {}
  ~TWorkFolders() {
    for (const std::string& folder : FFolders) {
      if (FKeep)
        ReleaseClaimedFolder(folder);
      else
        RemoveClaimedFolder(folder);  // best effort: the run's outcome is already decided
    }
  }
  TWorkFolders(const TWorkFolders&) = delete;
  TWorkFolders& operator=(const TWorkFolders&) = delete;

  // A new working folder named by a new GUID; fills the state's guid and tempFolder.
  void Create(TKVRObject& state) {
    state.guid = CreateGuidString();
    const std::string folder = GetWorkFolder(state.guid);
    FFolders.push_back(folder);
    ClaimFolder(folder);
    state.tempFolder = folder + "/";
    if (FFolders.size() == 1) RemoveFoldersOfEndedRuns(fs::path(folder).parent_path(), {});
  }

 private:
  bool FKeep;
  std::vector<std::string> FFolders;
};

std::string WithoutSeparator(const std::string& folder) {
  return folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
}

// Creates, fills and removes a small file in the destination's folder, so that a folder we may
// not write to, or one without room, shows before the case is unpacked.
void ProbeDestinationFolder(const std::string& destination, const fs::path& folder) {
  const auto fail = [&](const std::string& why, int error) {
    return EKVRError("cannot write archive \"" + destination + "\": " + why + " \"" +
                     folder.string() + "\": " + std::strerror(error));
  };
  std::string probe = (folder / ".kvr-probe-XXXXXX").string();
  TFd fd(mkostemp(probe.data(), O_CLOEXEC));
  if (fd.get() < 0) throw fail("cannot create a file in its folder", errno);
  const std::string block(ProbeBytes, '\0');
  ssize_t written = 0;
  do {
    written = write(fd.get(), block.data(), block.size());
  } while (written < 0 && errno == EINTR);
  int error = errno;
  bool ok = written == static_cast<ssize_t>(block.size());
  if (written >= 0 && !ok) error = ENOSPC;
  if (!fd.Close() && ok) {
    ok = false;
    error = errno;
  }
  unlink(probe.c_str());
  if (!ok) throw fail("no room for a file in its folder", error);
}

// Refuses a destination that cannot take the package, before any work is done.
void CheckDestination(const std::string& source, const std::string& destination) {
  if (destination.empty()) throw EKVRError("no destination file given");
  std::error_code ec;
  if (fs::is_directory(destination, ec))
    throw EKVRError("the destination \"" + destination + "\" is a folder");
  if (fs::equivalent(source, destination, ec))
    throw EKVRError("the destination \"" + destination + "\" is the case file itself");
  const fs::path folder = fs::absolute(destination, ec).parent_path();
  if (!fs::is_directory(folder, ec))
    throw EKVRError("the destination folder \"" + folder.string() + "\" does not exist");
  ProbeDestinationFolder(destination, folder);
}

// The unpacked case must hold both files the export reads; an empty database is never made.
std::string RequireCaseFile(const TKVRObject& state, std::string_view name) {
  std::string path = FindCaseFile(state.tempFolder, name);
  if (path.empty())
    throw ECaseFileError("the case file \"" + state.filename + "\" holds no " + std::string(name));
  return path;
}

TPackageResult Export(TKVRObject& KVR01, const TKVRObject& KVRExport, const TLogSink& log,
                      const TExportOptions& options) {
  const auto step = [&](const char* text) {
    ThrowIfStopped(options.stop);
    if (options.progress) options.progress({0, 0, text, 0});
  };
  // Without an archiver the package is written from the case file itself; with one, the case
  // is unpacked whole and 7-Zip packs the package folder, as the classic exporter did.
  const bool inProcess = options.archiverPath.empty();
  KVR01.print(log);
  CheckDestination(KVR01.filename, KVRExport.filename);
  step("Unpacking the case file");
  const TIntakeOptions intake{options.maxUnpackedSize, options.warn, options.stop};
  std::vector<TCaseFile> caseFiles;
  if (inProcess)
    caseFiles = ReadCaseFile(KVR01, log, intake);
  else
    ExtractCaseFile(KVR01, log, intake);
  RequireCaseFile(KVR01, "meta.txt");
  TDatenbank database;
  database.OpenExisting(RequireCaseFile(KVR01, "database.sqlite"));
  database.SetStop(options.stop);
  // The unpacked database is a throw-away working copy: no need to wait for the disk after
  // each of the upgrade's statements.
  database.DisableDiskSync();
  KVR01.database = &database;
  step("Bringing the case database up to date");
  database.DBUpdate();
  log("Creating Export - Please wait ...");

  const std::string sourceFolder = WithoutSeparator(KVR01.tempFolder);
  const std::string exportFolder = WithoutSeparator(KVRExport.tempFolder);
  TCaseValues caseValues;
  caseValues.projectName = database.GetProjectname();
  caseValues.examiner = database.GetExaminer();
  caseValues.caseNumber = database.GetCaseNr();
  caseValues.productIdentifier = KVR01.getProductID();
  caseValues.networkCode = GetNetworkCode(caseValues.productIdentifier);

  TPackageOptions packageOptions;
  packageOptions.archiverTimeout = options.archiverTimeout;
  packageOptions.progress = options.progress;
  packageOptions.log = log;
  packageOptions.stop = options.stop;
  packageOptions.onArchiveWritten = options.onArchiveWritten;
  packageOptions.deflateThreads = options.deflateThreads;
  TPackageResult result;
  if (inProcess) {
    std::vector<TFolderIndex::TNamedFile> named;
    named.reserve(caseFiles.size());
    for (TCaseFile& file : caseFiles) named.push_back({std::move(file.name), file.entry});
    caseFiles = {};
    const TFolderIndex index(sourceFolder, named);
    named = {};
    try {
      result = WriteExportPackage(database, index, KVR01.filename, exportFolder, KVRExport.filename,
                                  caseValues, packageOptions);
    } catch (const EZipEntryDamaged& damage) {
      // The case is read while the package is written: its damage is reported as unpacking
      // reports it.
      ThrowUnpackFailure(KVR01, log, ECaseFileError(damage.entryProblem()));
    }
  } else {
    packageOptions.archiverPath = FindArchiver(options.archiverPath);
    result = BuildExportPackage(database, sourceFolder, exportFolder, KVRExport.filename,
                                caseValues, packageOptions);
    // The unpacking read the case entry by entry; its hash takes a pass of its own.
    result.sourceSha256 = Sha256OfFile(KVR01.filename, options.stop);
  }
  KVR01.database = nullptr;  // the database closes with this scope
  std::error_code ec;
  if (!fs::is_regular_file(KVRExport.filename, ec))
    throw EArchiverError("the package \"" + KVRExport.filename + "\" was not written");
  return result;
}

void Warn(const TExportOptions& options, const std::string& text) {
  if (options.warn) options.warn(text);
}

// The new package is in place; the old checksum file no longer describes it, so it goes
// before anything else can happen. Then the package gets its own. Nothing here fails the run.
void RecordPackage(TExportResult& result, const std::string& source, const std::string& destination,
                   const TExportOptions& options) noexcept {
  try {
    std::string removeError;
    const bool oldGone = RemoveChecksumFile(destination, &removeError);
    if (options.packageInPlace) options.packageInPlace();
    FillMissingHashes(result, source, destination);
    try {
      WriteChecksumFile(destination, result.packageSha256);
      result.checksumFile = ChecksumFilePath(destination);
    } catch (const std::exception& e) {
      Warn(options, e.what() + (oldGone ? std::string()
                                        : "; the old one stays and does not match the new "
                                          "package (cannot remove it: " +
                                              removeError + ")"));
    }
  } catch (const std::exception& e) {
    Warn(options, std::string("the package was written, but ") + e.what());
  }
}

}  // namespace

TExportResult RunExport(const std::string& source, const std::string& destination,
                        const TLogSink& log, const TExportOptions& options) {
  const TLogSink sink = log ? log : [](const std::string&) {};
  TExportResult result;
  TWorkFolders workFolders(options.keepWorkFolders);
  try {
    TKVRObject KVR01;
    TKVRObject KVRExport;
    KVR01.filename = source;
    workFolders.Create(KVR01);
    KVRExport.filename = destination;
    workFolders.Create(KVRExport);
    result.sourceWorkFolder = WithoutSeparator(KVR01.tempFolder);
    result.exportWorkFolder = WithoutSeparator(KVRExport.tempFolder);

    // Only a file (or a link to one) is a case file: a folder, a pipe or a device is not.
    std::error_code ec;
    if (source.empty() || !fs::is_regular_file(source, ec)) {
      sink("The Inputfiles can't be found. ");
      result.error = "the case file \"" + source + "\" can't be found";
      if (!source.empty() && fs::exists(source, ec)) result.error += " (it is no file)";
      return result;
    }
    result.inputFound = true;
    const TPackageResult package = Export(KVR01, KVRExport, sink, options);
    result.sourceSha256 = package.sourceSha256;
    result.packageSha256 = package.packageSha256;
    result.profiles = package.profiles;
    result.postings = package.postings;
    result.mediaFiles = package.mediaFiles;
    result.success = true;
    RecordPackage(result, source, destination, options);
    sink("Export successfully created!");
  } catch (const ECancelled& e) {
    result.cancelled = true;
    result.error = e.what();
    sink("Error: " + result.error);
  } catch (const std::exception& e) {
    result.error = e.what();
    sink("Error: " + result.error);
  } catch (...) {
    result.error = "unexpected error of unknown kind";
    sink("Error: " + result.error);
  }
  return result;
}

}  // namespace kvr
