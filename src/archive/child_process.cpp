#include "archive/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include "common/errors.h"

extern char** environ;

namespace kvr {

namespace {

constexpr std::chrono::milliseconds PollInterval{50};

struct TFileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using TFilePtr = std::unique_ptr<std::FILE, TFileCloser>;

// posix_spawn's attribute and file-action objects, released on every path.
class TSpawnSetup {
 public:
  explicit TSpawnSetup(int outputFd) {
    posix_spawnattr_init(&FAttributes);
    posix_spawn_file_actions_init(&FActions);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&FAttributes, &none);
    posix_spawnattr_setsigdefault(&FAttributes, &defaults);
    posix_spawnattr_setpgroup(&FAttributes, 0);
    posix_spawnattr_setflags(
        &FAttributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_addopen(&FActions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&FActions, outputFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&FActions, outputFd, STDERR_FILENO);
  }
  ~TSpawnSetup() {
    posix_spawn_file_actions_destroy(&FActions);
    posix_spawnattr_destroy(&FAttributes);
  }
  TSpawnSetup(const TSpawnSetup&) = delete;
  TSpawnSetup& operator=(const TSpawnSetup&) = delete;
  const posix_spawnattr_t* attributes() const { return &FAttributes; }
  const posix_spawn_file_actions_t* actions() const { return &FActions; }

 private:
  posix_spawnattr_t FAttributes;
  posix_spawn_file_actions_t FActions;
};

std::string ReadAll(std::FILE* file) {
  std::string text;
  std::rewind(file);
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  return text;
}

// The wait status of the child; empty while it still runs.
std::optional<int> WaitFor(pid_t pid, int options) {
  int status = 0;
  pid_t result = 0;
  do {
    result = waitpid(pid, &status, options);
  } while (result < 0 && errno == EINTR);
  if (result == 0) return std::nullopt;
  if (result < 0)
    throw EArchiverError(std::string("cannot wait for the archiver: ") + std::strerror(errno));
  return status;
}

}  // namespace

TChildResult RunChild(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  if (argv.empty() || argv[0].empty()) throw EArchiverError("no program to start");
  // A file instead of a pipe: the child can never block on a full pipe while we wait.
  TFilePtr output(std::tmpfile());
  if (!output) throw EArchiverError(std::string("cannot capture output: ") + std::strerror(errno));
  TSpawnSetup setup(fileno(output.get()));

  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const bool search = argv[0].find('/') == std::string::npos;
  pid_t pid = 0;
  const int rc = (search ? posix_spawnp : posix_spawn)(&pid, argv[0].c_str(), setup.actions(),
                                                       setup.attributes(), args.data(), environ);
  if (rc != 0)
    throw EArchiverError("cannot start the archiver \"" + argv[0] + "\": " + std::strerror(rc));

  TChildResult result;
  const auto start = std::chrono::steady_clock::now();
  std::optional<int> status = WaitFor(pid, WNOHANG);
  while (!status) {
    if (std::chrono::steady_clock::now() - start >= timeout) {
      kill(-pid, SIGKILL);  // the child's own process group, nothing else
      status = WaitFor(pid, 0);
      result.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(PollInterval);
    status = WaitFor(pid, WNOHANG);
  }
  result.exitCode = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  result.output = ReadAll(output.get());
  return result;
}

}  // namespace kvr
