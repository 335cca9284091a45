#include "archive/build_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/claimed_folders.h"
#include "common/errors.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/utf8_path.h"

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
  RemoveFoldersOfEndedRuns(Utf8Of(folder), IsBuildFolderName);
  const std::string name = Utf8Of(destination.filename()).substr(0, BuildFolderNameStart);
  std::string pattern =
      Utf8Of(folder / Utf8Path("." + name + std::string(BuildFolderMark) + "XXXXXX"));
  if (!platform::CreateUniqueFolder(pattern))
    throw EArchiverError("cannot write archive \"" + Utf8Of(destination) +
                         "\": cannot create a file in its folder \"" + Utf8Of(folder) +
                         "\": " + std::strerror(errno));
  FPath = Utf8Path(pattern);
  try {
    ClaimFolder(Utf8Of(FPath));
  } catch (const EKVRError&) {
    std::error_code ec;
    fs::remove(FPath, ec);
    throw;
  }
}

TBuildFolder::~TBuildFolder() { RemoveClaimedFolder(Utf8Of(FPath)); }

void MoveIntoPlace(const fs::path& built, const fs::path& destination) {
  if (platform::RenameReplacing(Utf8Of(built), Utf8Of(destination)) != 0)
    throw EArchiverError("cannot write archive \"" + Utf8Of(destination) +
                         "\": " + std::strerror(errno));
}

}  // namespace kvr
