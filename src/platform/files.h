#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// Files by descriptor, the same calls on every system. Paths are UTF-8. A descriptor is an int
// on Windows too (a C runtime descriptor over the file's handle). Calls that can fail return
// -1 (or false) with errno set, as their POSIX namesakes do; Windows errors are turned into the
// errno values that mean the same.
namespace kvr::platform {

enum TOpenFlags : unsigned {
  OpenRead = 0x01,
  OpenWrite = 0x02,
  OpenReadWrite = OpenRead | OpenWrite,
  OpenCreate = 0x04,     // create the file when it is missing
  OpenExclusive = 0x08,  // with OpenCreate: fail with EEXIST when it exists
  OpenTruncate = 0x10,
  OpenAppend = 0x20,    // every write lands whole at the end
  OpenNoFollow = 0x40,  // a link as the last component is refused (ELOOP)
  // Never waits: a pipe without a reader fails (ENXIO) instead of blocking, and a terminal does
  // not become this process's controlling one (POSIX; Windows opens without waiting anyway).
  OpenNoWait = 0x80,
};

// Opens `path`; the descriptor is not inherited by child processes. A folder: POSIX opens it for
// reading, Windows refuses it (EISDIR). `mode`: the permission bits
// of a file created (POSIX; on Windows a new file takes its folder's access rules).
int OpenFile(const std::string& path, unsigned flags, unsigned mode = 0600);
// A new file named by `pattern`, whose last six characters "XXXXXX" become a unique suffix;
// `pattern` then holds the name. Opened for reading and writing.
int CreateUniqueFile(std::string& pattern);
// A file for reading and writing in `folder` that no name leads to and that is gone once closed.
int OpenUnnamedFile(const std::string& folder);
// A file for reading and writing that no name leads to and that is gone once closed, in the
// system's place for such files (POSIX: where tmpfile puts them; Windows: the user's temporary
// folder).
int OpenScratchFile();
// A C stream on `path` (fopen's modes), on Windows opened by its UTF-16 name; nullptr with errno.
std::FILE* OpenStream(const std::string& path, const char* mode);
// 0, or -1 with errno; a delayed write error shows here.
int CloseFile(int fd);

// As read, write, pread and pwrite: the bytes moved (fewer than asked for only at the end of the
// file or on a full disk), 0 at the end of the file, -1 with errno.
ptrdiff_t Read(int fd, void* buffer, size_t size);
ptrdiff_t Write(int fd, const void* bytes, size_t size);
ptrdiff_t ReadAt(int fd, void* buffer, size_t size, uint64_t offset);
// As pwrite: the file's position for Read and Write stays where it was.
ptrdiff_t WriteAt(int fd, const void* bytes, size_t size, uint64_t offset);
// Writes everything; false with errno (ENOSPC when the file system took nothing more).
bool WriteAll(int fd, const void* bytes, size_t size);
// Tells the system that the file will be read once from front to back (POSIX; nothing on
// Windows).
void AdviseSequentialRead(int fd);
// The file's data reach the disk.
int SyncFile(int fd);
// The size of the open file; false with errno.
bool FileSize(int fd, uint64_t& size);
// True when the descriptor is a regular file (not a folder, device or pipe).
bool IsRegularFile(int fd);
// Gives the file at `fd` the permission bits of the file `model`, where the system has them.
void CopyPermissions(int fd, const std::string& model);

// What tells one file from another (device and index), and one state of a file from a later
// one (size and times). POSIX: st_dev, st_ino, st_size, st_mtim and st_ctim; Windows: the
// volume's serial number, the file's index, its size, its last write and its change time.
struct TFileState {
  uint64_t device = 0;
  uint64_t index = 0;
  uint64_t size = 0;
  int64_t modified = 0;  // nanoseconds (Windows: 100-nanosecond steps)
  int64_t changed = 0;
  bool regular = false;  // a regular file (not a folder, device or pipe)
  bool folder = false;

  bool SameFile(const TFileState& other) const {
    return device == other.device && index == other.index;
  }
  bool operator==(const TFileState& other) const = default;
};
// The state of the file at `path`, a link followed or (with `followLinks` false) taken itself;
// false with errno.
bool FileStateOf(const std::string& path, TFileState& state, bool followLinks = true);
// The state of the open file `fd`; false with errno.
bool FileStateOf(int fd, TFileState& state);

// Sets `length` bytes aside beyond `offset` of the open file without changing its size, so that
// a later write there does not fail for want of room. 0, or -1 with errno (ENOSPC; EFBIG when it
// would pass the process's file size limit); a file system that cannot set room aside counts
// as done (Windows holds the room only while the file is open).
int ReserveRoom(int fd, uint64_t offset, uint64_t length);

// Creates the file `path`, which must not exist (EEXIST), holding `text`, with access for its
// owner only (POSIX). Where the file system has unnamed files it appears whole (written unnamed,
// then linked into place), so that a process killed meanwhile never leaves part of it; elsewhere
// (and on Windows) it is written in place and removed when writing fails. 0, or the errno of the
// failure.
int CreateWholeFile(const std::string& path, std::string_view text);

// Renames `from` to `to`, replacing a file there in one step (on Windows only once the move has
// reached the disk). 0, or -1 with errno.
int RenameReplacing(const std::string& from, const std::string& to);
// 0, or -1 with errno.
int RemoveFile(const std::string& path);

enum class TShareOutcome { Shared, Copied, Exists, Failed };
// Makes `target` (which must not exist) hold the bytes of the regular file `source`: a hard link
// where the file system has them, else a copy (on Linux a clone where the file system can).
// `why` gets the reason of a failure.
TShareOutcome LinkOrCopyFile(const std::string& source, const std::string& target,
                             std::string* why);

// The bytes free for us on the file system of `path`; false with errno.
bool FreeSpace(const std::string& path, uint64_t& bytes);
// The longest file name the file system of `folder` takes, in its own units (bytes on POSIX
// systems, UTF-16 units on Windows); 0 when unknown.
long MaxNameLength(const std::string& folder);
// Whether the UTF-8 `name` is sure to be longer than a file system taking names of `nameMax`
// units holds. Such a name is left out before it is tried, as Windows does not say "name too
// long" of it (an invalid name, or under Wine a missing folder). Windows file systems count
// UTF-16 units; a POSIX one may count bytes or characters, so only an ASCII name (one of each
// per character) is sure there, and other names are tried.
bool IsNameSurelyTooLong(std::string_view name, long nameMax);
// False when the system cannot give a file this name, whatever the file system: Windows refuses
// its device names (CON, NUL, COM1, ... with any extension), names ending in a dot or a blank,
// and the characters \ / : * ? " < > | and those below 32. POSIX refuses only "/" and NUL here.
bool SystemTakesFileName(std::string_view name);
// A regular file we may run.
bool IsExecutableFile(const std::string& path);

}  // namespace kvr::platform
