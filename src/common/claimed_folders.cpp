#include "common/claimed_folders.h"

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
  size_t got = 0;
  while (got < limit) {
    const ptrdiff_t n = platform::Read(fd.get(), text.data() + got, limit - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  text.resize(got);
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

bool IsOursAndOfKind(const std::string& path, bool folder) {
  const platform::TEntryInfo info = platform::EntryInfo(path);
  return info.ours &&
         info.kind == (folder ? platform::TEntryKind::Folder : platform::TEntryKind::File);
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

}  // namespace

std::string OwnerFileOf(const std::string& folder) {
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path + std::string(OwnerSuffix);
}

void ClaimFolder(const std::string& folder) {
  const auto self = platform::ThisProcessIdentity();
  if (!self) return;  // no /proc: a later run could not judge the claim anyway
  const std::string text = std::string(OwnerHeader) + "\n" + std::to_string(self->pid) + " " +
                           std::to_string(self->startTime) + " " + self->boot + "\n";
  const std::string path = OwnerFileOf(folder);
  std::lock_guard<std::mutex> lock(RegistryMutex());
  TFd fd(platform::OpenFile(path, platform::OpenWrite | platform::OpenCreate |
                                      platform::OpenExclusive | platform::OpenNoFollow));
  if (fd.get() < 0) throw EKVRError("cannot write \"" + path + "\": " + std::strerror(errno));
  const bool written = platform::WriteAll(fd.get(), text.data(), text.size());
  const int error = errno;
  if (!fd.Close() || !written) {
    platform::RemoveFile(path);
    throw EKVRError("cannot write \"" + path + "\": " + std::strerror(written ? errno : error));
  }
  Registry().push_back(folder);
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

void RemoveFoldersOfEndedRuns(const std::string& parent,
                              const std::function<bool(std::string_view name)>& accept) noexcept {
  try {
    std::error_code ec;
    for (fs::directory_iterator it(Utf8Path(parent), ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = Utf8Of(it->path().filename());
      if (!EndsWith(name, OwnerSuffix) || name.size() == OwnerSuffix.size()) continue;
      const std::string folderName = name.substr(0, name.size() - OwnerSuffix.size());
      if (accept && !accept(folderName)) continue;
      const std::string ownerFile = Utf8Of(it->path());
      const std::string folder = Utf8Of(Utf8Path(parent) / Utf8Path(folderName));
      if (!IsOursAndOfKind(ownerFile, false)) continue;
      const auto text = ReadSmallFile(ownerFile, OwnerFileLimit);
      const auto owner = text ? ParseOwner(*text) : std::nullopt;
      if (!owner || !platform::HasEnded(*owner)) continue;
      const bool folderExists = platform::EntryInfo(folder).kind != platform::TEntryKind::Missing;
      if (folderExists && (!IsOursAndOfKind(folder, true) || !RemoveTree(folder))) continue;
      platform::RemoveFile(ownerFile);
    }
  } catch (const std::exception&) {
    // Best effort: what cannot be cleaned now is looked at again by the next run.
  }
}

}  // namespace kvr
