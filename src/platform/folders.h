#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Folders: creating them private, listing and removing them, and the temporary folder.
// Paths are UTF-8; errors as in files.h (errno).
namespace kvr::platform {

enum class TEntryKind { Missing, File, Folder, Link, Other };

struct TEntryInfo {
  TEntryKind kind = TEntryKind::Missing;
  // Owned by the user this process runs as (always true on Windows, where the temporary
  // folder is the user's own).
  bool ours = false;
  // Read, write and enter for the owner and nothing for anyone else (POSIX permission bits
  // exactly 0700); always true on Windows.
  bool ownerOnlyAccess = false;
};

// What is at `path`, a link not followed; kind Missing with errno when nothing can be learnt.
TEntryInfo EntryInfo(const std::string& path);

// Creates the folder `path` with access for its owner only (on Windows: the access rules of the
// folder it is in). 0, or -1 with errno (EEXIST when something is there).
int CreateFolder(const std::string& path);
// Narrows an existing folder to access for its owner only; 0, or -1 with errno.
int RestrictToOwner(const std::string& path);
// A new private folder named by `pattern`, whose last six characters "XXXXXX" become a unique
// suffix; false with errno. `pattern` then holds the name.
bool CreateUniqueFolder(std::string& pattern);

// Calls `onEntry` for every entry of `folder` but "." and ".."; links are TEntryKind::Link
// (never followed). False, with the reason in `why`, when the folder cannot be listed.
bool ListFolder(const std::string& folder,
                const std::function<void(std::string_view name, TEntryKind kind)>& onEntry,
                std::string* why);

// Removes `path` and, when it is a folder, everything in it; links are removed, never
// followed. An entry that is gone already counts as removed. True when nothing stays.
bool RemoveTree(const std::string& path) noexcept;

// The user's temporary folder: the environment variable TEMP (on POSIX any letter case), else
// TMPDIR, else /tmp; on Windows else the system's temporary folder.
std::string TempFolder();

}  // namespace kvr::platform
