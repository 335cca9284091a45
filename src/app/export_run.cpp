#include "app/export_run.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/case_intake.h"
#include "app/checksum_file.h"
#include "app/kvr_object.h"
#include "app/output_guard.h"
#include "archive/hashed_output.h"
#include "archive/zip_error.h"
#include "archive/zip_manager.h"
#include "casedb/database_stamp.h"
#include "casedb/datenbank.h"
#include "common/claimed_folders.h"
#include "common/errors.h"
#include "common/file_descriptor.h"
#include "common/file_io.h"
#include "common/guid.h"
#include "common/workfolder.h"
#include "export/case_files.h"
#include "export/package_builder.h"
#include "platform/files.h"
#include "platform/utf8_path.h"

namespace kvr {

namespace fs = std::filesystem;

namespace {

// Enough to need a block of the file system.
constexpr size_t ProbeBytes = 4096;

ECaseFileError CaseFileChanged(const std::string& path) {
  return ECaseFileError("the case file \"" + path +
                        "\" changed while it was exported (it was replaced or written to); "
                        "export it again once nothing writes to it");
}

ECaseFileError CaseFileUnreadable(const std::string& path, int error) {
  return ECaseFileError("cannot read the case file \"" + path + "\": " + std::strerror(error));
}

// The state of the case file at `path` (links followed) before it is read: its device and
// index, its size and the times of its last change of content and of status (the last cannot
// be set back by a writer).
platform::TFileState CaseFileVersion(const std::string& path) {
  platform::TFileState version;
  if (!platform::FileStateOf(path, version)) throw CaseFileUnreadable(path, errno);
  return version;
}

// Raises ECaseFileError when the case file is no longer the version `readVersion`: it was
// replaced or written to since, so what was read of it may not be what it holds.
void RequireUnchangedCaseFile(const std::string& path, const platform::TFileState& readVersion) {
  platform::TFileState version;
  if (!platform::FileStateOf(path, version) || !(version == readVersion))
    throw CaseFileChanged(path);
}

// The SHA-256 of the case file, which must be the version `readVersion` when it is opened and
// still when it has been hashed: so the hash is that of the bytes read before.
std::string Sha256OfUnchangedCaseFile(const std::string& path,
                                      const platform::TFileState& readVersion,
                                      const std::stop_token& stop) {
  const TFd file(platform::OpenFile(path, platform::OpenRead));
  if (file.get() < 0) throw CaseFileUnreadable(path, errno);
  const auto requireUnchanged = [&] {
    platform::TFileState version;
    if (!platform::FileStateOf(file.get(), version) || !(version == readVersion))
      throw CaseFileChanged(path);
  };
  requireUnchanged();
  std::string hex;
  if (!Sha256OfOpenFile(file.get(), hex, stop)) throw CaseFileUnreadable(path, errno);
  requireUnchanged();
  return hex;
}

// The run's working folders: claimed while the run goes on, and removed when it ends unless
// they are to be kept; the unpacked case is evidence and must not linger in a shared temporary
// folder. Working folders of runs that were killed are removed when the first folder is made,
// but never one that holds the case file.
class TWorkFolders {
 public:
  TWorkFolders(bool keep, std::string source) : FKeep(keep), FSource(std::move(source)) {}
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
    const std::string folder = WorkFolderPath(state.guid);
    CreateClaimedFolder(folder);
    FFolders.push_back(folder);
    state.tempFolder = folder + PathSeparator;
    if (FFolders.size() > 1) return;
    const fs::path parent = Utf8Path(folder).parent_path();
    RemoveLeftoversOfEndedRuns(Utf8Of(parent), [&](std::string_view name) {
      return !WouldRemoveAny(parent / Utf8Path(name), {FSource});
    });
  }

