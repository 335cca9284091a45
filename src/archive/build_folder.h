#pragma once

#include <filesystem>
#include <functional>

namespace kvr {

// A new, private folder beside `destination` in which an archive for it is built, so that the
// destination is replaced only by a rename of a finished archive. Named as the temporary names
// beside a file are (MakeClaimedFolderBeside: "." + the start of the destination's name +
// ".kvr-" + six random characters) and claimed before it exists; removed with everything in it
// when the object goes. Such folders left by runs that were killed are removed by the next run
// into the same folder (RemoveLeftoversOfEndedRuns), before it starts its work.
class TBuildFolder {
 public:
  // Raises EArchiverError naming the destination when the folder cannot be made.
  explicit TBuildFolder(const std::filesystem::path& destination);
  ~TBuildFolder();
  TBuildFolder(const TBuildFolder&) = delete;
  TBuildFolder& operator=(const TBuildFolder&) = delete;
  const std::filesystem::path& path() const { return FPath; }

 private:
  std::filesystem::path FPath;
};

// Renames the finished archive `built` over `destination`, then calls `placed` (may be empty;
// must not throw), both in one step that a stop cannot split (TUnsplitStep). Raises
// EArchiverError naming the destination when the rename fails; `placed` is not called then.
void MoveIntoPlace(const std::filesystem::path& built, const std::filesystem::path& destination,
                   const std::function<void()>& placed = {});

}  // namespace kvr
