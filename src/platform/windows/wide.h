#pragma once

// The Windows headers, <windows.h> first as the others need it; clang-format would sort them.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <tlhelp32.h>
// clang-format on

#include <string>
#include <string_view>

// Text and errors at the boundary to the Windows API: UTF-8 inside, UTF-16 at every call.
namespace kvr::platform::windows {

std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);

// The UTF-16 form of a path for the file calls: "/" as "\", and a long absolute path made
// whole and given the \\?\ prefix, so that it works beyond MAX_PATH on every Windows 10.
std::wstring WidePath(const std::string& utf8);

// The event through which a stop is passed on to the process `pid` when it catches stops
// (CatchStopRequests): works where no console joins the two processes (a program started without
// a console; Wine, which does not deliver console events to a process group).
inline std::wstring StopEventName(unsigned long pid) {
  return L"Local\\kvr-stop-" + std::to_wstring(pid);
}

// The errno value that means what a Windows error means.
int ErrnoOf(DWORD error);
// Sets errno from GetLastError(); returns -1 for the caller to pass on.
int FailWithLastError();

// Owns a handle: closes it when it goes out of scope.
class THandle {
 public:
  explicit THandle(HANDLE handle = nullptr) : FHandle(handle) {}
  ~THandle() { Reset(); }
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  HANDLE get() const { return FHandle; }
  bool valid() const { return FHandle && FHandle != INVALID_HANDLE_VALUE; }
  HANDLE Release() {
    HANDLE handle = FHandle;
    FHandle = nullptr;
    return handle;
  }
  void Reset(HANDLE handle = nullptr) {
    if (valid()) CloseHandle(FHandle);
    FHandle = handle;
  }

 private:
  HANDLE FHandle;
};

}  // namespace kvr::platform::windows