 private:
  bool FKeep;
  std::string FSource;
  std::vector<std::string> FFolders;
};

std::string WithoutSeparator(const std::string& folder) {
  return folder.size() > 1 && EndsWithSeparator(folder) ? folder.substr(0, folder.size() - 1)
                                                        : folder;
}

// Creates, fills and removes a small file in the destination's folder, so that a folder we may
// not write to, or one without room, shows before the case is unpacked.
void ProbeDestinationFolder(const std::string& destination, const fs::path& folder) {
  const auto fail = [&](const std::string& why, int error) {
    return EKVRError("cannot write archive \"" + destination + "\": " + why + " \"" +
                     Utf8Of(folder) + "\": " + std::strerror(error));
  };
  std::string probe;
  TFd fd(MakeClaimedFileBeside(Utf8Of(folder / Utf8Path(destination).filename()), "probe-", probe));
  if (fd.get() < 0) throw fail("cannot create a file in its folder", errno);
  const std::string block(ProbeBytes, '\0');
  bool ok = WriteAll(fd.get(), block);
  int error = errno;
  if (!fd.Close() && ok) {
    ok = false;
    error = errno;
  }
  RemoveClaimedFolder(probe);
  if (!ok) throw fail("no room for a file in its folder", error);
}

// Refuses a destination that cannot take the package, or whose files would overwrite the case
// file, before any work is done; removes what killed runs left beside it.
void CheckDestination(const std::string& source, const std::string& destination) {
  if (destination.empty()) throw EKVRError("no destination file given");
  std::error_code ec;
  if (fs::is_directory(Utf8Path(destination), ec))
    throw EKVRError("the destination \"" + destination + "\" is a folder");
  CheckRunFiles(source, destination);
  const fs::path folder = fs::absolute(Utf8Path(destination), ec).parent_path();
  if (!fs::is_directory(folder, ec))
    throw EKVRError("the destination folder \"" + Utf8Of(folder) + "\" does not exist");
  RemoveLeftoversOfEndedRuns(Utf8Of(folder), [&](std::string_view name) {
    return IsClaimedNameBeside(name) && !WouldRemoveAny(folder / Utf8Path(name), {source});
  });
  ProbeDestinationFolder(destination, folder);
}

// The unpacked case must hold both files the export reads; an empty database is never made.
std::string RequireCaseFile(const TKVRObject& state, std::string_view name) {
  std::string path = FindCaseFile(state.tempFolder, name);
  if (path.empty())
    throw ECaseFileError("the case file \"" + state.filename + "\" holds no " + std::string(name));
  return path;
}

// The new package's arrival at the destination, recorded within the step that a stop cannot
// split (MoveIntoPlace): the old checksum file goes, the package's own is written and the
// caller's mark is set. Nothing there throws or prints; a warning waits until the step is over.
struct TPlacement {
  bool placed = false;
  std::string packageSha256;
  std::string checksumFile;
  std::string warning;
};

void RecordPlacement(TPlacement& placement, const std::string& destination,
                     const std::string& packageSha256, const TExportOptions& options) noexcept {
  placement.placed = true;
  placement.packageSha256 = packageSha256;
  try {
    std::string removeError;
    const bool oldGone = RemoveChecksumFile(destination, &removeError);
    try {
      WriteChecksumFile(destination, packageSha256);
      placement.checksumFile = ChecksumFilePath(destination);
    } catch (const std::exception& e) {
      placement.warning = e.what() + (oldGone ? std::string()
                                              : "; the old one stays and does not match the new "
                                                "package (cannot remove it: " +
                                                    removeError + ")");
    }
  } catch (const std::exception& e) {
    placement.warning = std::string("the package was written, but ") + e.what();
  }
  try {
    if (options.packageInPlace) options.packageInPlace();
  } catch (const std::exception& e) {
    placement.warning += (placement.warning.empty() ? "" : "; ") + std::string(e.what());
  }
}

TPackageResult Export(TKVRObject& KVR01, const TKVRObject& KVRExport, const TLogSink& log,
                      const TExportOptions& options, TPlacement& placement) {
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
  // Whatever is read of the case must come from this version of it, or the package and the
  // case's hash could describe different files.
  const platform::TFileState caseVersion = CaseFileVersion(KVR01.filename);
  const TIntakeOptions intake{options.maxUnpackedSize, options.warn, options.stop};
  std::vector<TCaseFile> caseFiles;
  std::string sourceSha256;
  if (inProcess) {
    caseFiles = ReadCaseFile(KVR01, log, intake);
  } else {
    ExtractCaseFile(KVR01, log, intake);
    // The unpacking read the case entry by entry; its hash takes a pass of its own, over the
    // same version of the file.
    sourceSha256 = Sha256OfUnchangedCaseFile(KVR01.filename, caseVersion, options.stop);
  }
  RequireCaseFile(KVR01, "meta.txt");
  const std::string databaseFile = RequireCaseFile(KVR01, "database.sqlite");
  const std::optional<TDatabaseStamp> unpackedStamp = ReadDatabaseStamp(databaseFile);
  TDatenbank database;
  database.OpenExisting(databaseFile);
  database.SetStop(options.stop);
  // The file alone is to hold what the upgrade writes: the package takes the file.
  database.KeepChangesInFile();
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
  packageOptions.onArchiveWritten = [&](const fs::path& archive) {
    if (options.onArchiveWritten) options.onArchiveWritten(archive);
    // The package was read from the case file until now.
    if (inProcess) RequireUnchangedCaseFile(KVR01.filename, caseVersion);
  };
  packageOptions.onPlaced = [&](const std::string& packageSha256) {
    RecordPlacement(placement, KVRExport.filename, packageSha256, options);
  };
  packageOptions.unpackedDatabase = databaseFile;
  packageOptions.unpackedDatabaseStamp = unpackedStamp;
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
      result = BuildExportPackageFromCaseFile(database, index, KVR01.filename, exportFolder,
                                              KVRExport.filename, caseValues, packageOptions);
    } catch (const EZipEntryDamaged& damage) {
      // The case is read while the package is written: its damage is reported as unpacking
      // reports it.
      ThrowUnpackFailure(KVR01, log, ECaseFileError(damage.entryProblem()));
    }
  } else {
    packageOptions.archiverPath = FindArchiver(options.archiverPath);
    result = BuildExportPackage(database, sourceFolder, exportFolder, KVRExport.filename,
                                caseValues, packageOptions);
    result.sourceSha256 = sourceSha256;
  }
  KVR01.database = nullptr;  // the database closes with this scope
  if (!placement.placed)
    throw EArchiverError("the package \"" + KVRExport.filename + "\" was not written");
  return result;
}

