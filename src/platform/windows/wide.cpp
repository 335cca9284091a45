/*
 * Converts text between the program's UTF-8 and the UTF-16 the Windows API takes, prepares long
 * paths for the file calls, and turns Windows error codes into errno values. Wide and Utf8 each
 * measure first and convert second. WidePath builds on Wide, and FailWithLastError chains
 * GetLastError through ErrnoOf so that a failing wrapper sets errno and returns -1 in one step.
 */
#include "platform/windows/wide.h"

#include <cerrno>
#include <vector>

namespace kvr::platform::windows {

namespace {

// Paths this long may not work without the \\?\ prefix (MAX_PATH less room for a file name of
// 8.3 form that folder calls add).
constexpr size_t ShortPathLimit = 240;

}  // namespace

std::wstring Wide(std::string_view utf8) {
  // Empty input returns at once, since a zero length makes the measuring call fail; a failed
  // measure also yields size 0 and so an empty result.
  if (utf8.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

std::string Utf8(std::wstring_view wide) {
  // The same two passes as Wide, in the other direction.
  if (wide.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size,
                      nullptr, nullptr);
  return utf8;
}

std::wstring WidePath(const std::string& utf8) {
  std::wstring path = Wide(utf8);
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  // Paths under 240 characters, or already carrying \\?\, go out with only their slashes turned.
  if (path.size() < ShortPathLimit || path.rfind(L"\\\\?\\", 0) == 0) return path;
  // The prefix turns off the system's own clean-up of the path: do it first.
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::vector<wchar_t> full(size);
  const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  // If GetFullPathNameW fails or its result does not fit, the path goes back without the prefix.
  if (length == 0 || length >= size) return path;
  const std::wstring whole(full.data(), length);
  // A share path "\\server\share\f" becomes "\\?\UNC\server\share\f"; a drive path "C:\a\..\b"
  // becomes "\\?\C:\b" once GetFullPathNameW has dropped the "..".
  if (whole.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + whole.substr(2);  // \\server\share
  return L"\\\\?\\" + whole;
}

int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS:
      return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_DELETE_PENDING:
    case ERROR_PRIVILEGE_NOT_HELD:
      return EACCES;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
    case 1295:  // ERROR_DISK_QUOTA_EXCEEDED
      return ENOSPC;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return ENOTSUP;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return EINVAL;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_CANT_RESOLVE_FILENAME:
    case 681:  // ERROR_STOPPED_ON_SYMLINK
      return ELOOP;
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_EXE_MACHINE_TYPE_MISMATCH:
      return ENOEXEC;
    case ERROR_INVALID_ADDRESS:
      return EFAULT;
    // Every error not listed maps to EIO.
    default:
      return EIO;
  }
}

int FailWithLastError() {
  // GetLastError is read first, before any other call can replace its value.
  errno = ErrnoOf(GetLastError());
  return -1;
}

}  // namespace kvr::platform::windows
