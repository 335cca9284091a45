#include "archive/build_folder.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "common/claimed_folders.h"
#include "common/errors.h"
#include "common/unsplit_step.h"

namespace kvr {

namespace fs = std::filesystem;

TBuildFolder::TBuildFolder(const fs::path& destination) {
  const std::string folder = MakeClaimedFolderBeside(destination.string(), "");
  if (folder.empty())
    throw EArchiverError("cannot write archive \"" + destination.string() +
                         "\": cannot create a file in its folder \"" +
                         destination.parent_path().string() + "\": " + std::strerror(errno));
  FPath = folder;
}

TBuildFolder::~TBuildFolder() { RemoveClaimedFolder(FPath.string()); }

void MoveIntoPlace(const fs::path& built, const fs::path& destination,
                   const std::function<void()>& placed) {
  const TUnsplitStep step;
  std::error_code ec;
  fs::rename(built, destination, ec);
  if (ec)
    throw EArchiverError("cannot write archive \"" + destination.string() + "\": " + ec.message());
  if (placed) placed();
}

}  // namespace kvr
