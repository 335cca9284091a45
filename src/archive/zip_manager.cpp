#include "archive/zip_manager.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "archive/build_folder.h"
#include "archive/child_process.h"
#include "archive/zip_error.h"
#include "archive/zip_verify.h"
#include "common/errors.h"
#include "common/strutil.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/utf8_path.h"

namespace kvr {

namespace fs = std::filesystem;

namespace {

std::string WithSeparator(const std::string& folder) {
  return EndsWith(folder, "/") ? folder : folder + "/";
}

// 7-Zip reads a leading "-" as a switch and a leading "@" as a list file; absolute paths
// start with neither.
std::string Absolute(const std::string& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(Utf8Path(path), ec);
  return ec ? path : Utf8Of(absolute);
}

// The last lines 7-Zip wrote, enough to say why it failed.
std::string Tail(const std::string& output) {
  std::vector<std::string> lines;
  for (const std::string& line : SplitLines(output))
    if (line.find_first_not_of(" \t") != std::string::npos) lines.push_back(line);
  const size_t first = lines.size() > 4 ? lines.size() - 4 : 0;
  std::string tail;
  for (size_t i = first; i < lines.size(); ++i) tail += (tail.empty() ? "" : " / ") + lines[i];
  return tail;
}

}  // namespace

std::string FindArchiver(const std::string& overridePath) {
  if (!overridePath.empty()) {
    const std::string found = platform::FindProgram(overridePath);
    return found.empty() ? overridePath : found;
  }
  const std::string folder = platform::ExecutableFolder();
  if (!folder.empty()) {
    const std::string shipped =
        Utf8Of(Utf8Path(folder) / "addins" / "7zip" / Utf8Path(platform::ProgramFileName("7za")));
    if (platform::IsExecutableFile(shipped)) return shipped;
  }
  for (const char* name : {"7za", "7zz", "7z"}) {
    std::string found = platform::FindProgram(name);
    if (!found.empty()) return found;
  }
  return {};
}

TKVR7ZipManager::TKVR7ZipManager(std::string ZipPath) : F7zipPath(std::move(ZipPath)) {}

std::vector<std::string> TKVR7ZipManager::CompressArguments(const std::string& ZipFile) {
  return {"a", "-tzip", "-ssw", "-up0q0r2x1y1z1w2", "-mx1", ZipFile, "*"};
}

std::vector<std::string> TKVR7ZipManager::ExtractArguments(const std::string& ZipFile,
                                                           const std::string& targetPath) {
  return {"x", "-aoa", ZipFile, "-o" + WithSeparator(targetPath)};
}

std::vector<std::string> TKVR7ZipManager::ExtractFileArguments(const std::string& ZipFile,
                                                               const std::string& filename,
                                                               const std::string& targetPath) {
  return {"x", "-aoa", ZipFile, "-o" + WithSeparator(targetPath), filename, "-r"};
}

// 7-Zip merges into an existing archive (keeping its old entries), so build a new file and
// rename it over the destination once 7-Zip has succeeded.
std::string TKVR7ZipManager::Compress(const std::string& ZipFile, const std::string& sourcePath) {
  const fs::path destination = Utf8Path(Absolute(ZipFile));
  std::error_code ec;
  if (fs::is_directory(destination, ec))
    throw EArchiverError("cannot write archive \"" + ZipFile + "\": it is a folder");
  if (!fs::is_directory(Utf8Path(sourcePath), ec))
    throw EArchiverError("cannot compress \"" + sourcePath + "\": not a folder");
  TBuildFolder build(destination);
  // The name carries ".zip": 7-Zip appends it to a name without an extension.
  const fs::path built = build.path() / "package.zip";
  // 7-Zip reads "*" and "?" in a path as patterns (a temporary folder named "t*mp" would
  // store the whole path in every entry), but not in its archive's name.
  RunAndWait(CompressArguments(Utf8Of(built)), FTimeout, Absolute(sourcePath));
  if (!fs::is_regular_file(built, ec))
    throw EArchiverError("7-Zip wrote no archive for \"" + ZipFile + "\"");
  if (FOnWritten) FOnWritten(built);
  // The archive must hold exactly the folder: every name, size and CRC-32; its hash is taken
  // on the same occasion.
  std::string sha256;
  try {
    VerifyZipEntries(built, ExpectedEntriesOfFolder(Utf8Path(sourcePath), FStop),
                     {false, FStop, &sha256});
  } catch (const EZipError& error) {
    throw EArchiverError("7-Zip's archive for \"" + ZipFile + "\" is not the package folder \"" +
                         sourcePath + "\": " + error.what());
  }
  if (FStop.stop_requested()) throw ECancelled();
  MoveIntoPlace(built, destination, [&] {
    if (FOnPlaced) FOnPlaced(sha256);
  });
  return sha256;
}

void TKVR7ZipManager::Extract(const std::string& ZipFile, const std::string& targetPath) {
  RunAndWait(ExtractArguments(Absolute(ZipFile), Absolute(targetPath)), FTimeout);
}

void TKVR7ZipManager::ExtractFile(const std::string& ZipFile, const std::string& filename,
                                  const std::string& targetPath) {
  if (filename.empty() || filename.front() == '-' || filename.front() == '@')
    throw EArchiverError("cannot extract \"" + filename + "\": 7-Zip would read it as a switch");
  RunAndWait(ExtractFileArguments(Absolute(ZipFile), filename, Absolute(targetPath)), FTimeout);
}

void TKVR7ZipManager::RunAndWait(const std::vector<std::string>& arguments,
                                 std::chrono::seconds timeout, const std::string& workingFolder) {
  if (F7zipPath.empty()) {
    // The names as this system spells them: addins\7zip\7za.exe and 7za.exe on Windows.
    const auto name = [](const char* program) { return platform::ProgramFileName(program); };
    throw EArchiverError("no 7-Zip archiver found: looked for " +
                         JoinUtf8Path(JoinUtf8Path("addins", "7zip"), name("7za")) +
                         " beside the program and for " + name("7za") + ", " + name("7zz") +
                         " and " + name("7z") + " on the PATH");
  }
  std::vector<std::string> argv{F7zipPath};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const TChildResult result = RunChild(argv, timeout, workingFolder, FStop);
  if (result.stopped) throw ECancelled();
  if (result.timedOut)
    throw EArchiverError("7-Zip (\"" + F7zipPath + "\") did not finish within " +
                         std::to_string(timeout.count()) + " seconds and was stopped");
  if (result.exitCode != 0) {
    const std::string why = Tail(result.output);
    const std::string how = result.exitCode < 0
                                ? "was ended by a signal"
                                : "failed with exit code " + std::to_string(result.exitCode);
    throw EArchiverError("7-Zip (\"" + F7zipPath + "\") " + how + (why.empty() ? "" : ": " + why));
  }
}

}  // namespace kvr
