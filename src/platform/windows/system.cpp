/*
 * Wraps the Windows calls the rest of the program needs for core counts, its own executable,
 * arguments, the console, local time and environment variables, handing text back as UTF-8 through
 * Utf8 and Wide. PrepareConsole is the one call with lasting state: it records the console's
 * former output code page in ConsoleOutputPage and registers RestoreConsole with atexit to put it
 * back. IsTerminal and IsBrokenPipe let callers decide how to write to the standard streams that
 * PrepareConsole has set up.
 */
#include "platform/system.h"

#include <bit>
#include <cstdlib>
#include <thread>

#include "platform/windows/wide.h"

namespace kvr::platform {

using windows::Utf8;

unsigned CoreCount() {
  DWORD_PTR process = 0, system = 0;
  // Counts only the cores this process may run on, so an affinity mask of 0b1011 gives 3; an empty
  // or unreadable mask falls back to the hardware count, and a count of 0 becomes 1.
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
    return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? cores : 1;
}

std::string SelfExecutable() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A length equal to the buffer size means the path was cut off, so the buffer doubles (260,
    // 520, ...) and the call repeats; a failing call gives an empty string.
    if (length < path.size()) return Utf8({path.data(), length});
    path.resize(path.size() * 2);
  }
}

std::string ExecutableFolder() {
  const std::string program = SelfExecutable();
  // Either separator counts: "C:\tools\kvr.exe" gives "C:\tools", and a bare name gives "".
  const size_t slash = program.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : program.substr(0, slash);
}

std::string ProgramFileName(std::string_view name) {
  const std::string program(name);
  // The extension test ignores case, so "Tool.EXE" stays as it is, while "tool" and "a" become
  // "tool.exe" and "a.exe".
  if (program.size() >= 4) {
    std::string extension = program.substr(program.size() - 4);
    for (char& c : extension)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (extension == ".exe") return program;
  }
  return program + ".exe";
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  int count = 0;
  // The arguments come from the process's UTF-16 command line, converted to UTF-8; argv is used
  // only when that parse fails.
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!arguments) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> utf8;
  for (int i = 0; i < count; ++i) utf8.push_back(Utf8(arguments[i]));
  LocalFree(arguments);
  return utf8;
}

namespace {

UINT ConsoleOutputPage = 0;

void RestoreConsole() {
  if (ConsoleOutputPage != 0) SetConsoleOutputCP(ConsoleOutputPage);
}

// Escape sequences (the progress line's "erase to the end") are read, not shown.
void EnableEscapes(DWORD stream) {
  const HANDLE handle = GetStdHandle(stream);
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode))
    SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING | ENABLE_PROCESSED_OUTPUT);
}

}  // namespace

void PrepareConsole() {
  // Binary mode stops the C runtime from turning "\n" into "\r\n" on output and "\r\n" back into
  // "\n" on input.
  for (std::FILE* stream : {stdin, stdout, stderr}) _setmode(_fileno(stream), _O_BINARY);
  const UINT page = GetConsoleOutputCP();
  // The page is switched only when it differs from UTF-8 and the switch succeeds, so
  // RestoreConsole never sets a page that was not there before.
  if (page != 0 && page != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
    ConsoleOutputPage = page;
    std::atexit(RestoreConsole);
  }
  EnableEscapes(STD_OUTPUT_HANDLE);
  EnableEscapes(STD_ERROR_HANDLE);
}

bool IsTerminal(std::FILE* stream) {
  DWORD mode = 0;
  // GetConsoleMode succeeds only for a console handle, so pipes and files count as not a terminal.
  return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), &mode) != 0;
}

// The C runtime reports a write into a pipe whose reader is gone as EPIPE, or as EINVAL when the
// pipe is closing (ERROR_NO_DATA).
bool IsBrokenPipe(int error) {
  return error == EPIPE || (error == EINVAL && GetLastError() == ERROR_NO_DATA);
}

bool LocalTime(std::time_t moment, std::tm& local) { return localtime_s(&local, &moment) == 0; }

std::optional<std::string> EnvironmentValue(const std::string& name) {
  const std::wstring wide = windows::Wide(name);
  // The first call returns the size needed including the terminating null, or 0 when the variable
  // is absent; the second returns the length without the null, and a length not below size means
  // the value did not fit.
  const DWORD size = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(wide.c_str(), value.data(), size);
  if (length >= size) return std::nullopt;
  value.resize(length);
  return Utf8(value);
}

// The system's copy and the C runtime's copy (getenv) both.
void SetEnvironmentValue(const std::string& name, const std::optional<std::string>& value) {
  const std::wstring wide = windows::Wide(name);
  const std::wstring text = value ? windows::Wide(*value) : std::wstring();
  SetEnvironmentVariableW(wide.c_str(), value ? text.c_str() : nullptr);
  // With an empty text _wputenv_s removes the variable from the runtime's copy, matching the
  // nullptr passed to the system for no value.
  _wputenv_s(wide.c_str(), text.c_str());
}

}  // namespace kvr::platform
