#include "common/claimed_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

#include "common/errors.h"
#include "common/file_descriptor.h"
#include "common/strutil.h"

namespace kvr {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view OwnerSuffix = ".owner";
constexpr std::string_view OwnerHeader = "kvr-owner 1";
// An owner file is a few dozen bytes; anything much longer is not ours.
constexpr size_t OwnerFileLimit = 512;

// A process, told apart from any later one that gets the same id: the id, the start time in
// clock ticks since boot (/proc/<pid>/stat, field 22) and the boot's id.
struct TProcessIdentity {
  long pid = 0;
  unsigned long long startTime = 0;
  std::string boot;
};

// The first bytes of a file; empty when it cannot be read, with errno telling why.
std::optional<std::string> ReadSmallFile(const std::string& path, size_t limit = 512) {
  const TFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  std::string text(limit, '\0');
  size_t got = 0;
  while (got < limit) {
    const ssize_t n = read(fd.get(), text.data() + got, limit - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  text.resize(got);
  return text;
}

std::optional<std::string> BootId() {
  std::optional<std::string> text = ReadSmallFile("/proc/sys/kernel/random/boot_id");
  if (!text) return std::nullopt;
  const size_t end = text->find_first_of(" \n");
  std::string id = text->substr(0, end);
  if (id.empty()) return std::nullopt;
  return id;
}

// The start time of a running process; empty when there is no such process. `known` turns
// false when /proc cannot tell (then nothing may be concluded).
std::optional<unsigned long long> StartTimeOf(long pid, bool& known) {
  known = true;
  const std::optional<std::string> stat =
      ReadSmallFile("/proc/" + std::to_string(pid) + "/stat", 4096);
  if (!stat) {
    known = errno == ENOENT || errno == ESRCH;
    return std::nullopt;
  }
  // "pid (name) state ...": the name may hold blanks and parentheses; fields follow its last ")".
  const size_t close = stat->rfind(')');
  std::istringstream fields(close == std::string::npos ? std::string() : stat->substr(close + 1));
  std::string field;
  for (int i = 3; i < 22 && fields >> field; ++i) {
  }
  unsigned long long startTime = 0;
  if (!(fields >> startTime)) {
    known = false;
    return std::nullopt;
  }
  return startTime;
}

std::optional<TProcessIdentity> ThisProcess() {
  static const std::optional<TProcessIdentity> self = []() -> std::optional<TProcessIdentity> {
    TProcessIdentity identity;
    identity.pid = static_cast<long>(getpid());
    bool known = false;
    const auto startTime = StartTimeOf(identity.pid, known);
    const auto boot = BootId();
    if (!startTime || !boot) return std::nullopt;
    identity.startTime = *startTime;
    identity.boot = *boot;
    return identity;
  }();
  return self;
}

std::optional<TProcessIdentity> ParseOwner(const std::string& text) {
  std::istringstream in(text);
  std::string header;
  TProcessIdentity owner;
  if (!std::getline(in, header) || header != OwnerHeader) return std::nullopt;
  if (!(in >> owner.pid >> owner.startTime >> owner.boot) || owner.pid <= 0) return std::nullopt;
  return owner;
}

// True only when the owner has certainly ended: another boot, no process of that id, or a
// process of that id that started at another time.
bool HasEnded(const TProcessIdentity& owner) {
  const auto boot = BootId();
  if (!boot) return false;
  if (*boot != owner.boot) return true;
  bool known = false;
  const auto startTime = StartTimeOf(owner.pid, known);
  if (!known) return false;
  return !startTime || *startTime != owner.startTime;
}

bool IsOursAndOfKind(const std::string& path, bool folder) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return false;
  if (info.st_uid != geteuid()) return false;
  return folder ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode);
}

// Removes the entry `name` of the open folder `folder`, and everything in it when it is a
// folder; links are removed, never followed. An entry that is gone already counts as removed,
// since another thread may be removing the same tree. False when something stays.
bool RemoveEntry(int folder, const char* name, unsigned char type) {
  if (type == DT_UNKNOWN) {
    struct stat info {};
    if (fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    type = S_ISDIR(info.st_mode) ? DT_DIR : DT_REG;
  }
  if (type != DT_DIR) return unlinkat(folder, name, 0) == 0 || errno == ENOENT;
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
    removed = RemoveEntry(dirfd(entries), entry->d_name, entry->d_type) && removed;
  }
  closedir(entries);
  return (unlinkat(folder, name, AT_REMOVEDIR) == 0 || errno == ENOENT) && removed;
}

// Another thread may still put files into the tree until it notices that the folder is gone:
// a few more passes then finish the job.
constexpr int RemovePasses = 20;

// Removes the folder tree; true when it is gone.
bool RemoveTree(const std::string& folder) {
  for (int pass = 0; pass < RemovePasses; ++pass) {
    RemoveEntry(AT_FDCWD, folder.c_str(), DT_UNKNOWN);
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0 && errno == ENOENT) return true;
  }
  return false;
}

