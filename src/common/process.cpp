#include "common/process.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "common/unicode.h"

namespace kvr {

namespace fs = std::filesystem;

namespace {

// The process id a /proc entry names, or 0 for the other entries.
pid_t ProcessId(const fs::path& entry) {
  const std::string name = entry.filename().string();
  if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) return 0;
  return static_cast<pid_t>(std::strtol(name.c_str(), nullptr, 10));
}

}  // namespace

// Looks at the executable behind each process (/proc/<pid>/exe), never at its self-chosen
// name, so a process cannot pose as another one. Processes we may not inspect are skipped, and
// so is this process itself.
bool KillTask(std::string_view name) {
  const std::string wanted = AsciiUpper(name);
  bool outcome = false;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const pid_t pid = ProcessId(it->path());
    if (pid <= 0 || pid == getpid()) continue;
    std::error_code linkError;
    const fs::path exe = fs::read_symlink(it->path() / "exe", linkError);
    if (linkError) continue;
    if (AsciiUpper(exe.filename().string()) != wanted && AsciiUpper(exe.string()) != wanted)
      continue;
    outcome = kill(pid, SIGKILL) == 0;
  }
  return outcome;
}

}  // namespace kvr
