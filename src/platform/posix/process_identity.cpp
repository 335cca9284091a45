#include "platform/process_identity.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

namespace kvr::platform {

namespace {

// The first bytes of a file; empty when it cannot be read, with errno telling why.
std::optional<std::string> ReadSmallFile(const std::string& path, size_t limit) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text(limit, '\0');
  size_t got = 0;
  while (got < limit) {
    const ssize_t n = read(fd, text.data() + got, limit - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  text.resize(got);
  return text;
}

std::optional<std::string> BootId() {
  std::optional<std::string> text = ReadSmallFile("/proc/sys/kernel/random/boot_id", 512);
  if (!text) return std::nullopt;
  const size_t end = text->find_first_of(" \n");
  std::string id = text->substr(0, end);
  if (id.empty()) return std::nullopt;
  return id;
}

// The start time of a running process in clock ticks since boot (/proc/<pid>/stat, field 22);
// empty when there is no such process. `known` turns false when /proc cannot tell (then nothing
// may be concluded).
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

}  // namespace

std::optional<TProcessIdentity> ThisProcessIdentity() {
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

bool HasEnded(const TProcessIdentity& process) {
  const auto boot = BootId();
  if (!boot) return false;
  if (*boot != process.boot) return true;
  bool known = false;
  const auto startTime = StartTimeOf(process.pid, known);
  if (!known) return false;
  return !startTime || *startTime != process.startTime;
}

long ThisProcessId() { return static_cast<long>(getpid()); }

}  // namespace kvr::platform
