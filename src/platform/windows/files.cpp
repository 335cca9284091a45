/*
 * Implements the platform's file calls on Windows over Win32 handles, and hands them to callers as
 * C runtime descriptors so they work with POSIX-style ints and errno. OpenFile turns open flags
 * into CreateFileW access and disposition, then DescriptorOf wraps the handle. Read, Write, ReadAt
 * and WriteAt get the handle back through HandleOf and move at most 2^30 bytes per call, so
 * callers loop, as WriteAll does. Failures set errno, mostly through FailWithLastError, and some
 * Windows errors become the EISDIR, ELOOP or EBADF a POSIX caller expects.
 */
#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/digest.h"
#include "platform/folders.h"
#include "platform/utf8_path.h"
#include "platform/windows/wide.h"

namespace kvr::platform {

using windows::FailWithLastError;
using windows::THandle;
using windows::WidePath;

namespace {

// A unique name: random letters and digits for the pattern's trailing "XXXXXX".
bool FillUnique(std::string& pattern, size_t at) {
  // Thirty-six symbols, so each random byte modulo 36 picks one; e.g. byte 200 gives 200 % 36 =
  // 20, the letter 'u'.
  static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6];
  try {
    RandomBytes(bytes, sizeof bytes);
  } catch (const std::exception&) {
    // A failing random source becomes EIO, and the pattern is left as it was.
    errno = EIO;
    return false;
  }
  // Overwrites the six characters from `at`, which must lie inside the pattern; each retry
  // overwrites the previous attempt's letters in place.
  for (size_t i = 0; i < sizeof bytes; ++i) pattern[at + i] = Letters[bytes[i] % 36];
  return true;
}

// Bounds the retries after name clashes; once they run out, callers report EEXIST.
constexpr int UniqueAttempts = 100;

// Index of the trailing "XXXXXX", or npos when the pattern is shorter than six or ends otherwise;
// e.g. "logXXXXXX" gives 3.
size_t UniqueSuffixAt(const std::string& pattern) {
  if (pattern.size() < 6 || pattern.compare(pattern.size() - 6, 6, "XXXXXX") != 0)
    return std::string::npos;
  return pattern.size() - 6;
}

// A C runtime descriptor over `handle`, which it then owns; -1 with errno.
int DescriptorOf(HANDLE handle, unsigned flags) {
  // Binary mode keeps the runtime from translating line ends, and no-inherit keeps the descriptor
  // out of child processes.
  int how = _O_BINARY | _O_NOINHERIT;
  // The pair is masked before comparing, so a read-write open matches neither test.
  if ((flags & OpenReadWrite) == OpenWrite) how |= _O_WRONLY;
  if ((flags & OpenReadWrite) == OpenRead) how |= _O_RDONLY;
  if (flags & OpenAppend) how |= _O_APPEND;
  // On success the descriptor owns the handle, and _close on the descriptor closes the handle too.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), how);
  if (fd < 0) {
    // On failure the handle is closed here, so the caller gives up the handle either way and never
    // closes it.
    CloseHandle(handle);
    errno = EMFILE;
  }
  return fd;
}

// A descriptor that is not open yields INVALID_HANDLE_VALUE, which the read and write paths test
// first.
HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// The errno of a failed read or write of an open descriptor. Windows refuses one not opened for
// it as "access denied"; read and write say EBADF.
int DescriptorErrno(DWORD error) {
  return error == ERROR_ACCESS_DENIED ? EBADF : windows::ErrnoOf(error);
}

// Others may read, write, rename and remove a file we hold open, as on POSIX.
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Only symbolic links and junctions count as links; other reparse points are ordinary files.
bool IsLink(DWORD attributes, DWORD tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
         (tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT);
}

}  // namespace

