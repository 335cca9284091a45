#include "platform/process.h"

#include <cerrno>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/stop_requests.h"
#include "platform/system.h"
#include "platform/windows/wide.h"

namespace kvr::platform {

using windows::THandle;
using windows::Utf8;
using windows::Wide;
using windows::WidePath;

namespace {

// The exit code of a child we killed: what a POSIX shell reports for one ended by SIGKILL.
constexpr UINT KilledExitCode = 128 + 9;

[[noreturn]] void ThrowLastError() {
  throw std::system_error(windows::ErrnoOf(GetLastError()), std::generic_category());
}

// One argument as the C runtime's command-line splitting (and CommandLineToArgvW) reads it
// back: quoted when it holds blanks or quotes or is empty; a quote escaped with a backslash,
// and the backslashes before a quote, or before the closing quote, doubled.
void AppendQuoted(std::wstring& line, const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

std::wstring CommandLine(const std::vector<std::string>& argv) {
  std::wstring line;
  for (const std::string& argument : argv) {
    if (!line.empty()) line += L' ';
    AppendQuoted(line, Wide(argument));
  }
  return line;
}

// An inheritable duplicate of `handle` for the child; null when there is none to give.
HANDLE InheritableCopy(HANDLE handle) {
  if (!handle || handle == INVALID_HANDLE_VALUE) return nullptr;
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS))
    return nullptr;
  return copy;
}

HANDLE OpenNullDevice() {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     OPEN_EXISTING, 0, nullptr);
}

// A job that kills everything in it when its last handle (ours) closes.
HANDLE CreateKillingJob() {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (!job) ThrowLastError();
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    const DWORD error = GetLastError();
    CloseHandle(job);
    SetLastError(error);
    ThrowLastError();
  }
  return job;
}

// The list of handles the child inherits, and nothing else of ours.
class TAttributeList {
 public:
  explicit TAttributeList(std::vector<HANDLE>& handles) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    FBuffer.resize(size);
    FList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(FBuffer.data());
    if (!InitializeProcThreadAttributeList(FList, 1, 0, &size)) ThrowLastError();
    FInitialised = true;
    if (!UpdateProcThreadAttribute(FList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                   handles.size() * sizeof(HANDLE), nullptr, nullptr))
      ThrowLastError();
  }
  ~TAttributeList() {
    if (FInitialised) DeleteProcThreadAttributeList(FList);
  }
  TAttributeList(const TAttributeList&) = delete;
  TAttributeList& operator=(const TAttributeList&) = delete;
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return FList; }

 private:
  std::vector<char> FBuffer;
  LPPROC_THREAD_ATTRIBUTE_LIST FList = nullptr;
  bool FInitialised = false;
};

}  // namespace

struct TChildProcess::TState {
  THandle process;
  THandle job;
  DWORD pid = 0;
  std::mutex mutex;
  bool collected = false;
};

// The child starts suspended, joins its job, and only then runs: nothing it starts can leave
// the job before. In a console process group of its own it ignores Ctrl-C typed at the console
// (as the POSIX child in its own process group does not get the terminal's SIGINT); PassStop
// sends it Ctrl-Break.
TChildProcess::TChildProcess(const std::string& program, const std::vector<std::string>& argv,
                             const TChildOptions& options)
    : FState(std::make_unique<TState>()) {
  if (program.empty()) throw std::system_error(ENOENT, std::generic_category());
  THandle input(OpenNullDevice());
  if (!input.valid()) ThrowLastError();
  THandle output(InheritableCopy(options.outputFd >= 0
                                     ? reinterpret_cast<HANDLE>(_get_osfhandle(options.outputFd))
                                     : GetStdHandle(STD_OUTPUT_HANDLE)));
  THandle error(InheritableCopy(options.errorFd >= 0
                                    ? reinterpret_cast<HANDLE>(_get_osfhandle(options.errorFd))
                                    : GetStdHandle(STD_ERROR_HANDLE)));
  std::vector<HANDLE> inherited{input.get()};
  for (const THandle* handle : {&output, &error})
    if (handle->valid()) inherited.push_back(handle->get());
  const TAttributeList attributes(inherited);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input.get();
  startup.StartupInfo.hStdOutput = output.get();
  startup.StartupInfo.hStdError = error.get();
  startup.lpAttributeList = attributes.get();
  std::wstring commandLine = CommandLine(argv);
  const std::wstring folder =
      options.workingFolder.empty() ? std::wstring() : WidePath(options.workingFolder);
  FState->job.Reset(CreateKillingJob());
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(WidePath(program).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                      EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP |
                          CREATE_UNICODE_ENVIRONMENT,
                      nullptr, folder.empty() ? nullptr : folder.c_str(), &startup.StartupInfo,
                      &started))
    ThrowLastError();
  THandle thread(started.hThread);
  FState->process.Reset(started.hProcess);
  FState->pid = started.dwProcessId;
  if (!AssignProcessToJobObject(FState->job.get(), started.hProcess)) {
    const DWORD cause = GetLastError();
    TerminateProcess(started.hProcess, KilledExitCode);
    WaitForSingleObject(started.hProcess, INFINITE);
    FState->collected = true;
    SetLastError(cause);
    ThrowLastError();
  }
  ResumeThread(thread.get());
}