std::mutex& RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<std::string>& Registry() {
  static std::vector<std::string> folders;
  return folders;
}

void Forget(const std::string& folder) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  auto& folders = Registry();
  folders.erase(std::remove(folders.begin(), folders.end(), folder), folders.end());
}

}  // namespace

std::string OwnerFileOf(const std::string& folder) {
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path + std::string(OwnerSuffix);
}

void ClaimFolder(const std::string& folder) {
  const auto self = ThisProcess();
  if (!self) return;  // no /proc: a later run could not judge the claim anyway
  const std::string text = std::string(OwnerHeader) + "\n" + std::to_string(self->pid) + " " +
                           std::to_string(self->startTime) + " " + self->boot + "\n";
  const std::string path = OwnerFileOf(folder);
  std::lock_guard<std::mutex> lock(RegistryMutex());
  TFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) throw EKVRError("cannot write \"" + path + "\": " + std::strerror(errno));
  const bool written =
      write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const int error = errno;
  if (!fd.Close() || !written) {
    unlink(path.c_str());
    throw EKVRError("cannot write \"" + path + "\": " + std::strerror(written ? errno : error));
  }
  Registry().push_back(folder);
}

void RemoveClaimedFolder(const std::string& folder) noexcept {
  // Still claimed while it goes: a process ending at once meanwhile finishes the job.
  if (RemoveTree(folder)) unlink(OwnerFileOf(folder).c_str());
  Forget(folder);
}

void ReleaseClaimedFolder(const std::string& folder) noexcept {
  Forget(folder);
  unlink(OwnerFileOf(folder).c_str());
}

void RemoveAllClaimedFolders() noexcept {
  // The lock stays held: nothing may be claimed anew while the process is ending.
  RegistryMutex().lock();
  for (const std::string& folder : Registry())
    if (RemoveTree(folder)) unlink(OwnerFileOf(folder).c_str());
  Registry().clear();
}

void RemoveFoldersOfEndedRuns(const std::string& parent,
                              const std::function<bool(std::string_view name)>& accept) noexcept {
  try {
    std::error_code ec;
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (!EndsWith(name, OwnerSuffix) || name.size() == OwnerSuffix.size()) continue;
      const std::string folderName = name.substr(0, name.size() - OwnerSuffix.size());
      if (accept && !accept(folderName)) continue;
      const std::string ownerFile = it->path().string();
      const std::string folder = (fs::path(parent) / folderName).string();
      if (!IsOursAndOfKind(ownerFile, false)) continue;
      const auto text = ReadSmallFile(ownerFile, OwnerFileLimit);
      const auto owner = text ? ParseOwner(*text) : std::nullopt;
      if (!owner || !HasEnded(*owner)) continue;
      struct stat info {};
      const bool folderExists = lstat(folder.c_str(), &info) == 0;
      if (folderExists && (!IsOursAndOfKind(folder, true) || !RemoveTree(folder))) continue;
      unlink(ownerFile.c_str());
    }
  } catch (const std::exception&) {
    // Best effort: what cannot be cleaned now is looked at again by the next run.
  }
}

}  // namespace kvr
