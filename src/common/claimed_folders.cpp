#include "common/claimed_folders.h"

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
#include "common/file_io.h"
#include "common/strutil.h"
#include "platform/digest.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/process_identity.h"
#include "platform/utf8_path.h"

namespace kvr {

namespace fs = std::filesystem;

namespace {

using platform::TProcessIdentity;

constexpr std::string_view OwnerSuffix = ".owner";
constexpr std::string_view OwnerHeader = "kvr-owner 1";
// An owner file is a few dozen bytes; anything much longer is not ours.
constexpr size_t OwnerFileLimit = 512;

// The first bytes of a file; empty when it cannot be read.
std::optional<std::string> ReadSmallFile(const std::string& path, size_t limit) {
  const TFd fd(platform::OpenFile(path, platform::OpenRead | platform::OpenNoFollow));
  if (fd.get() < 0) return std::nullopt;
  std::string text(limit, '\0');
  const ptrdiff_t got = ReadFully(fd.get(), text);
  text.resize(got < 0 ? 0 : static_cast<size_t>(got));
  return text;
}

std::optional<TProcessIdentity> ParseOwner(const std::string& text) {
  std::istringstream in(text);
  std::string header;
  TProcessIdentity owner;
  if (!std::getline(in, header) || header != OwnerHeader) return std::nullopt;
  if (!(in >> owner.pid >> owner.startTime >> owner.boot) || owner.pid <= 0) return std::nullopt;
  return owner;
}

// Whether `path` is a regular file, or with `orFolder` also a folder, of this user (not a link).
bool IsOursAndOfKind(const std::string& path, bool orFolder) {
  const platform::TEntryInfo info = platform::EntryInfo(path);
  return info.ours && (info.kind == platform::TEntryKind::File ||
                       (orFolder && info.kind == platform::TEntryKind::Folder));
}

// Another thread may still put files into the tree until it notices that the folder is gone:
// a few more passes then finish the job.
constexpr int RemovePasses = 20;

// Removes the folder tree; true when it is gone.
bool RemoveTree(const std::string& folder) {
  for (int pass = 0; pass < RemovePasses; ++pass) {
    if (platform::RemoveTree(folder)) return true;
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

// Writes the owner file `path` of this process, which must not exist yet; 0, or the errno of
// the failure. The file appears whole where the file system allows (platform::CreateWholeFile),
// so that a process killed meanwhile never leaves an owner file that names nobody. Where the
// system cannot tell processes apart nothing is written: a later run could not judge the claim
// anyway.
int WriteOwnerFile(const std::string& path) {
  const auto self = platform::ThisProcessIdentity();
  if (!self) return 0;
  const std::string text = std::string(OwnerHeader) + "\n" + std::to_string(self->pid) + " " +
                           std::to_string(self->startTime) + " " + self->boot + "\n";
  return platform::CreateWholeFile(path, text);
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
    platform::RemoveFile(owner);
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
  try {
    platform::RandomBytes(bytes, sizeof bytes);
  } catch (const std::runtime_error& e) {
    throw EKVRError(std::string("no random bytes: ") + e.what());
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
  const fs::path target = Utf8Path(file);
  const std::string stem =
      "." + NameStart(Utf8Of(target.filename())) + std::string(TemporaryMark) + std::string(kind);
  for (int attempt = 0; attempt < TemporaryAttempts; ++attempt) {
    const std::string path = Utf8Of(target.parent_path() / Utf8Path(stem + RandomLetters()));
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
  if (ClaimAndMake(folder, [&] { return platform::CreateFolder(folder); }) != 0)
    throw EKVRError("cannot create \"" + folder + "\": " + std::strerror(errno));
}

std::string MakeClaimedFolderBeside(const std::string& file, std::string_view kind) {
  return MakeBeside(file, kind,
                    [](const std::string& path) { return platform::CreateFolder(path); });
}

int MakeClaimedFileBeside(const std::string& file, std::string_view kind, std::string& path) {
  int fd = -1;
  path = MakeBeside(file, kind, [&](const std::string& candidate) {
    fd = platform::OpenFile(candidate, platform::OpenReadWrite | platform::OpenCreate |
                                           platform::OpenExclusive | platform::OpenNoFollow);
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
  if (RemoveTree(folder)) platform::RemoveFile(OwnerFileOf(folder));
  Forget(folder);
}

void ReleaseClaimedFolder(const std::string& folder) noexcept {
  Forget(folder);
  platform::RemoveFile(OwnerFileOf(folder));
}

void RemoveAllClaimedFolders() noexcept {
  // The lock stays held: nothing may be claimed anew while the process is ending.
  RegistryMutex().lock();
  for (const std::string& folder : Registry())
    if (RemoveTree(folder)) platform::RemoveFile(OwnerFileOf(folder));
  Registry().clear();
}

void RemoveLeftoversOfEndedRuns(const std::string& parent,
                                const std::function<bool(std::string_view name)>& accept) noexcept {
  try {
    std::error_code ec;
    for (fs::directory_iterator it(Utf8Path(parent), ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = Utf8Of(it->path().filename());
      if (!EndsWith(name, OwnerSuffix) || name.size() == OwnerSuffix.size()) continue;
      const std::string entryName = name.substr(0, name.size() - OwnerSuffix.size());
      if (accept && !accept(entryName)) continue;
      const std::string ownerFile = Utf8Of(it->path());
      const std::string entry = Utf8Of(Utf8Path(parent) / Utf8Path(entryName));
      if (!IsOursAndOfKind(ownerFile, false)) continue;
      const auto text = ReadSmallFile(ownerFile, OwnerFileLimit);
      const auto owner = text ? ParseOwner(*text) : std::nullopt;
      if (!owner || !platform::HasEnded(*owner)) continue;
      const bool entryExists = platform::EntryInfo(entry).kind != platform::TEntryKind::Missing;
      if (entryExists && (!IsOursAndOfKind(entry, true) || !RemoveTree(entry))) continue;
      platform::RemoveFile(ownerFile);
    }
  } catch (const std::exception&) {
    // Best effort: what cannot be cleaned now is looked at again by the next run.
  }
}

}  // namespace kvr
