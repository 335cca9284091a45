#include "common/claimed_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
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

// Whether `path` is a regular file, or with `orFolder` also a folder, of this user (not a link).
bool IsOursAndOfKind(const std::string& path, bool orFolder) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return false;
  if (info.st_uid != geteuid()) return false;
  return S_ISREG(info.st_mode) || (orFolder && S_ISDIR(info.st_mode));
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

// Writes the whole text to `fd`; 0, or the errno of the failure.
int WriteText(int fd, const std::string& text) {
  const ssize_t written = write(fd, text.data(), text.size());
  if (written == static_cast<ssize_t>(text.size())) return 0;
  return written < 0 ? errno : ENOSPC;
}

// Writes the owner file `path` of this process, which must not exist yet; 0, or the errno of
// the failure. The file appears whole (written unnamed, then linked into place), so that a
// process killed meanwhile never leaves an owner file that names nobody; where the file system
// has no unnamed files, it is written in place. Without /proc nothing is written: a later run
// could not judge the claim anyway.
int WriteOwnerFile(const std::string& path) {
  const auto self = ThisProcess();
  if (!self) return 0;
  const std::string text = std::string(OwnerHeader) + "\n" + std::to_string(self->pid) + " " +
                           std::to_string(self->startTime) + " " + self->boot + "\n";
  const fs::path folder = fs::path(path).parent_path();
  TFd unnamed(open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  if (unnamed.get() >= 0) {
    if (const int error = WriteText(unnamed.get(), text); error != 0) return error;
    const std::string link = "/proc/self/fd/" + std::to_string(unnamed.get());
    if (linkat(AT_FDCWD, link.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0)
      return errno;
    return 0;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
  TFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return errno;
  int error = WriteText(fd.get(), text);
  if (!fd.Close() && error == 0) error = errno;
  if (error != 0) unlink(path.c_str());
  return error;
}

// Claims `path`, then makes it with `make` (0, or -1 with errno set, as mkdir), both under the
// registry's lock: a process ending at once meanwhile (RemoveAllClaimedFolders) removes both or
// finds neither. 0, or -1 with errno set and nothing left behind.
int ClaimAndMake(const std::string& path, const std::function<int()>& make) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  const std::string owner = OwnerFileOf(path);
  if (const int error = WriteOwnerFile(owner); error != 0) {
    errno = error;
    return -1;
  }
  if (make() != 0) {
    const int error = errno;
    unlink(owner.c_str());
    errno = error;
    return -1;
  }
  Registry().push_back(path);
  return 0;
}

constexpr std::string_view TemporaryMark = ".kvr-";
constexpr size_t TemporaryRandom = 6;
// Keeps a temporary name well below the file system's limit for any name beside it.
constexpr size_t TemporaryNameStart = 64;
constexpr int TemporaryAttempts = 100;

// Six random letters and digits, as mkstemp puts in its names.
std::string RandomLetters() {
  static constexpr char Letters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[TemporaryRandom] = {};
  size_t filled = 0;
  while (filled < sizeof bytes) {
    const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw EKVRError(std::string("no random bytes: ") + std::strerror(errno));
    filled += static_cast<size_t>(got);
  }
  std::string letters;
  for (const unsigned char byte : bytes) letters += Letters[byte % (sizeof Letters - 1)];
  return letters;
}

// The start of a file name, cut before a UTF-8 continuation byte rather than inside a character.
std::string NameStart(const std::string& name) {
  if (name.size() <= TemporaryNameStart) return name;
  size_t end = TemporaryNameStart;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return name.substr(0, end);
}

// Makes a new claimed entry beside `file` with `make` (as ClaimAndMake's, given the path); its
// path, or empty with errno set.
std::string MakeBeside(const std::string& file, std::string_view kind,
                       const std::function<int(const std::string&)>& make) {
  const fs::path target(file);
  const std::string stem =
      "." + NameStart(target.filename().string()) + std::string(TemporaryMark) + std::string(kind);
  for (int attempt = 0; attempt < TemporaryAttempts; ++attempt) {
    const std::string path = (target.parent_path() / (stem + RandomLetters())).string();
    if (ClaimAndMake(path, [&] { return make(path); }) == 0) return path;
    if (errno != EEXIST) return {};
  }
  errno = EEXIST;
  return {};
}

}  // namespace

std::string OwnerFileOf(const std::string& folder) {
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path + std::string(OwnerSuffix);
}

void ClaimFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  const std::string path = OwnerFileOf(folder);
  if (const int error = WriteOwnerFile(path); error != 0)
    throw EKVRError("cannot write \"" + path + "\": " + std::strerror(error));
  Registry().push_back(folder);
}

void CreateClaimedFolder(const std::string& folder) {
  if (ClaimAndMake(folder, [&] { return mkdir(folder.c_str(), 0700); }) != 0)
    throw EKVRError("cannot create \"" + folder + "\": " + std::strerror(errno));
}

std::string MakeClaimedFolderBeside(const std::string& file, std::string_view kind) {
  return MakeBeside(file, kind, [](const std::string& path) { return mkdir(path.c_str(), 0700); });
}

int MakeClaimedFileBeside(const std::string& file, std::string_view kind, std::string& path) {
  int fd = -1;
  path = MakeBeside(file, kind, [&](const std::string& candidate) {
    fd = open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    return fd < 0 ? -1 : 0;
  });
  return path.empty() ? -1 : fd;
}

bool IsClaimedNameBeside(std::string_view name) {
  const size_t mark = name.rfind(TemporaryMark);
  if (name.size() < 2 || name.front() != '.' || mark == std::string_view::npos || mark == 0)
    return false;
  std::string_view rest = name.substr(mark + TemporaryMark.size());
  if (rest.size() < TemporaryRandom) return false;
  const std::string_view random = rest.substr(rest.size() - TemporaryRandom);
  const std::string_view kind = rest.substr(0, rest.size() - TemporaryRandom);
  const auto isAlnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  if (!std::all_of(random.begin(), random.end(), isAlnum)) return false;
  if (kind.empty()) return true;
  return kind.back() == '-' && std::all_of(kind.begin(), kind.end() - 1, [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
         });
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

void RemoveLeftoversOfEndedRuns(const std::string& parent,
                                const std::function<bool(std::string_view name)>& accept) noexcept {
  try {
    std::error_code ec;
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (!EndsWith(name, OwnerSuffix) || name.size() == OwnerSuffix.size()) continue;
      const std::string entryName = name.substr(0, name.size() - OwnerSuffix.size());
      if (accept && !accept(entryName)) continue;
      const std::string ownerFile = it->path().string();
      const std::string entry = (fs::path(parent) / entryName).string();
      if (!IsOursAndOfKind(ownerFile, false)) continue;
      const auto text = ReadSmallFile(ownerFile, OwnerFileLimit);
      const auto owner = text ? ParseOwner(*text) : std::nullopt;
      if (!owner || !HasEnded(*owner)) continue;
      struct stat info {};
      const bool entryExists = lstat(entry.c_str(), &info) == 0;
      if (entryExists && (!IsOursAndOfKind(entry, true) || !RemoveTree(entry))) continue;
      unlink(ownerFile.c_str());
    }
  } catch (const std::exception&) {
    // Best effort: what cannot be cleaned now is looked at again by the next run.
  }
}

}  // namespace kvr
