/*
 * Runs an external archiver as a child process, capturing its standard output and error in one
 * scratch file. It polls every 50 ms until the child ends, its time runs out or a stop is
 * requested, then collects the exit code and output. Each running child is registered in a
 * process-wide list under a mutex, so KillRunningChildren can kill them from elsewhere. The
 * registration is removed before the child is waited for.
 */
#include "archive/child_process.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/errors.h"
#include "common/file_descriptor.h"
#include "common/file_io.h"
#include "platform/files.h"
#include "platform/process.h"

namespace kvr {

namespace {

constexpr std::chrono::milliseconds PollInterval{50};

// The children being waited for.
std::mutex& ChildrenMutex() {
  static std::mutex mutex;
  return mutex;
}
std::vector<platform::TChildProcess*>& Children() {
  static std::vector<platform::TChildProcess*> children;
  return children;
}

class TRegisteredChild {
 public:
  // The destructor forgets the child again, so an exception after registration leaves no dangling
  // pointer in the list. Forget called twice does nothing the second time.
  explicit TRegisteredChild(platform::TChildProcess& child) : FChild(&child) {
    std::lock_guard<std::mutex> lock(ChildrenMutex());
    Children().push_back(FChild);
  }
  ~TRegisteredChild() { Forget(); }
  TRegisteredChild(const TRegisteredChild&) = delete;
  TRegisteredChild& operator=(const TRegisteredChild&) = delete;
  // Before the child is collected: afterwards its id may belong to another process.
  void Forget() {
    std::lock_guard<std::mutex> lock(ChildrenMutex());
    auto& children = Children();
    children.erase(std::remove(children.begin(), children.end(), FChild), children.end());
  }

 private:
  platform::TChildProcess* FChild;
};

}  // namespace

TChildResult RunChild(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                      const std::string& workingFolder, std::stop_token stop) {
  if (argv.empty() || argv[0].empty()) throw EArchiverError("no program to start");
  // Output and error share one descriptor, so their text interleaves in a single capture.
  const TFd output(OpenCaptureFile());
  // A name not found is left for the start to refuse.
  const std::string found = platform::FindProgram(argv[0]);
  platform::TChildOptions options;
  options.workingFolder = workingFolder;
  options.outputFd = output.get();
  options.errorFd = output.get();
  std::unique_ptr<platform::TChildProcess> child;
  try {
    child =
        std::make_unique<platform::TChildProcess>(found.empty() ? argv[0] : found, argv, options);
  } catch (const std::system_error& e) {
    throw EArchiverError("cannot start the archiver \"" + argv[0] + "\": " + e.code().message());
  }
  TRegisteredChild registered(*child);

  TChildResult result;
  const auto start = std::chrono::steady_clock::now();
  try {
    while (!child->HasEnded()) {
      result.stopped = stop.stop_requested();
      // A stop takes precedence: timedOut is set only when no stop was requested. A zero timeout
      // kills the child at the first pass.
      result.timedOut = !result.stopped && std::chrono::steady_clock::now() - start >= timeout;
      if (result.stopped || result.timedOut) {
        child->Kill();
        break;
      }
      std::this_thread::sleep_for(PollInterval);
    }
  } catch (const std::system_error& e) {
    throw EArchiverError(std::string("cannot wait for the archiver: ") + e.code().message());
  }
  // Forgotten here rather than by the destructor, so that KillRunningChildren cannot reach the
  // child once Wait collects it.
  registered.Forget();
  const platform::TChildExit exit = child->Wait();
  result.exitCode = exit.code;
  result.output = ReadCapturedOutput(output.get());
  return result;
}

void KillRunningChildren() noexcept {
  std::lock_guard<std::mutex> lock(ChildrenMutex());
  for (platform::TChildProcess* child : Children()) child->Kill();
}

int OpenCaptureFile() {
  const int fd = platform::OpenScratchFile();
  if (fd < 0) throw EArchiverError(std::string("cannot capture output: ") + std::strerror(errno));
  return fd;
}

std::string ReadCapturedOutput(int fd) {
  std::string text;
  char buffer[4096];
  // Reads from offset 0 with no length limit, so all captured text is returned regardless of where
  // the descriptor's position stands.
  ReadRange(fd, 0, UINT64_MAX, buffer, {}, [&](std::string_view piece) { text.append(piece); });
  return text;
}

}  // namespace kvr
