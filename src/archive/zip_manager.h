#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace kvr {

inline constexpr std::chrono::seconds ArchiverTimeout{600};

// Finds the 7-Zip command line: `overridePath` when given (a bare name looked up as
// platform::FindProgram does: on Windows first in addins\7zip beside the program), else the
// program's folder + "addins/7zip/7za" (7za.exe on Windows), else 7za, 7zz or 7z on the PATH.
// Empty when none is found.
std::string FindArchiver(const std::string& overridePath = {});

// Wraps the 7-Zip command-line archiver. The archiver is started with an argument vector
// (never through a shell) and waited for; a missing archiver, a non-zero exit or the time
// limit raises EArchiverError.
// Told of a finished archive under its temporary name, before it is read back and renamed over
// the destination; raising there keeps the destination as it was. The run checks there that
// the case file did not change; tests damage the archive.
using TArchiveWritten = std::function<void(const std::filesystem::path& archive)>;
// Told that the new archive has replaced the destination, with its SHA-256 (lower-case hex),
// within the step that a stop cannot split (MoveIntoPlace). Must not throw.
using TArchivePlaced = std::function<void(const std::string& sha256)>;

class TKVR7ZipManager {
 public:
  explicit TKVR7ZipManager(std::string ZipPath);
  void Set7ZipPath(std::string path) { F7zipPath = std::move(path); }
  // The time limit of each operation; ArchiverTimeout unless set.
  void SetTimeout(std::chrono::seconds timeout) { FTimeout = timeout; }
  // A stop requested here kills 7-Zip and raises ECancelled.
  void SetStop(std::stop_token stop) { FStop = std::move(stop); }
  void SetOnWritten(TArchiveWritten onWritten) { FOnWritten = std::move(onWritten); }
  void SetOnPlaced(TArchivePlaced onPlaced) { FOnPlaced = std::move(onPlaced); }

  // Compresses everything below sourcePath into the zip archive ZipFile and returns the
  // archive's SHA-256 (lower-case hex). 7-Zip runs in sourcePath and is given "*" there, so no
  // character of a path can act as a pattern. The archive is built in a hidden folder beside
  // ZipFile (TBuildFolder), checked to hold exactly the files and folders below sourcePath
  // (names, sizes and CRC-32s), and renamed over ZipFile only then: a failure or a stop leaves
  // an existing ZipFile untouched and no temporary file behind.
  std::string Compress(const std::string& ZipFile, const std::string& sourcePath);
  // The archiver's other operations, which the export does not use: Extract unpacks the whole
  // archive into targetPath with its stored paths; ExtractFile unpacks the entries named
  // `filename` from every folder of the archive into targetPath (a name that 7-Zip would read
  // as a switch raises EArchiverError). Both overwrite existing files.
  void Extract(const std::string& ZipFile, const std::string& targetPath);
  void ExtractFile(const std::string& ZipFile, const std::string& filename,
                   const std::string& targetPath);

  // The argument vectors of the three operations (after the executable), for inspection.
  // Compress runs 7-Zip in the folder to compress.
  static std::vector<std::string> CompressArguments(const std::string& ZipFile);
  static std::vector<std::string> ExtractArguments(const std::string& ZipFile,
                                                   const std::string& targetPath);
  static std::vector<std::string> ExtractFileArguments(const std::string& ZipFile,
                                                       const std::string& filename,
                                                       const std::string& targetPath);

 private:
  void RunAndWait(const std::vector<std::string>& arguments, std::chrono::seconds timeout,
                  const std::string& workingFolder = {});

  std::string F7zipPath;
  std::chrono::seconds FTimeout = ArchiverTimeout;
  std::stop_token FStop;
  TArchiveWritten FOnWritten;
  TArchivePlaced FOnPlaced;
};

}  // namespace kvr
