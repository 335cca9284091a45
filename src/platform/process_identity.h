#pragma once

#include <optional>
#include <string>

// A process told apart from any later one that gets the same id: for owner files that say which
// process a temporary folder belongs to.
namespace kvr::platform {

struct TProcessIdentity {
  long pid = 0;
  // When the process started (POSIX: clock ticks since boot; Windows: its creation time).
  unsigned long long startTime = 0;
  // The boot the process runs in (POSIX: the kernel's boot id; Windows: "-", the creation
  // time alone tells processes apart).
  std::string boot;
};

// This process; empty when the system cannot tell (no /proc).
std::optional<TProcessIdentity> ThisProcessIdentity();

// True only when the process has certainly ended: another boot, no process of that id, or one
// that started at another time. False when it runs or when the system cannot tell.
bool HasEnded(const TProcessIdentity& process);

long ThisProcessId();

}  // namespace kvr::platform