// Returns a runtime descriptor, or -1 with errno; `mode` is not used.
int OpenFile(const std::string& path, unsigned flags, unsigned /*mode*/) {
  DWORD access = 0;
  if (flags & OpenRead) access |= GENERIC_READ;
  // Appending alone makes every write land whole at the end of the file.
  if (flags & OpenAppend)
    access |= FILE_APPEND_DATA | SYNCHRONIZE | FILE_READ_ATTRIBUTES;
  else if (flags & OpenWrite)
    access |= GENERIC_WRITE;
  // Exclusive wins over truncate when both come with create; e.g. create, exclusive and truncate
  // together give CREATE_NEW, which fails on an existing file. Without create, a missing file
  // fails.
  DWORD disposition = OPEN_EXISTING;
  if ((flags & OpenCreate) && (flags & OpenExclusive))
    disposition = CREATE_NEW;
  else if ((flags & OpenCreate) && (flags & OpenTruncate))
    disposition = CREATE_ALWAYS;
  else if (flags & OpenCreate)
    disposition = OPEN_ALWAYS;
  else if (flags & OpenTruncate)
    disposition = TRUNCATE_EXISTING;
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  // Opens the reparse point itself rather than its target, so the check after the open can see a
  // link.
  if (flags & OpenNoFollow) attributes |= FILE_FLAG_OPEN_REPARSE_POINT;
  THandle handle(CreateFileW(WidePath(path).c_str(), access, ShareAll, nullptr, disposition,
                             attributes, nullptr));
  if (!handle.valid()) {
    // A folder is refused with "access denied"; say what it is, as POSIX does for a write.
    const DWORD error = GetLastError();
    const DWORD found = GetFileAttributesW(WidePath(path).c_str());
    if (error == ERROR_ACCESS_DENIED && found != INVALID_FILE_ATTRIBUTES &&
        (found & FILE_ATTRIBUTE_DIRECTORY)) {
      errno = EISDIR;
      return -1;
    }
    // GetFileAttributesW may have changed the last error, so the open's own error is restored
    // before it becomes errno.
    SetLastError(error);
    return FailWithLastError();
  }
  if (flags & OpenNoFollow) {
    // A link opened with no-follow is refused with ELOOP, and `handle` closes as it leaves scope;
    // if the tag query fails, the open stands.
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &info, sizeof info) &&
        IsLink(info.FileAttributes, info.ReparseTag)) {
      errno = ELOOP;
      return -1;
    }
  }
  // Release passes the handle to DescriptorOf, which owns it from then on, even on failure.
  return DescriptorOf(handle.Release(), flags);
}

