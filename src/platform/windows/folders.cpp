#include "platform/folders.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/digest.h"
#include "platform/windows/wide.h"

namespace kvr::platform {

using windows::FailWithLastError;
using windows::Utf8;
using windows::WidePath;

namespace {

// Links are symbolic links and junctions; other reparse points (cloud files, deduplicated
// files) are files or folders like any other.
TEntryKind KindOf(DWORD attributes, DWORD reparseTag) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
      (reparseTag == IO_REPARSE_TAG_SYMLINK || reparseTag == IO_REPARSE_TAG_MOUNT_POINT))
    return TEntryKind::Link;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return TEntryKind::Folder;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return TEntryKind::Other;
  return TEntryKind::File;
}

// What the folder listing says of `path` (with its reparse tag, which attributes alone lack).
bool FindEntry(const std::wstring& path, WIN32_FIND_DATAW& data) {
  const HANDLE find =
      FindFirstFileExW(path.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  return true;
}

bool IsGone(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// A read-only entry is removed as on POSIX, where only the folder's rights count.
void ClearReadOnly(const std::wstring& path, DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_READONLY)
    SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
}

bool RemoveFolderEntry(const std::wstring& path, DWORD attributes, DWORD reparseTag);

// Removes everything in the folder `path` (not following links), then the folder.
bool RemoveFolder(const std::wstring& path) {
  bool removed = true;
  WIN32_FIND_DATAW data{};
  const HANDLE find = FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &data,
                                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      removed = RemoveFolderEntry(path + L"\\" + name, data.dwFileAttributes, data.dwReserved0) &&
                removed;
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  // A file removed while another process holds it open goes only when that one closes it; until
  // then the folder is not empty. Give such files a moment.
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (RemoveDirectoryW(path.c_str()) || IsGone(GetLastError())) return removed;
    if (GetLastError() != ERROR_DIR_NOT_EMPTY) return false;
    Sleep(10);
  }
  return false;
}

bool RemoveFolderEntry(const std::wstring& path, DWORD attributes, DWORD reparseTag) {
  ClearReadOnly(path, attributes);
  const TEntryKind kind = KindOf(attributes, reparseTag);
  if (kind == TEntryKind::Folder) return RemoveFolder(path);
  // A link to a folder is removed as a folder, never entered.
  const bool removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(path.c_str())
                                                               : DeleteFileW(path.c_str());
  return removed || IsGone(GetLastError());
}

bool FillUnique(std::string& pattern) {
  static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  if (pattern.size() < 6 || pattern.compare(pattern.size() - 6, 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return false;
  }
  unsigned char bytes[6];
  try {
    RandomBytes(bytes, sizeof bytes);
  } catch (const std::exception&) {
    errno = EIO;
    return false;
  }
  for (size_t i = 0; i < sizeof bytes; ++i)
    pattern[pattern.size() - 6 + i] = Letters[bytes[i] % 36];
  return true;
}

std::string EnvironmentValue(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::vector<wchar_t> value(size);
  const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
  return length == 0 || length >= size ? std::string() : Utf8({value.data(), length});
}

}  // namespace

TEntryInfo EntryInfo(const std::string& path) {
  const std::wstring wide = WidePath(path);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
    FailWithLastError();
    return {};
  }
  DWORD tag = 0;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    WIN32_FIND_DATAW found{};
    if (FindEntry(wide, found)) tag = found.dwReserved0;
  }
  TEntryInfo info;
  info.kind = KindOf(data.dwFileAttributes, tag);
  // The user's temporary folder is the user's own: its access rules keep others out.
  info.ours = true;
  info.ownerOnlyAccess = true;
  return info;
}

int CreateFolder(const std::string& path) {
  return CreateDirectoryW(WidePath(path).c_str(), nullptr) ? 0 : FailWithLastError();
}

int RestrictToOwner(const std::string&) { return 0; }

bool CreateUniqueFolder(std::string& pattern) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (!FillUnique(pattern)) return false;
    if (CreateDirectoryW(WidePath(pattern).c_str(), nullptr)) return true;
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      FailWithLastError();
      return false;
    }
  }
  errno = EEXIST;
  return false;
}

bool ListFolder(const std::string& folder,
                const std::function<void(std::string_view name, TEntryKind kind)>& onEntry,
                std::string* why) {
  std::wstring pattern = WidePath(folder);
  if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data{};
  const HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data,
                                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return true;  // no entries at all
    FailWithLastError();
    if (why) *why = std::strerror(errno);
    return false;
  }
  // Closed however the walk ends: `onEntry` may throw.
  struct TClose {
    HANDLE find;
    ~TClose() { FindClose(find); }
  } closer{find};
  do {
    const std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    onEntry(Utf8(name), KindOf(data.dwFileAttributes, data.dwReserved0));
  } while (FindNextFileW(find, &data));
  if (GetLastError() != ERROR_NO_MORE_FILES) {
    FailWithLastError();
    if (why) *why = std::strerror(errno);
    return false;
  }
  return true;
}

bool RemoveTree(const std::string& path) noexcept {
  try {
    const std::wstring wide = WidePath(path);
    WIN32_FIND_DATAW data{};
    if (!FindEntry(wide, data)) return IsGone(GetLastError());
    RemoveFolderEntry(wide, data.dwFileAttributes, data.dwReserved0);
    return GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES && IsGone(GetLastError());
  } catch (const std::exception&) {
    return false;
  }
}

// TEMP as Windows sets it for every user, else the system's choice (TMP, USERPROFILE, ...).
std::string TempFolder() {
  std::string folder = EnvironmentValue(L"TEMP");
  if (folder.empty()) {
    wchar_t buffer[MAX_PATH + 2] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    folder = Utf8({buffer, length});
  }
  while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  return folder;
}

}  // namespace kvr::platform
