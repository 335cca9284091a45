#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kvr {

// Temporary folders of a run (the working folders, the archive's build folder) are claimed
// while in use: an owner file beside the folder, "<folder>.owner", names this process by its id,
// its start time and the boot it runs in, so that a later run can tell the folders of a run that
// was killed (nothing of it could clean up) from those of a run still going, even when the
// process id has been given to another process since.

// The owner file's name for `folder`.
std::string OwnerFileOf(const std::string& folder);

// Writes the owner file of the existing `folder` and remembers the folder for
// RemoveAllClaimedFolders. Raises EKVRError when the file cannot be written.
void ClaimFolder(const std::string& folder);

// Removes the folder with everything in it, then its owner file. When the folder cannot be
// removed whole, the owner file stays, so that a later run can finish the job. Never throws.
void RemoveClaimedFolder(const std::string& folder) noexcept;

// Keeps the folder but gives it up: only the owner file goes. Never throws.
void ReleaseClaimedFolder(const std::string& folder) noexcept;

// Removes every folder this process still claims; for a process about to end at once. Safe to
// call from any thread. Never throws.
void RemoveAllClaimedFolders() noexcept;

// Removes the folders in `parent` whose owner file names a process that has ended, and their
// owner files. Only real folders (not links) owned by this user, with an owner file of this
// user in the form ClaimFolder writes and a name that `accept` takes, are touched; a folder
// without an owner file is left alone. Never throws.
void RemoveFoldersOfEndedRuns(const std::string& parent,
                              const std::function<bool(std::string_view name)>& accept) noexcept;

}  // namespace kvr
