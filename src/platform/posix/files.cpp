/*
 * Implements the file calls for Linux. Most are thin wrappers that retry on EINTR, always open
 * descriptors close-on-exec and report failure through errno. Several rely on Linux-only features:
 * O_TMPFILE unnamed files, linking them into place through /proc/self/fd, fallocate,
 * copy_file_range and FICLONE clones. StateOf turns a stat record into a TFileState for both
 * FileStateOf overloads. WriteAll underlies WriteText and the read/write copy loop, and TOpenFile
 * closes the descriptors of LinkOrCopyFile on every return path.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace kvr::platform {

int OpenFile(const std::string& path, unsigned flags, unsigned mode) {
  int how = O_CLOEXEC;
  // Read and write together gives O_RDWR; with neither flag set, the file is opened read-only.
  if ((flags & OpenReadWrite) == OpenReadWrite)
    how |= O_RDWR;
  else if (flags & OpenWrite)
    how |= O_WRONLY;
  else
    how |= O_RDONLY;
  if (flags & OpenCreate) how |= O_CREAT;
  if (flags & OpenExclusive) how |= O_EXCL;
  if (flags & OpenTruncate) how |= O_TRUNC;
  if (flags & OpenAppend) how |= O_APPEND;
  if (flags & OpenNoFollow) how |= O_NOFOLLOW;
  // O_NOCTTY keeps a terminal from becoming the controlling one; O_NONBLOCK makes opening a FIFO
  // with no reader fail with ENXIO.
  if (flags & OpenNoWait) how |= O_NONBLOCK | O_NOCTTY;
  return ::open(path.c_str(), how, static_cast<mode_t>(mode));
}

int CreateUniqueFile(std::string& pattern) { return ::mkostemp(pattern.data(), O_CLOEXEC); }

// O_TMPFILE where the file system has it, else a named file removed at once.
int OpenUnnamedFile(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // Adds a slash unless the folder already ends in one: "/tmp" gives "/tmp/.kvr-spool-XXXXXX".
  std::string pattern =
      folder + (folder.empty() || folder.back() != '/' ? "/" : "") + ".kvr-spool-XXXXXX";
  fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  // Unlinking at once leaves the open descriptor as the only way to the file, so it disappears
  // once closed.
  if (fd >= 0) ::unlink(pattern.c_str());
  return fd;
}

int OpenScratchFile() {
  std::FILE* file = std::tmpfile();
  if (!file) return -1;
  // A close-on-exec duplicate keeps the file open after the stream is closed; errno is saved so
  // that fclose cannot overwrite the reason a failed fcntl gives.
  const int fd = ::fcntl(fileno(file), F_DUPFD_CLOEXEC, 0);
  const int error = errno;
  std::fclose(file);
  errno = error;
  return fd;
}

std::FILE* OpenStream(const std::string& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

int CloseFile(int fd) { return ::close(fd); }

ptrdiff_t Read(int fd, void* buffer, size_t size) {
  ptrdiff_t got = 0;
  do {
    got = ::read(fd, buffer, size);
  } while (got < 0 && errno == EINTR);
  return got;
}

ptrdiff_t Write(int fd, const void* bytes, size_t size) {
  ptrdiff_t written = 0;
  do {
    written = ::write(fd, bytes, size);
  } while (written < 0 && errno == EINTR);
  return written;
}

ptrdiff_t ReadAt(int fd, void* buffer, size_t size, uint64_t offset) {
  ptrdiff_t got = 0;
  do {
    got = ::pread(fd, buffer, size, static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  return got;
}

ptrdiff_t WriteAt(int fd, const void* bytes, size_t size, uint64_t offset) {
  ptrdiff_t written = 0;
  do {
    written = ::pwrite(fd, bytes, size, static_cast<off_t>(offset));
  } while (written < 0 && errno == EINTR);
  return written;
}

bool WriteAll(int fd, const void* bytes, size_t size) {
  const char* next = static_cast<const char*>(bytes);
  while (size > 0) {
    const ptrdiff_t written = Write(fd, next, size);
    if (written <= 0) {
      // A write that moves nothing would otherwise leave errno unset, so it is reported as a full
      // disk.
      if (written == 0) errno = ENOSPC;
      return false;
    }
    next += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

void AdviseSequentialRead(int fd) { ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL); }

// fdatasync: the data and what is needed to read them back; EINVAL where the file cannot be
// synced at all (a pipe), which leaves nothing to wait for.
int SyncFile(int fd) { return ::fdatasync(fd) != 0 && errno != EINVAL ? -1 : 0; }

bool FileSize(int fd, uint64_t& size) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  size = static_cast<uint64_t>(info.st_size);
  return true;
}

bool IsRegularFile(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

namespace {

int64_t Nanoseconds(const timespec& time) {
  // For example, 2 s and 500 ns become 2000000500.
  return static_cast<int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

TFileState StateOf(const struct stat& info) {
  TFileState state;
  state.device = static_cast<uint64_t>(info.st_dev);
  state.index = static_cast<uint64_t>(info.st_ino);
  state.size = static_cast<uint64_t>(info.st_size);
  state.modified = Nanoseconds(info.st_mtim);
  state.changed = Nanoseconds(info.st_ctim);
  state.regular = S_ISREG(info.st_mode);
  state.folder = S_ISDIR(info.st_mode);
  return state;
}

}  // namespace

bool FileStateOf(const std::string& path, TFileState& state, bool followLinks) {
  struct stat info {};
  if ((followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0) return false;
  state = StateOf(info);
  return true;
}

bool FileStateOf(int fd, TFileState& state) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  state = StateOf(info);
  return true;
}

int ReserveRoom(int fd, uint64_t offset, uint64_t length) {
  rlimit limit{};
  // The process file size limit is checked first, so that passing it reports EFBIG instead of a
  // signal or a partial reservation.
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<rlim_t>(offset + length) > limit.rlim_cur) {
    errno = EFBIG;
    return -1;
  }
  // FALLOC_FL_KEEP_SIZE reserves the blocks without changing the size; a file system or kernel
  // without fallocate counts as done.
  if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                  static_cast<off_t>(length)) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS)
    return -1;
  return 0;
}

namespace {

// Writes the whole text to `fd`; 0, or the errno of the failure.
int WriteText(int fd, std::string_view text) {
  if (WriteAll(fd, text.data(), text.size())) return 0;
  return errno;
}

}  // namespace

int CreateWholeFile(const std::string& path, std::string_view text) {
  // The folder is what comes before the last slash, "." when there is none, and "/" for a file at
  // the root: "dir/f" gives "dir", "/f" gives "/".
  const std::string folder = path.find('/') == std::string::npos
                                 ? std::string(".")
                                 : path.substr(0, std::max<size_t>(path.rfind('/'), 1));
  const int unnamed = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (unnamed >= 0) {
    int error = WriteText(unnamed, text);
    if (error == 0) {
      const std::string link = "/proc/self/fd/" + std::to_string(unnamed);
      // linkat with AT_SYMLINK_FOLLOW through /proc/self/fd gives the written unnamed file its
      // name; it fails with EEXIST when the path is taken.
      if (::linkat(AT_FDCWD, link.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0)
        error = errno;
    }
    ::close(unnamed);
    return error;
  }
  // Only errors meaning that O_TMPFILE is unsupported lead to writing in place; any other error,
  // such as a missing folder, is returned as is.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  int error = WriteText(fd, text);
  // A close error is reported only if writing succeeded, so the first failure's errno is the one
  // returned.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) ::unlink(path.c_str());
  return error;
}

void CopyPermissions(int fd, const std::string& model) {
  struct stat info {};
  // Only the read and write bits are copied; execute, setuid, setgid and sticky bits are dropped.
  if (::stat(model.c_str(), &info) == 0) ::fchmod(fd, info.st_mode & 0666);
}

int RenameReplacing(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str());
}

int RemoveFile(const std::string& path) { return ::unlink(path.c_str()); }

namespace {

std::string ErrnoText(int error) { return std::strerror(error); }

// Copies the bytes of `in` to `out`: copy_file_range where the kernel offers it (it shares
// extents on file systems that can), read and write otherwise.
bool CopyBytes(int in, int out, std::string* why) {
  bool useRange = true;
  for (;;) {
    if (useRange) {
      // Asks for up to 1 GiB per call; a return of 0 means the end of the source.
      const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0);
      if (n > 0) continue;
      if (n == 0) return true;
      if (errno == EINTR) continue;
      // These errors mean copy_file_range cannot work for this pair of files, so the loop switches
      // to plain reading and writing; any other error fails the copy.
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
        if (why) *why = ErrnoText(errno);
        return false;
      }
      useRange = false;  // both offsets stand after what was copied so far
      continue;
    }
    char buffer[1 << 16];
    const ptrdiff_t n = Read(in, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0 || !WriteAll(out, buffer, static_cast<size_t>(n))) {
      if (why) *why = ErrnoText(errno);
      return false;
    }
  }
}

// Closes the descriptor however the copy ends.
class TOpenFile {
 public:
  explicit TOpenFile(int fd) : FFd(fd) {}
  ~TOpenFile() {
    if (FFd >= 0) ::close(FFd);
  }
  TOpenFile(const TOpenFile&) = delete;
  TOpenFile& operator=(const TOpenFile&) = delete;
  int get() const { return FFd; }
  bool Close() {
    const int fd = FFd;
    // Marked closed first, so the destructor never closes the same number again.
    FFd = -1;
    return ::close(fd) == 0;
  }

 private:
  int FFd;
};

}  // namespace

TShareOutcome LinkOrCopyFile(const std::string& source, const std::string& target,
                             std::string* why) {
  if (::link(source.c_str(), target.c_str()) == 0) return TShareOutcome::Shared;
  // Any link error other than EEXIST, such as crossing file systems, falls through to copying.
  if (errno == EEXIST) return TShareOutcome::Exists;

  // O_NOFOLLOW makes a link in the source's last component fail with ELOOP.
  TOpenFile in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat info {};
  if (in.get() < 0 || ::fstat(in.get(), &info) != 0) {
    if (why) *why = "cannot read: " + ErrnoText(errno);
    return TShareOutcome::Failed;
  }
  if (!S_ISREG(info.st_mode)) {
    if (why) *why = "not a regular file";
    return TShareOutcome::Failed;
  }
  TOpenFile out(
      ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 0777));
  if (out.get() < 0) {
    if (errno == EEXIST) return TShareOutcome::Exists;
    if (why) *why = "cannot create: " + ErrnoText(errno);
    return TShareOutcome::Failed;
  }
  // A clone is tried first; if it fails, the bytes are copied.
  bool ok = ::ioctl(out.get(), FICLONE, in.get()) == 0 || CopyBytes(in.get(), out.get(), why);
  // A delayed write error shows up at close, so a copy that otherwise succeeded still fails here.
  if (!out.Close() && ok) {
    ok = false;
    if (why) *why = ErrnoText(errno);
  }
  if (!ok) {
    ::unlink(target.c_str());
    return TShareOutcome::Failed;
  }
  return TShareOutcome::Copied;
}

bool FreeSpace(const std::string& path, uint64_t& bytes) {
  struct statvfs space {};
  if (::statvfs(path.c_str(), &space) != 0) return false;
  // Counts the blocks available to unprivileged users times the fragment size, which leaves out
  // space reserved for root.
  bytes = static_cast<uint64_t>(space.f_bavail) * space.f_frsize;
  return true;
}

long MaxNameLength(const std::string& folder) {
  const long length = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  // pathconf returns -1 when there is no limit or it fails; both give 0 here.
  return length > 0 ? length : 0;
}

bool IsNameSurelyTooLong(std::string_view name, long nameMax) {
  // Only a name made entirely of ASCII characters from 1 to 126 can be judged, since it has one
  // byte per character. For example, with nameMax 255, a 300-character ASCII name gives true,
  // while a 300-byte name containing "é" gives false and is tried.
  return nameMax > 0 && name.size() > static_cast<size_t>(nameMax) &&
         std::all_of(name.begin(), name.end(), [](char c) { return c > 0 && c < 0x7F; });
}

bool SystemTakesFileName(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  // stat follows links, so a link to an executable regular file also counts.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

}  // namespace kvr::platform
