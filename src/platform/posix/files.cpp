#include "platform/files.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kvr::platform {

int OpenFile(const std::string& path, unsigned flags, unsigned mode) {
  int how = O_CLOEXEC;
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
  return ::open(path.c_str(), how, static_cast<mode_t>(mode));
}

int CreateUniqueFile(std::string& pattern) { return ::mkostemp(pattern.data(), O_CLOEXEC); }

// O_TMPFILE where the file system has it, else a named file removed at once.
int OpenUnnamedFile(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string pattern =
      folder + (folder.empty() || folder.back() != '/' ? "/" : "") + ".kvr-spool-XXXXXX";
  fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(pattern.c_str());
  return fd;
}

int OpenScratchFile() {
  std::FILE* file = std::tmpfile();
  if (!file) return -1;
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
      if (written == 0) errno = ENOSPC;
      return false;
    }
    next += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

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

void CopyPermissions(int fd, const std::string& model) {
  struct stat info {};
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
      const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0);
      if (n > 0) continue;
      if (n == 0) return true;
      if (errno == EINTR) continue;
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
  if (errno == EEXIST) return TShareOutcome::Exists;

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
  bool ok = ::ioctl(out.get(), FICLONE, in.get()) == 0 || CopyBytes(in.get(), out.get(), why);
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
  bytes = static_cast<uint64_t>(space.f_bavail) * space.f_frsize;
  return true;
}

long MaxNameLength(const std::string& folder) {
  const long length = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return length > 0 ? length : 0;
}

bool SystemTakesFileName(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

}  // namespace kvr::platform
