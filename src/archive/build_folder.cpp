#include "archive/build_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/claimed_folders.h"
#include "common/errors.h"

namespace kvr {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view BuildFolderMark = ".kvr-";
constexpr size_t BuildFolderRandom = 6;
// Keeps the folder's name well below the file system's limit for any destination name.
constexpr size_t BuildFolderNameStart = 64;

bool IsBuildFolderName(std::string_view name) {
  if (name.size() < 1 + BuildFolderMark.size() + BuildFolderRandom || name.front() != '.')
    return false;
  const std::string_view mark =
      name.substr(name.size() - BuildFolderRandom - BuildFolderMark.size(), BuildFolderMark.size());
  return mark == BuildFolderMark;
}

}  // namespace

TBuildFolder::TBuildFolder(const fs::path& destination) {
  const fs::path folder = destination.parent_path();
  RemoveFoldersOfEndedRuns(folder.string(), IsBuildFolderName);
  const std::string name = destination.filename().string().substr(0, BuildFolderNameStart);
  std::string pattern = (folder / ("." + name + std::string(BuildFolderMark) + "XXXXXX")).string();
  if (!mkdtemp(pattern.data()))
    throw EArchiverError("cannot write archive \"" + destination.string() +
                         "\": cannot create a file in its folder \"" + folder.string() +
                         "\": " + std::strerror(errno));
  FPath = pattern;
  try {
    ClaimFolder(FPath.string());
  } catch (const EKVRError&) {
    std::error_code ec;
    fs::remove(FPath, ec);
    throw;
  }
}

TBuildFolder::~TBuildFolder() { RemoveClaimedFolder(FPath.string()); }

void MoveIntoPlace(const fs::path& built, const fs::path& destination) {
  std::error_code ec;
  fs::rename(built, destination, ec);
  if (ec)
    throw EArchiverError("cannot write archive \"" + destination.string() + "\": " + ec.message());
}

}  // namespace kvr
