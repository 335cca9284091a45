#include "platform/process_identity.h"

#include "platform/windows/wide.h"

namespace kvr::platform {

using windows::THandle;

namespace {

// The creation time of a process in 100 ns steps since 1601: no two processes of one id share it.
bool CreationTime(HANDLE process, unsigned long long& time) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return false;
  time = (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  return true;
}

}  // namespace

std::optional<TProcessIdentity> ThisProcessIdentity() {
  TProcessIdentity identity;
  identity.pid = static_cast<long>(GetCurrentProcessId());
  identity.boot.push_back('-');  // (assigning "-" trips a false -Wrestrict of GCC 12)
  if (!CreationTime(GetCurrentProcess(), identity.startTime)) return std::nullopt;
  return identity;
}

bool HasEnded(const TProcessIdentity& process) {
  if (process.pid <= 0) return false;
  // Recorded by a run of another system or boot form: not one of this Windows.
  if (process.boot != "-") return true;
  THandle handle(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE,
                             static_cast<DWORD>(process.pid)));
  // No process of that id; a process we may not look at may well be the owner.
  if (!handle.valid()) return GetLastError() == ERROR_INVALID_PARAMETER;
  unsigned long long startTime = 0;
  if (!CreationTime(handle.get(), startTime)) return false;
  if (startTime != process.startTime) return true;
  // The process object lives on while someone holds it, after the process has ended.
  return WaitForSingleObject(handle.get(), 0) == WAIT_OBJECT_0;
}

long ThisProcessId() { return static_cast<long>(GetCurrentProcessId()); }

}  // namespace kvr::platform