TChildProcess::~TChildProcess() {
  if (!FState) return;
  {
    std::lock_guard<std::mutex> lock(FState->mutex);
    if (FState->collected) return;
  }
  Kill();
  Wait();
}

long TChildProcess::Id() const { return static_cast<long>(FState->pid); }

bool TChildProcess::HasEnded() {
  const DWORD state = WaitForSingleObject(FState->process.get(), 0);
  if (state == WAIT_FAILED) ThrowLastError();
  return state == WAIT_OBJECT_0;
}

TChildExit TChildProcess::Wait() {
  {
    std::lock_guard<std::mutex> lock(FState->mutex);
    if (FState->collected) return {};
    FState->collected = true;
  }
  WaitForSingleObject(FState->process.get(), INFINITE);
  DWORD code = 0;
  TChildExit exit;
  if (GetExitCodeProcess(FState->process.get(), &code)) exit.code = static_cast<int>(code);
  // What the child started and left running goes with its job, as a process group would not
  // on POSIX: nothing of it may outlive the child here.
  FState->job.Reset();
  return exit;
}

void TChildProcess::Kill() noexcept {
  std::lock_guard<std::mutex> lock(FState->mutex);
  if (!FState->collected) TerminateJobObject(FState->job.get(), KilledExitCode);
}

// Ctrl-Break reaches a process group that shares our console; without a console no request
// can be sent, and the child is killed instead.
void TChildProcess::PassStop(int) noexcept {
  std::lock_guard<std::mutex> lock(FState->mutex);
  if (FState->collected) return;
  // A child that catches stops (this program) has its event; any other gets Ctrl-Break, where a
  // console joins us; else nothing but the kill is left.
  if (const HANDLE event =
          OpenEventW(EVENT_MODIFY_STATE, FALSE, windows::StopEventName(FState->pid).c_str())) {
    const BOOL set = SetEvent(event);
    CloseHandle(event);
    if (set) return;
  }
  if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, FState->pid))
    TerminateJobObject(FState->job.get(), KilledExitCode);
}

std::string DescribeExit(const TChildExit& exit) {
  return "exited with code " + std::to_string(exit.code);
}

namespace {

bool IsFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool HasExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && name.find_first_of("\\/", dot) == std::string::npos;
}

// `path`, or with ".exe" when only that names a file, as the system's own search would add it.
std::string WithProgramExtension(const std::string& path) {
  if (HasExtension(path) || IsFile(path)) return path;
  return IsFile(path + ".exe") ? path + ".exe" : path;
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  return folder + (last == '\\' || last == '/' ? "" : "\\") + name;
}

}  // namespace

std::string FindProgram(const std::string& name) {
  if (name.find_first_of("\\/:") != std::string::npos) return WithProgramExtension(name);
  const std::string fileName = HasExtension(name) ? name : name + ".exe";
  // 7-Zip ships beside the program.
  const std::string shipped = Join(Join(ExecutableFolder(), "addins\\7zip"), fileName);
  if (IsFile(shipped)) return shipped;
  const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (size == 0) return {};
  std::vector<wchar_t> value(size);
  const DWORD length = GetEnvironmentVariableW(L"PATH", value.data(), size);
  const std::string folders = Utf8({value.data(), length < size ? length : 0});
  size_t begin = 0;
  while (begin < folders.size()) {
    size_t end = folders.find(';', begin);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(begin, end - begin);
    if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"')
      folder = folder.substr(1, folder.size() - 2);
    if (!folder.empty() && IsFile(Join(folder, fileName))) return Join(folder, fileName);
    begin = end + 1;
  }
  return {};
}

namespace {

std::string AsciiUpper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::string FullImagePath(HANDLE process) {
  std::vector<wchar_t> path(32768);
  DWORD size = static_cast<DWORD>(path.size());
  if (!QueryFullProcessImageNameW(process, 0, path.data(), &size)) return {};
  return Utf8({path.data(), size});
}

}  // namespace

bool KillProcessesNamed(std::string_view name) {
  const std::string wanted = AsciiUpper(std::string(name));
  THandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.valid()) return false;
  bool outcome = false;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (bool more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID == GetCurrentProcessId() || entry.th32ProcessID == 0) continue;
    THandle process(OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                entry.th32ProcessID));
    if (!process.valid()) continue;
    if (AsciiUpper(Utf8(entry.szExeFile)) != wanted &&
        AsciiUpper(FullImagePath(process.get())) != wanted)
      continue;
    outcome = TerminateProcess(process.get(), 0) != 0;
  }
  return outcome;
}

}  // namespace kvr::platform
