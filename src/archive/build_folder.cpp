/*
 * Builds archives in a claimed folder beside their destination, and puts a finished one in place
 * by one replacing rename. A TBuildFolder owns its folder for its lifetime and removes it on
 * destruction.
 */
#include "archive/build_folder.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "common/claimed_folders.h"
#include "common/errors.h"
#include "common/unsplit_step.h"
#include "platform/files.h"
#include "platform/utf8_path.h"

namespace kvr {

namespace fs = std::filesystem;

TBuildFolder::TBuildFolder(const fs::path& destination) {
  // An empty result means the folder could not be made; errno is still that attempt's.
  const std::string folder = MakeClaimedFolderBeside(Utf8Of(destination), "");
  if (folder.empty())
    throw EArchiverError("cannot write archive \"" + Utf8Of(destination) +
                         "\": cannot create a file in its folder \"" +
                         Utf8Of(destination.parent_path()) + "\": " + std::strerror(errno));
  FPath = Utf8Path(folder);
}

TBuildFolder::~TBuildFolder() { RemoveClaimedFolder(Utf8Of(FPath)); }

void MoveIntoPlace(const fs::path& built, const fs::path& destination,
                   const std::function<void()>& placed) {
  // The guard lives until return, so the rename and placed run as one unsplit step.
  const TUnsplitStep step;
  if (platform::RenameReplacing(Utf8Of(built), Utf8Of(destination)) != 0)
    throw EArchiverError("cannot write archive \"" + Utf8Of(destination) +
                         "\": " + std::strerror(errno));
  if (placed) placed();
}

}  // namespace kvr