// Fills the trailing XXXXXX with random letters until an exclusive create succeeds, so `pattern`
// holds the name in use on return; any error other than EEXIST ends the loop at once.
int CreateUniqueFile(std::string& pattern) {
  const size_t at = UniqueSuffixAt(pattern);
  if (at == std::string::npos) {
    errno = EINVAL;
    return -1;
  }
  for (int attempt = 0; attempt < UniqueAttempts; ++attempt) {
    if (!FillUnique(pattern, at)) return -1;
    const int fd = OpenFile(pattern, OpenReadWrite | OpenCreate | OpenExclusive);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Windows has no file without a name: this one has a name until it is closed, and goes then
// (also when the process is killed, as the system closes its handles).
int OpenUnnamedFile(const std::string& folder) {
  // The fixed prefix and six random letters keep concurrent spool files in one folder apart.
  std::string pattern = JoinUtf8Path(folder, ".kvr-spool-XXXXXX");
  const size_t at = UniqueSuffixAt(pattern);
  for (int attempt = 0; attempt < UniqueAttempts; ++attempt) {
    if (!FillUnique(pattern, at)) return -1;
    // DELETE access goes with FILE_FLAG_DELETE_ON_CLOSE, so the file is removed when the last
    // handle closes.
    HANDLE handle = CreateFileW(
        WidePath(pattern).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, ShareAll, nullptr,
        CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE,
        nullptr);
    // The descriptor is always read-write; closing it with _close closes the handle, and the file
    // goes with it.
    if (handle != INVALID_HANDLE_VALUE) return DescriptorOf(handle, OpenReadWrite);
    // Only a name clash leads to a retry; any other failure sets errno from the last error.
    if (GetLastError() != ERROR_FILE_EXISTS) return FailWithLastError();
  }
  errno = EEXIST;
  return -1;
}

// A self-deleting file in the user's temporary folder.
int OpenScratchFile() { return OpenUnnamedFile(TempFolder()); }

std::FILE* OpenStream(const std::string& path, const char* mode) {
  // "N": the stream's handle is not inherited by child processes.
  return _wfopen(WidePath(path).c_str(), windows::Wide(std::string(mode) + "N").c_str());
}

int CloseFile(int fd) { return _close(fd); }

ptrdiff_t Read(int fd, void* buffer, size_t size) {
  const HANDLE handle = HandleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  DWORD got = 0;
  // A DWORD cannot hold every size_t, so one call reads at most 2^30 bytes; e.g. a 3 GiB request
  // reads 1 GiB and the caller loops. Zero bytes with success is the end of the file.
  const DWORD piece = size > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(size);
  if (!ReadFile(handle, buffer, piece, &got, nullptr)) {
    // The writer of a pipe has closed it: the end of the data.
    if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
    errno = DescriptorErrno(GetLastError());
    return -1;
  }
  return static_cast<ptrdiff_t>(got);
}

ptrdiff_t Write(int fd, const void* bytes, size_t size) {
  const HANDLE handle = HandleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  DWORD written = 0;
  // Writes may be partial for the same reason; WriteAll loops over them.
  const DWORD piece = size > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(size);
  if (!WriteFile(handle, bytes, piece, &written, nullptr)) {
    errno = DescriptorErrno(GetLastError());
    return -1;
  }
  return static_cast<ptrdiff_t>(written);
}

namespace {

// ReadFile and WriteFile at an offset move the file's position: it is put back, as pread and
// pwrite leave it. `call` gets the handle, the piece's size and the offset's OVERLAPPED.
template <typename TCall>
ptrdiff_t AtOffset(int fd, size_t size, uint64_t offset, bool endIsZero, TCall call) {
  const HANDLE handle = HandleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  LARGE_INTEGER position{};
  const LARGE_INTEGER none{};
  // If the current position cannot be read, the call goes ahead, and the position is left wherever
  // the offset call puts it.
  const bool hasPosition = SetFilePointerEx(handle, none, &position, FILE_CURRENT);
  OVERLAPPED at{};
  // The 64-bit offset is split into halves; e.g. offset 2^32 + 5 gives Offset 5 and OffsetHigh 1.
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD done = 0;
  const DWORD piece = size > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(size);
  const bool ok = call(handle, piece, &done, &at);
  // Saved before the position is restored, since SetFilePointerEx can overwrite the last error.
  const DWORD error = GetLastError();
  if (hasPosition) SetFilePointerEx(handle, position, nullptr, FILE_BEGIN);
  if (!ok) {
    // A read at or past the end reports ERROR_HANDLE_EOF; ReadAt turns it into 0, as pread
    // returns, while WriteAt reports it as an error.
    if (endIsZero && error == ERROR_HANDLE_EOF) return 0;
    errno = DescriptorErrno(error);
    return -1;
  }
  return static_cast<ptrdiff_t>(done);
}

}  // namespace

// The lambda captures the buffer, and AtOffset supplies the handle, the capped size and the
// OVERLAPPED with the offset.
ptrdiff_t ReadAt(int fd, void* buffer, size_t size, uint64_t offset) {
  return AtOffset(fd, size, offset, true,
                  [buffer](HANDLE handle, DWORD piece, DWORD* done, OVERLAPPED* at) {
                    return ReadFile(handle, buffer, piece, done, at) != 0;
                  });
}

ptrdiff_t WriteAt(int fd, const void* bytes, size_t size, uint64_t offset) {
  return AtOffset(fd, size, offset, false,
                  [bytes](HANDLE handle, DWORD piece, DWORD* done, OVERLAPPED* at) {
                    return WriteFile(handle, bytes, piece, done, at) != 0;
                  });
}

// Write may write less than asked, so this loops until every byte is out; a write of zero bytes
// would loop forever, so it fails with ENOSPC instead.
bool WriteAll(int fd, const void* bytes, size_t size) {
  const char* next = static_cast<const char*>(bytes);
  while (size > 0) {
    const ptrdiff_t written = Write(fd, next, size);
    if (written <= 0) {
      if (written == 0) errno = ENOSPC;
      return false;
    }
    next += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// A pipe or a console cannot be flushed to a disk: nothing to wait for, as on POSIX.
int SyncFile(int fd) {
  const HANDLE handle = HandleOf(fd);
  if (FlushFileBuffers(handle)) return 0;
  const DWORD error = GetLastError();
  // The file type is checked only when neither named error matches; other errors on a disk file
  // become errno.
  if (error == ERROR_INVALID_HANDLE || error == ERROR_INVALID_FUNCTION ||
      GetFileType(handle) != FILE_TYPE_DISK)
    return 0;
  errno = windows::ErrnoOf(error);
  return -1;
}

// No read-ahead hint is given here; the call does nothing.
void AdviseSequentialRead(int) {}

bool FileSize(int fd, uint64_t& size) {
  LARGE_INTEGER value{};
  // On failure errno is set and `size` keeps its old value.
  if (!GetFileSizeEx(HandleOf(fd), &value)) {
    FailWithLastError();
    return false;
  }
  size = static_cast<uint64_t>(value.QuadPart);
  return true;
}

// A regular file is a disk handle that is not a folder; a failing information query counts as not
// regular.
bool IsRegularFile(int fd) {
  const HANDLE handle = HandleOf(fd);
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) &&
         !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

namespace {

// Fills `state` only once both queries succeed, so on failure it is untouched; volume serial plus
// file index identify the file.
bool StateOfHandle(HANDLE handle, TFileState& state) {
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO times{};
  if (!GetFileInformationByHandle(handle, &info) ||
      !GetFileInformationByHandleEx(handle, FileBasicInfo, &times, sizeof times)) {
    FailWithLastError();
    return false;
  }
  state = {};
  state.device = info.dwVolumeSerialNumber;
  // The 64-bit index is joined from its halves; e.g. high 1 and low 2 give 2^32 + 2.
  state.index = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  state.size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  state.modified = times.LastWriteTime.QuadPart;
  state.changed = times.ChangeTime.QuadPart;
  state.folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // A non-folder that is not on disk, such as a pipe or device, is not regular.
  state.regular = !state.folder && GetFileType(handle) == FILE_TYPE_DISK;
  return true;
}

}  // namespace

bool FileStateOf(const std::string& path, TFileState& state, bool followLinks) {
  // Backup semantics lets CreateFileW open a folder, so folders report their state too; reading
  // attributes is all the queries need.
  DWORD attributes = FILE_FLAG_BACKUP_SEMANTICS;
  // Without following, the link itself is described, as lstat does.
  if (!followLinks) attributes |= FILE_FLAG_OPEN_REPARSE_POINT;
  const THandle handle(CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr,
                                   OPEN_EXISTING, attributes, nullptr));
  if (!handle.valid()) {
    FailWithLastError();
    return false;
  }
  return StateOfHandle(handle.get(), state);
}

bool FileStateOf(int fd, TFileState& state) { return StateOfHandle(HandleOf(fd), state); }

int ReserveRoom(int fd, uint64_t offset, uint64_t length) {
  FILE_ALLOCATION_INFO allocation{};
  // Sets the allocation size to offset + length, which sets room aside without changing the file's
  // size.
  allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(offset + length);
  if (SetFileInformationByHandle(HandleOf(fd), FileAllocationInfo, &allocation, sizeof allocation))
    return 0;
  const DWORD error = GetLastError();
  // ERROR_CALL_NOT_IMPLEMENTED: a system without the call (Wine) cannot set room aside either.
  if (error == ERROR_INVALID_PARAMETER || error == ERROR_INVALID_FUNCTION ||
      error == ERROR_NOT_SUPPORTED || error == ERROR_CALL_NOT_IMPLEMENTED)
    return 0;
  SetLastError(error);
  return FailWithLastError();
}

// Writes `text` into a new file that must not exist yet or be a link, and returns 0 or an errno
// value; a failed write or close removes the partial file.
int CreateWholeFile(const std::string& path, std::string_view text) {
  const int fd = OpenFile(path, OpenWrite | OpenCreate | OpenExclusive | OpenNoFollow);
  if (fd < 0) return errno;
  int error = WriteAll(fd, text.data(), text.size()) ? 0 : errno;
  // A close failure counts only if the write succeeded, so the first error is the one returned.
  if (CloseFile(fd) != 0 && error == 0) error = errno;
  if (error != 0) RemoveFile(path);
  return error;
}

// A new file takes the access rules of its folder: nothing to copy.
void CopyPermissions(int, const std::string&) {}

int RenameReplacing(const std::string& from, const std::string& to) {
  // Replaces an existing `to`; write-through makes the call return only once the move reaches the
  // disk.
  if (MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return 0;
  return FailWithLastError();
}

// As unlink, also a read-only file.
int RemoveFile(const std::string& path) {
  const std::wstring wide = WidePath(path);
  if (DeleteFileW(wide.c_str())) return 0;
  // A read-only file is refused with access denied; its read-only bit is cleared and the delete
  // tried once more.
  if (GetLastError() == ERROR_ACCESS_DENIED) {
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
        !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
      if (DeleteFileW(wide.c_str())) return 0;
      const DWORD error = GetLastError();
      // If the second delete fails, the old attributes come back and the delete's own error is
      // kept for errno.
      SetFileAttributesW(wide.c_str(), attributes);
      SetLastError(error);
    } else {
      // Reports access denied, since GetFileAttributesW or SetFileAttributesW may have changed the
      // last error.
      SetLastError(ERROR_ACCESS_DENIED);
    }
  }
  return FailWithLastError();
}

// Tries a hard link first (Shared), then a copy (Copied); an existing target gives Exists and is
// never replaced, and folders and reparse points fail, with the reason in `why` when one is given.
TShareOutcome LinkOrCopyFile(const std::string& source, const std::string& target,
                             std::string* why) {
  const std::wstring from = WidePath(source);
  const std::wstring to = WidePath(target);
  const DWORD attributes = GetFileAttributesW(from.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    FailWithLastError();
    if (why) *why = std::string("cannot read: ") + std::strerror(errno);
    return TShareOutcome::Failed;
  }
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
    if (why) *why = "not a regular file";
    return TShareOutcome::Failed;
  }
  if (CreateHardLinkW(to.c_str(), from.c_str(), nullptr)) return TShareOutcome::Shared;
  if (GetLastError() == ERROR_ALREADY_EXISTS || GetLastError() == ERROR_FILE_EXISTS)
    return TShareOutcome::Exists;
  BOOL cancel = FALSE;
  if (CopyFileExW(from.c_str(), to.c_str(), nullptr, nullptr, &cancel, COPY_FILE_FAIL_IF_EXISTS))
    return TShareOutcome::Copied;
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return TShareOutcome::Exists;
  // A failed copy may leave part of the target behind, so it is removed.
  DeleteFileW(to.c_str());
  if (why) *why = std::string("cannot copy: ") + std::strerror(windows::ErrnoOf(error));
  return TShareOutcome::Failed;
}

bool FreeSpace(const std::string& path, uint64_t& bytes) {
  ULARGE_INTEGER available{};
  // Counts the bytes free to the calling user, which quotas can make smaller than the volume's
  // free space.
  if (!GetDiskFreeSpaceExW(WidePath(path).c_str(), &available, nullptr, nullptr)) {
    FailWithLastError();
    return false;
  }
  bytes = available.QuadPart;
  return true;
}

// NTFS, exFAT and FAT with long names take 255 UTF-16 units: as many bytes of ASCII.
long MaxNameLength(const std::string& folder) {
  // Asks the volume holding `folder` for its longest name; if either call fails, 255 is assumed.
  wchar_t volume[MAX_PATH + 1] = {};
  DWORD length = 0;
  if (GetVolumePathNameW(WidePath(folder).c_str(), volume, MAX_PATH) &&
      GetVolumeInformationW(volume, nullptr, 0, nullptr, &length, nullptr, nullptr, 0))
    return static_cast<long>(length);
  return 255;
}

// Counts UTF-16 units, not bytes: e.g. "é" is two bytes but one unit. A `nameMax` of zero or less
// means no known limit.
bool IsNameSurelyTooLong(std::string_view name, long nameMax) {
  // Text that is not UTF-8 has no sure length: the write decides.
  const int units = name.empty() ? 0
                                 : MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(),
                                                       static_cast<int>(name.size()), nullptr, 0);
  return nameMax > 0 && units > nameMax;
}

// Refuses names Windows rejects or alters: control characters, reserved punctuation, a trailing
// dot or space, and device names.
bool SystemTakesFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
    if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) return false;
  }
  if (name.back() == '.' || name.back() == ' ') return false;
  // The device names, with any extension and blanks before it: "con", "Aux.txt", "COM1 .log".
  std::string base(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (base == device) return false;
  // COM or LPT with one ASCII digit, e.g. "lpt3".
  if (base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
      base[3] >= '0' && base[3] <= '9')
    return false;
  // COM and LPT with a superscript digit: ¹ ² ³ in UTF-8.
  if (base.size() == 5 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
      base[3] == '\xC2' && (base[4] == '\xB9' || base[4] == '\xB2' || base[4] == '\xB3'))
    return false;
  return true;
}

// Any existing non-folder counts as executable; no execute bit is checked here.
bool IsExecutableFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace kvr::platform
