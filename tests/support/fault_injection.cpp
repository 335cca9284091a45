// Loaded into kvr-export with LD_PRELOAD by the tests that need a fault at one exact moment.
// KVR_FAULT="ACTION:GLOB" acts once, on the first file name (the last path component) that
// matches the shell pattern GLOB:
//   kill-after-create   SIGKILL right after the file or folder was created (or linked);
//   stop-after-rename   SIGTERM twice (the second cuts the run short) right after a file was
//                       renamed to that name, then a pause before the rename returns;
//   enospc-on-write     every write to a file of that name fails with ENOSPC.
#include <dlfcn.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>

namespace {

enum class TAction { None, KillAfterCreate, StopAfterRename, EnospcOnWrite };

struct TFault {
  TAction action = TAction::None;
  std::string glob;
};

const TFault& Fault() {
  static const TFault fault = [] {
    TFault parsed;
    const char* text = getenv("KVR_FAULT");
    if (!text) return parsed;
    const std::string value(text);
    const size_t colon = value.find(':');
    if (colon == std::string::npos) return parsed;
    const std::string action = value.substr(0, colon);
    parsed.glob = value.substr(colon + 1);
    if (action == "kill-after-create") parsed.action = TAction::KillAfterCreate;
    if (action == "stop-after-rename") parsed.action = TAction::StopAfterRename;
    if (action == "enospc-on-write") parsed.action = TAction::EnospcOnWrite;
    return parsed;
  }();
  return fault;
}

bool Matches(TAction action, const char* path) {
  const TFault& fault = Fault();
  if (fault.action != action || !path) return false;
  const char* slash = strrchr(path, '/');
  return fnmatch(fault.glob.c_str(), slash ? slash + 1 : path, 0) == 0;
}

std::atomic<bool> acted{false};

// Acts once, on the first match.
void Act(TAction action, const char* path) {
  if (!Matches(action, path) || acted.exchange(true)) return;
  if (action == TAction::KillAfterCreate) kill(getpid(), SIGKILL);
  if (action == TAction::StopAfterRename) {
    kill(getpid(), SIGTERM);
    usleep(300'000);  // the first stops the run; the second, a moment later, cuts it short
    kill(getpid(), SIGTERM);
    usleep(1'000'000);
  }
}

template <typename T>
T Next(const char* name) {
  return reinterpret_cast<T>(dlsym(RTLD_NEXT, name));
}

int OpenWith(const char* name, int dirfd, const char* path, int flags, mode_t mode) {
  int fd;
  if (dirfd == AT_FDCWD && (strcmp(name, "open") == 0 || strcmp(name, "open64") == 0)) {
    fd = Next<int (*)(const char*, int, ...)>(name)(path, flags, mode);
  } else {
    fd = Next<int (*)(int, const char*, int, ...)>(name)(dirfd, path, flags, mode);
  }
  if (fd >= 0 && (flags & O_CREAT)) Act(TAction::KillAfterCreate, path);
  return fd;
}

mode_t ModeOf(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  return OpenWith("open", AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  return OpenWith("open64", AT_FDCWD, path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  return OpenWith("openat", dirfd, path, flags, mode);
}

int mkdir(const char* path, mode_t mode) noexcept {
  const int result = Next<int (*)(const char*, mode_t)>("mkdir")(path, mode);
  if (result == 0) Act(TAction::KillAfterCreate, path);
  return result;
}

char* mkdtemp(char* pattern) noexcept {
  char* result = Next<char* (*)(char*)>("mkdtemp")(pattern);
  if (result) Act(TAction::KillAfterCreate, result);
  return result;
}

int mkostemp(char* pattern, int flags) {
  const int fd = Next<int (*)(char*, int)>("mkostemp")(pattern, flags);
  if (fd >= 0) Act(TAction::KillAfterCreate, pattern);
  return fd;
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) noexcept {
  const int result = Next<int (*)(int, const char*, int, const char*, int)>("linkat")(
      fromDir, from, toDir, to, flags);
  if (result == 0) Act(TAction::KillAfterCreate, to);
  return result;
}

int rename(const char* from, const char* to) noexcept {
  const int result = Next<int (*)(const char*, const char*)>("rename")(from, to);
  if (result == 0) Act(TAction::StopAfterRename, to);
  return result;
}

ssize_t write(int fd, const void* bytes, size_t size) {
  if (Fault().action == TAction::EnospcOnWrite) {
    char link[64];
    char path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length > 0) {
      path[length] = '\0';
      if (Matches(TAction::EnospcOnWrite, path)) {
        errno = ENOSPC;
        return -1;
      }
    }
  }
  return Next<ssize_t (*)(int, const void*, size_t)>("write")(fd, bytes, size);
}

}  // extern "C"
