#pragma once

#include <memory>
#include <string>
#include <vector>

// Child processes, started without a shell.
namespace kvr::platform {

struct TChildOptions {
  std::string workingFolder;  // empty: this process's
  // Standard output and standard error go to these descriptors (files; may be the same one);
  // -1: to this process's own.
  int outputFd = -1;
  int errorFd = -1;
  // The child starts with the stop requests at their default action. False for a child that
  // catches them itself (this program): POSIX keeps them blocked across the start, so that none
  // is lost before it does.
  bool defaultStopHandling = true;
  // When this process ends without waiting for the child: false, the child is killed (with
  // everything it started); true, it is asked to stop (POSIX: SIGTERM) so that it can clean up.
  // Windows has no such request for a process that is gone: the child is killed either way.
  bool askToStopWhenOrphaned = false;
};

struct TChildExit {
  int code = -1;   // the exit code; -1 when a signal ended the child
  int signal = 0;  // the signal that ended it (POSIX)
};

// A running child. Standard input is empty (the null device); no descriptor or handle of ours
// beyond standard output and error reaches it. It runs in a group of its own (POSIX: a process
// group; Windows: a job object and a console process group), so that a stop typed at the
// console reaches only this process, which passes it on, and Kill reaches everything the child
// started. It never outlives this process (POSIX: PR_SET_PDEATHSIG; Windows: the job object is
// killed when its last handle, ours, closes).
class TChildProcess {
 public:
  // Starts the file `program` (a path, not looked up: see FindProgram) with `argv` as its
  // arguments, its name first (on Windows quoted into one command line as the C runtime splits
  // it). Raises std::system_error when the program cannot be started.
  TChildProcess(const std::string& program, const std::vector<std::string>& argv,
                const TChildOptions& options);
  // Kills a child that was not waited for, and collects it.
  ~TChildProcess();
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  long Id() const;
  // True once the child has ended; it stays ours until Wait.
  bool HasEnded();
  // Waits for the child to end and collects it.
  TChildExit Wait();
  // Kills the child and everything it started; safe from any thread until Wait.
  void Kill() noexcept;
  // Passes a stop request (stop_requests.h) on to the child: POSIX sends that signal; Windows
  // passes Ctrl-Break, through the child's own event when it catches stops (so also without a
  // console), else to its console process group; a child it cannot reach is killed.
  void PassStop(int request) noexcept;

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};

// "code 3" or "signal SIGKILL": how a child ended, for messages.
std::string DescribeExit(const TChildExit& exit);

// The program `name` would start: a name with a folder part is taken as it is; a bare name is
// looked up on the PATH (on Windows first below the program's own folder in addins\7zip, where
// the 7-Zip program ships, and with ".exe" added when it has no extension). Empty when found
// nowhere.
std::string FindProgram(const std::string& name);

// Terminates every process but this one whose executable's file name (or full path) equals
// `name`, ignoring the case of ASCII letters; the outcome of the last attempt, false when none
// was made.
bool KillProcessesNamed(std::string_view name);

}  // namespace kvr::platform
