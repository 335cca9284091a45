/*
 * Starts kvr-export as a forked child with standard input from /dev/null and its output and errors
 * sent to files, with an optional file size limit and an optional preloaded fault library.
 * TExporter owns the child. Wait and WaitAtMost collect its status and set FDone, and the
 * destructor kills and collects a child nobody waited for. GroupIsGone looks through /proc for
 * live members of a process group, and WaitUntil polls a condition.
 */
#include "cli_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace kvr::testing {

namespace fs = std::filesystem;

TExporter::TExporter(const TTempDir& dir, const std::vector<std::string>& arguments,
                     const TLimits& limits)
    : FOut(dir.str("stdout")), FErr(dir.str("stderr")) {
  std::vector<std::string> argv{std::string(KVR_BINARY_DIR) + "/kvr-export"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> args;
  // The char pointers point into argv's strings, which stay alive in this frame until execv.
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  // An old stdout file is removed so Out() returns empty when the output goes to a given
  // descriptor instead.
  fs::remove(FOut);
  std::vector<std::string> environment;
  if (!limits.fault.empty()) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The environment strings are built before fork, so the child only has to call putenv on them.
    environment = {std::string("LD_PRELOAD=") + KVR_FAULT_LIBRARY, "KVR_FAULT=" + limits.fault,
                   // The library comes before a sanitized program's runtime.
                   std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0"};
  }
  FPid = fork();
  if (FPid != 0) return;
  // Child: only calls that are safe after fork until the program runs.
  const rlimit fileSize{limits.fileSize, limits.fileSize};
  setrlimit(RLIMIT_FSIZE, &fileSize);
  signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
  const int in = open("/dev/null", O_RDONLY);
  // A descriptor given in limits is used as it is, without being opened.
  const int out =
      limits.output >= 0 ? limits.output : open(FOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err = open(FErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // 126 means a file could not be opened and 127 means execv failed, so a test can tell the two
  // apart.
  if (in < 0 || out < 0 || err < 0) _exit(126);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  // putenv keeps the pointers it is given; the strings last until execv replaces the process.
  for (std::string& variable : environment) putenv(variable.data());
  execv(args[0], args.data());
  _exit(127);
}

TExporter::~TExporter() {
  if (FPid > 0 && !FDone) {
    kill(FPid, SIGKILL);
    Wait();
  }
}

int TExporter::Wait() {
  int status = 0;
  while (waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
  }
  FDone = true;
  // Killed by SIGKILL (9), the result is 265.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 256 + WTERMSIG(status);
}

int TExporter::WaitAtMost(std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    const pid_t ended = waitpid(FPid, &status, WNOHANG);
    if (ended == FPid) {
      FDone = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 256 + WTERMSIG(status);
    }
    // Polls every 20 ms until the deadline; after that the child is killed and collected.
    usleep(20'000);
  }
  kill(FPid, SIGKILL);
  Wait();
  return -1;
}

std::string TExporter::Out() const { return fs::exists(FOut) ? ReadFile(FOut) : std::string(); }
std::string TExporter::Err() const { return ReadFile(FErr); }

bool GroupIsGone(pid_t group) {
  // Signal 0 to -group only tests whether the group exists; ESRCH means no member is left. Zombies
  // still count here, so /proc decides.
  if (kill(-group, 0) != 0) return errno == ESRCH;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string stat;
    try {
      stat = ReadFile(entry.path() / "stat");
    } catch (const std::exception&) {
      continue;
    }
    // "pid (name) state ppid pgrp ...": the name may hold blanks, so read after its ")".
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0, processGroup = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &parent, &processGroup) == 3 &&
        processGroup == group && state != 'Z')
      return false;
  }
  return true;
}

bool WaitUntil(const std::function<bool()>& ready) {
  // 600 tries 100 ms apart come to about a minute, with one last check after them.
  for (int i = 0; i < 600; ++i) {
    if (ready()) return true;
    usleep(100'000);
  }
  return ready();
}

}  // namespace kvr::testing
