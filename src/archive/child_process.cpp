#include "archive/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "common/errors.h"
#include "common/file_descriptor.h"

extern char** environ;

namespace kvr {

namespace {

constexpr std::chrono::milliseconds PollInterval{50};
constexpr int ExecFailed = 127;

struct TFileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using TFilePtr = std::unique_ptr<std::FILE, TFileCloser>;

// The children being waited for, by process id (also their process group's id).
std::mutex& ChildrenMutex() {
  static std::mutex mutex;
  return mutex;
}
std::vector<pid_t>& Children() {
  static std::vector<pid_t> children;
  return children;
}

class TRegisteredChild {
 public:
  explicit TRegisteredChild(pid_t pid) : FPid(pid) {
    std::lock_guard<std::mutex> lock(ChildrenMutex());
    Children().push_back(pid);
  }
  ~TRegisteredChild() { Forget(); }
  TRegisteredChild(const TRegisteredChild&) = delete;
  TRegisteredChild& operator=(const TRegisteredChild&) = delete;
  // Before the child is collected: afterwards its id may belong to another process.
  void Forget() {
    std::lock_guard<std::mutex> lock(ChildrenMutex());
    auto& children = Children();
    children.erase(std::remove(children.begin(), children.end(), FPid), children.end());
  }

 private:
  pid_t FPid;
};

// The program to run: a name without "/" is looked up on the PATH here, since the child may
// only make calls that are safe after fork. A name not found is left for exec to refuse.
std::string ResolveProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  const std::string_view folders(path ? path : "/usr/local/bin:/usr/bin:/bin");
  size_t begin = 0;
  while (begin <= folders.size()) {
    size_t end = folders.find(':', begin);
    if (end == std::string_view::npos) end = folders.size();
    std::string candidate(folders.substr(begin, end - begin));
    candidate = (candidate.empty() ? "." : candidate) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    begin = end + 1;
  }
  return name;
}

// Everything the child needs, prepared before fork.
struct TChildSetup {
  const char* program;
  char* const* argv;
  const char* workingFolder;  // nullptr: stay
  int outputFd;
  int errorFd;  // receives errno when the program cannot be started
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
  const auto fail = [&] { ChildFailed(setup.errorFd); };
  setpgid(0, 0);
  // Killed when the thread that started us ends, whatever ends it; if that happened already,
  // the parent we see is another process.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail();
  if (getppid() != setup.parent) _exit(ExecFailed);
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT})
    sigaction(signal, &defaultAction, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (setup.workingFolder && chdir(setup.workingFolder) != 0) fail();
  const int in = open("/dev/null", O_RDONLY);
  if (in < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(setup.outputFd, STDOUT_FILENO) < 0 ||
      dup2(setup.outputFd, STDERR_FILENO) < 0)
    fail();
  // Nothing of ours beyond the three standard files reaches the program.
  close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  execve(setup.program, setup.argv, environ);
  ChildFailed(setup.errorFd);
}

// True once the child has ended; it is not collected yet, so its id stays ours.
bool HasEnded(pid_t pid) {
  siginfo_t info{};
  int rc = 0;
  do {
    rc = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0)
    throw EArchiverError(std::string("cannot wait for the archiver: ") + std::strerror(errno));
  return info.si_pid == pid;
}

// Collects the child; its wait status.
int Collect(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

}  // namespace

TChildResult RunChild(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                      const std::string& workingFolder, std::stop_token stop) {
  if (argv.empty() || argv[0].empty()) throw EArchiverError("no program to start");
  // A file instead of a pipe: the child can never block on a full pipe while we wait.
  TFilePtr output(std::tmpfile());
  if (!output) throw EArchiverError(std::string("cannot capture output: ") + std::strerror(errno));
  fcntl(fileno(output.get()), F_SETFD, FD_CLOEXEC);
  int errorPipe[2];
  if (pipe2(errorPipe, O_CLOEXEC) != 0)
    throw EArchiverError(std::string("cannot start the archiver: ") + std::strerror(errno));
  TFd errorRead(errorPipe[0]);
  TFd errorWrite(errorPipe[1]);

  const std::string program = ResolveProgram(argv[0]);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const TChildSetup setup{program.c_str(),
                          args.data(),
                          workingFolder.empty() ? nullptr : workingFolder.c_str(),
                          fileno(output.get()),
                          errorWrite.get(),
                          getpid()};
  const pid_t pid = fork();
  if (pid < 0)
    throw EArchiverError("cannot start the archiver \"" + argv[0] + "\": " + std::strerror(errno));
  if (pid == 0) ChildMain(setup);
  setpgid(pid, pid);  // also here, so that the group exists before we might kill it
  TRegisteredChild registered(pid);
  errorWrite.Close();
  int childError = 0;
  ssize_t got = 0;
  do {
    got = read(errorRead.get(), &childError, sizeof childError);
  } while (got < 0 && errno == EINTR);
  if (got > 0) {
    registered.Forget();
    Collect(pid);
    throw EArchiverError("cannot start the archiver \"" + argv[0] +
                         "\": " + std::strerror(childError));
  }

  TChildResult result;
  const auto start = std::chrono::steady_clock::now();
  while (!HasEnded(pid)) {
    result.stopped = stop.stop_requested();
    result.timedOut = !result.stopped && std::chrono::steady_clock::now() - start >= timeout;
    if (result.stopped || result.timedOut) {
      kill(-pid, SIGKILL);  // the child's own process group, nothing else
      break;
    }
    std::this_thread::sleep_for(PollInterval);
  }
  registered.Forget();
  const int status = Collect(pid);
  result.exitCode = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.output = ReadCapturedOutput(output.get());
  return result;
}

void KillRunningChildren() noexcept {
  std::lock_guard<std::mutex> lock(ChildrenMutex());
  for (pid_t pid : Children()) kill(-pid, SIGKILL);
}

std::string ReadCapturedOutput(std::FILE* file) {
  std::string text;
  std::rewind(file);
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  return text;
}

}  // namespace kvr