void Warn(const TExportOptions& options, const std::string& text) {
  if (options.warn) options.warn(text);
}

}  // namespace

TExportResult RunExport(const std::string& source, const std::string& destination,
                        const TLogSink& log, const TExportOptions& options) {
  const TLogSink sink = log ? log : [](const std::string&) {};
  TExportResult result;
  TPlacement placement;
  try {
    TWorkFolders workFolders(options.keepWorkFolders, source);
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
    if (source.empty() || !fs::is_regular_file(Utf8Path(source), ec)) {
      sink("The Inputfiles can't be found. ");
      result.error = "the case file \"" + source + "\" can't be found";
      if (!source.empty() && fs::exists(Utf8Path(source), ec)) result.error += " (it is no file)";
      return result;
    }
    result.inputFound = true;
    const TPackageResult package = Export(KVR01, KVRExport, sink, options, placement);
    result.sourceSha256 = package.sourceSha256;
    result.profiles = package.profiles;
    result.postings = package.postings;
    result.mediaFiles = package.mediaFiles;
  } catch (const ECancelled& e) {
    result.cancelled = true;
    result.error = e.what();
  } catch (const std::exception& e) {
    result.error = e.what();
  } catch (...) {
    result.error = "unexpected error of unknown kind";
  }
  if (!placement.placed) {
    sink("Error: " + result.error);
    return result;
  }
  // The new package is in place: the run has succeeded, whatever failed after that.
  if (!placement.warning.empty()) Warn(options, placement.warning);
  if (!result.error.empty()) Warn(options, "the package was written, but " + result.error);
  result.success = true;
  result.cancelled = false;
  result.error.clear();
  result.packageSha256 = placement.packageSha256;
  result.checksumFile = placement.checksumFile;
  sink("Export successfully created!");
  return result;
}

}  // namespace kvr
