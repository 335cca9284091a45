#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kvr {

// Temporary folders and files of a run (the working folders, the archive's build folder, the
// temporary names beside the destination) are claimed while in use: an owner file beside the
// entry, "<entry>.owner", names this process by its id, its start time and the boot it runs in,
// so that a later run can tell the entries of a run that was killed (nothing of it could clean
// up) from those of a run still going, even when the process id has been given to another
// process since. The functions below that take a folder take a claimed file as well.

// The owner file's name for `folder`.
std::string OwnerFileOf(const std::string& folder);

// Makes the new folder `folder` (owner-only access) with its claim written first, so that a
// process killed at any moment leaves no folder without its owner file. Raises EKVRError naming
// the folder when the claim or the folder cannot be made (an existing folder included).
void CreateClaimedFolder(const std::string& folder);

// Temporary entries beside a file (the package built beside its destination, the checksum file
// written beside the package, the probe of the destination's folder) are claimed the same way,
// claim first. Each is named "." + the start of the file's name (at most 64 bytes, whole
// characters) + ".kvr-" + `kind` + six random letters and digits, short enough beside any name
// the file system holds; `kind` is empty or lower-case letters and digits ending in "-".

// As mkdtemp, beside `file` and claimed: the new folder's path, or empty with errno set.
std::string MakeClaimedFolderBeside(const std::string& file, std::string_view kind);

// As mkostemp with O_CLOEXEC, beside `file` and claimed: the descriptor of the new file, opened
// for reading and writing with owner-only access, and its path in `path`; or -1 with errno set.
int MakeClaimedFileBeside(const std::string& file, std::string_view kind, std::string& path);

// Whether `name` has the form of the temporary names beside a file, of any kind.
bool IsClaimedNameBeside(std::string_view name);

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

// Removes the folders and files in `parent` whose owner file names a process that has ended, and
// their owner files. Only real folders and regular files (not links) owned by this user, with an
// owner file of this user in the form ClaimFolder writes and a name that `accept` takes, are
// touched; an entry without an owner file is left alone. Never throws.
void RemoveLeftoversOfEndedRuns(const std::string& parent,
                                const std::function<bool(std::string_view name)>& accept) noexcept;

}  // namespace kvr
