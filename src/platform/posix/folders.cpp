/*
 * Helpers for folders on POSIX systems: reading an entry's kind, owner and permission bits without
 * following links, creating folders and restricting them to the owner, listing a folder through a
 * callback, removing a whole tree, and choosing the temporary folder. Every folder created here,
 * and the owner-only check, use the same mode, OwnerOnly. RemoveTree removes entries recursively
 * relative to open folder descriptors and then checks with lstat whether the path is gone.
 * TempFolder prefers a non-empty environment variable named "temp" in any letter case, then
 * TMPDIR, then "/tmp".
 */
#include "platform/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

extern char** environ;

namespace kvr::platform {

namespace {

// Read, write and search for the owner alone, that is 0700.
constexpr mode_t OwnerOnly = S_IRWXU;

TEntryKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return TEntryKind::File;
  if (S_ISDIR(mode)) return TEntryKind::Folder;
  if (S_ISLNK(mode)) return TEntryKind::Link;
  return TEntryKind::Other;
}

// Removes the entry `name` of the open folder `folder`, and everything in it when it is a
// folder; links are removed, never followed. An entry that is gone already counts as removed,
// since another thread may be removing the same tree. False when something stays.
bool RemoveEntry(int folder, const char* name, unsigned char type) {
  // Some file systems leave d_type unset; anything found not to be a folder, links included, is
  // then unlinked like a file.
  if (type == DT_UNKNOWN) {
    struct stat info {};
    if (fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    type = S_ISDIR(info.st_mode) ? DT_DIR : DT_REG;
  }
  if (type != DT_DIR) return unlinkat(folder, name, 0) == 0 || errno == ENOENT;
  // O_NOFOLLOW makes the open fail if a link has taken the folder's place, so the walk never
  // descends through a link.
  const int fd = openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  DIR* entries = fdopendir(fd);
  if (!entries) {
    close(fd);
    return false;
  }
  bool removed = true;
  while (const dirent* entry = readdir(entries)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    // The call comes first so that a failure on one entry does not stop the removal of the rest.
    removed = RemoveEntry(dirfd(entries), entry->d_name, entry->d_type) && removed;
  }
  closedir(entries);
  // The folder itself goes only after its contents, since a folder must be empty to be removed.
  return (unlinkat(folder, name, AT_REMOVEDIR) == 0 || errno == ENOENT) && removed;
}

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

}  // namespace

TEntryInfo EntryInfo(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return {};
  TEntryInfo entry;
  entry.kind = KindOf(info.st_mode);
  entry.ours = info.st_uid == geteuid();
  // The mask keeps the setuid, setgid and sticky bits, so 0700 matches but 01700 or 0750 does not.
  entry.ownerOnlyAccess = (info.st_mode & 07777) == OwnerOnly;
  return entry;
}

int CreateFolder(const std::string& path) { return mkdir(path.c_str(), OwnerOnly); }

int RestrictToOwner(const std::string& path) { return chmod(path.c_str(), OwnerOnly); }

bool CreateUniqueFolder(std::string& pattern) { return mkdtemp(pattern.data()) != nullptr; }

bool ListFolder(const std::string& folder,
                const std::function<void(std::string_view name, TEntryKind kind)>& onEntry,
                std::string* why) {
  // Closed however the walk ends: `onEntry` may throw.
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) {
    if (why) *why = std::strerror(errno);
    return false;
  }
  for (;;) {
    // readdir returns null both at the end and on error; errno stays 0 only at the end.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) break;
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    TEntryKind kind = entry->d_type == DT_REG   ? TEntryKind::File
                      : entry->d_type == DT_DIR ? TEntryKind::Folder
                      : entry->d_type == DT_LNK ? TEntryKind::Link
                                                : TEntryKind::Other;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat info {};
      // An entry that vanished since it was read is skipped.
      if (::fstatat(::dirfd(dir.get()), name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      kind = KindOf(info.st_mode);
    }
    onEntry(std::string_view(name), kind);
  }
  const int error = errno;
  if (error != 0) {
    if (why) *why = std::strerror(error);
    return false;
  }
  return true;
}

bool RemoveTree(const std::string& path) noexcept {
  // The outcome is decided below by whether anything is still at the path.
  RemoveEntry(AT_FDCWD, path.c_str(), DT_UNKNOWN);
  struct stat info {};
  return lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}

std::string TempFolder() {
  for (char** variable = environ; variable && *variable; ++variable) {
    const std::string_view entry(*variable);
    const size_t equals = entry.find('=');
    // A variable without "=" or with an empty value is passed over.
    if (equals == std::string_view::npos || equals + 1 == entry.size()) continue;
    if (EqualsIgnoreAsciiCase(entry.substr(0, equals), "temp"))
      return std::string(entry.substr(equals + 1));
  }
  if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir && *tmpdir) return tmpdir;
  return "/tmp";
}

}  // namespace kvr::platform
