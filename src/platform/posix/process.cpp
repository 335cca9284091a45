#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/stop_requests.h"

extern char** environ;

namespace kvr::platform {

static_assert(StopHangup == SIGHUP && StopInterrupt == SIGINT && StopBrokenPipe == SIGPIPE &&
              StopTerminate == SIGTERM);

namespace {

constexpr int ExecFailed = 127;

// Everything the child needs, prepared before fork.
struct TChildSetup {
  const char* program;
  char* const* argv;
  const char* workingFolder;  // nullptr: stay
  int outputFd;               // -1: ours
  int errorFd;                // -1: ours
  bool defaultStopHandling;
  int orphanSignal;
  int failureFd;  // receives errno when the program cannot be started
  pid_t parent;
};

// Tells the parent why the program could not be started, and ends the child.
[[noreturn]] void ChildFailed(int errorFd) {
  const int error = errno;
  [[maybe_unused]] const ssize_t ignored = write(errorFd, &error, sizeof error);
  _exit(ExecFailed);
}

// Runs in the forked child: only async-signal-safe calls until the program replaces us.
[[noreturn]] void ChildMain(const TChildSetup& setup) {
  const auto fail = [&] { ChildFailed(setup.failureFd); };
  setpgid(0, 0);
  // Told when the thread that started us ends, whatever ends it; if that happened already, the
  // parent we see is another process.
  if (prctl(PR_SET_PDEATHSIG, setup.orphanSignal) != 0) fail();
  if (getppid() != setup.parent) _exit(ExecFailed);
  if (setup.defaultStopHandling) {
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT})
      sigaction(signal, &defaultAction, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
  }
  if (setup.workingFolder && chdir(setup.workingFolder) != 0) fail();
  const int in = open("/dev/null", O_RDONLY);
  if (in < 0 || dup2(in, STDIN_FILENO) < 0) fail();
  if (setup.outputFd >= 0 && dup2(setup.outputFd, STDOUT_FILENO) < 0) fail();
  if (setup.errorFd >= 0 && dup2(setup.errorFd, STDERR_FILENO) < 0) fail();
  // Nothing of ours beyond the three standard files reaches the program.
  close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  execve(setup.program, setup.argv, environ);
  ChildFailed(setup.failureFd);
}

}  // namespace

struct TChildProcess::TState {
  pid_t pid = -1;
  std::mutex mutex;
  bool collected = false;
};

TChildProcess::TChildProcess(const std::string& program, const std::vector<std::string>& argv,
                             const TChildOptions& options)
    : FState(std::make_unique<TState>()) {
  if (program.empty()) throw std::system_error(ENOENT, std::generic_category());
  int errorPipe[2];
  if (pipe2(errorPipe, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category());
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const TChildSetup setup{program.c_str(),
                          args.data(),
                          options.workingFolder.empty() ? nullptr : options.workingFolder.c_str(),
                          options.outputFd,
                          options.errorFd,
                          options.defaultStopHandling,
                          options.askToStopWhenOrphaned ? SIGTERM : SIGKILL,
                          errorPipe[1],
                          getpid()};
  const pid_t pid = fork();
  if (pid == 0) ChildMain(setup);
  const int forkError = errno;
  close(errorPipe[1]);
  if (pid < 0) {
    close(errorPipe[0]);
    throw std::system_error(forkError, std::generic_category());
  }
  setpgid(pid, pid);  // also here, so that the group exists before we might kill it
  FState->pid = pid;
  int childError = 0;
  ssize_t got = 0;
  do {
    got = read(errorPipe[0], &childError, sizeof childError);
  } while (got < 0 && errno == EINTR);
  close(errorPipe[0]);
  if (got > 0) {
    Wait();
    throw std::system_error(childError, std::generic_category());
  }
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

long TChildProcess::Id() const { return FState->pid; }

// The child is not collected here, so its id stays ours.
bool TChildProcess::HasEnded() {
  siginfo_t info{};
  int rc = 0;
  do {
    rc = waitid(P_PID, static_cast<id_t>(FState->pid), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) throw std::system_error(errno, std::generic_category());
  return info.si_pid == FState->pid;
}

TChildExit TChildProcess::Wait() {
  {
    // From here on its id may belong to another process: nothing is sent to it any more.
    std::lock_guard<std::mutex> lock(FState->mutex);
    if (FState->collected) return {};
    FState->collected = true;
  }
  int status = 0;
  while (waitpid(FState->pid, &status, 0) < 0) {
    if (errno != EINTR) return {};
  }
  TChildExit exit;
  if (WIFEXITED(status)) exit.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) exit.signal = WTERMSIG(status);
  return exit;
}

void TChildProcess::Kill() noexcept {
  std::lock_guard<std::mutex> lock(FState->mutex);
  if (!FState->collected) kill(-FState->pid, SIGKILL);  // the child's own group, nothing else
}

void TChildProcess::PassStop(int request) noexcept {
  std::lock_guard<std::mutex> lock(FState->mutex);
  if (!FState->collected) kill(FState->pid, request);
}

std::string DescribeExit(const TChildExit& exit) {
  if (exit.signal != 0) {
    const char* name = sigabbrev_np(exit.signal);
    return std::string("ended by SIG") + (name ? name : std::to_string(exit.signal).c_str());
  }
  return "exited with code " + std::to_string(exit.code);
}

std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  const std::string_view folders(path ? path : "/usr/local/bin:/usr/bin:/bin");
  size_t begin = 0;
  while (begin <= folders.size()) {
    size_t end = folders.find(':', begin);
    if (end == std::string_view::npos) end = folders.size();
    std::string candidate(folders.substr(begin, end - begin));
    candidate = (candidate.empty() ? "." : candidate) + "/" + name;
    struct stat info {};
    if (access(candidate.c_str(), X_OK) == 0 && stat(candidate.c_str(), &info) == 0 &&
        S_ISREG(info.st_mode))
      return candidate;
    begin = end + 1;
  }
  return {};
}

namespace {

std::string AsciiUpper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

// The process id a /proc entry names, or 0 for the other entries.
pid_t ProcessId(const std::filesystem::path& entry) {
  const std::string name = entry.filename().native();
  if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) return 0;
  return static_cast<pid_t>(std::strtol(name.c_str(), nullptr, 10));
}

}  // namespace

// Looks at the executable behind each process (/proc/<pid>/exe), never at its self-chosen
// name, so a process cannot pose as another one. Processes we may not inspect are skipped, and
// so is this process itself.
bool KillProcessesNamed(std::string_view name) {
  namespace fs = std::filesystem;
  const std::string wanted = AsciiUpper(name);
  bool outcome = false;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const pid_t pid = ProcessId(it->path());
    if (pid <= 0 || pid == getpid()) continue;
    std::error_code linkError;
    const fs::path exe = fs::read_symlink(it->path() / "exe", linkError);
    if (linkError) continue;
    if (AsciiUpper(exe.filename().native()) != wanted && AsciiUpper(exe.native()) != wanted)
      continue;
    outcome = kill(pid, SIGKILL) == 0;
  }
  return outcome;
}

}  // namespace kvr::platform
