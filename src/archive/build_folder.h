#pragma once

#include <filesystem>

namespace kvr {

// A new, private folder beside `destination` in which an archive for it is built, so that the
// destination is replaced only by a rename of a finished archive. Named "." + (the start of)
// the destination's name + ".kvr-" + six random characters; claimed while it exists and removed
// with everything in it when the object goes. Such folders left by runs that were killed are
// removed first.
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

// Renames the finished archive `built` over `destination`; raises EArchiverError naming the
// destination when it cannot.
void MoveIntoPlace(const std::filesystem::path& built, const std::filesystem::path& destination);

}  // namespace kvr
