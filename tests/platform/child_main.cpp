// kvr-test-child: a program the platform tests start as a child, doing what its first argument
// says.
//   args               prints each further argument on a line of its own, as it received it
//   exit CODE          exits with CODE
//   sleep              waits (a minute at most)
//   identity FILE      writes this process's identity to FILE, then waits
//   grandchild FILE    starts "identity FILE" as a child of its own, then waits
//   stop               catches stop requests, says "ready", then prints the name of the first
//                      request and exits with 128 + its number
//   hold FILE          keeps FILE open as ordinary programs do (C++ streams), says "ready", waits
// Started under the file name "slow7za" (a stand-in for 7-Zip), whatever its arguments, it writes
// its identity to slow7za.pid beside itself, and also to a file named by its process id in a
// folder slow7za.started beside itself where there is one (for tests that start several), and
// waits.
#include <chrono>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/process_identity.h"
#include "platform/stop_requests.h"
#include "platform/system.h"

namespace {

using namespace kvr::platform;

void Wait() { std::this_thread::sleep_for(std::chrono::minutes(1)); }

void Ready() { std::cout << "ready" << std::endl; }

}  // namespace

int main(int argc, char** argv) {
  PrepareConsole();
  const std::vector<std::string> arguments = CommandLineArguments(argc, argv);
  const std::string mode = arguments.size() > 1 ? arguments[1] : "";
  const std::string program = SelfExecutable();
  const size_t nameStart = program.find_last_of("/\\") + 1;
  if (program.compare(nameStart, std::string::npos, ProgramFileName("slow7za")) == 0) {
    const std::string folder = program.substr(0, nameStart);
    const auto identity = ThisProcessIdentity();
    const auto note = [&](const std::string& pidFile) {
      std::ofstream(pidFile + ".part")
          << identity->pid << " " << identity->startTime << " " << identity->boot;
      RenameReplacing(pidFile + ".part", pidFile);
    };
    if (EntryInfo(folder + "slow7za.started").kind == TEntryKind::Folder)
      note(folder + "slow7za.started/" + std::to_string(identity->pid));
    note(folder + "slow7za.pid");
    Wait();
    return 0;
  }
  if (mode == "args") {
    for (size_t i = 2; i < arguments.size(); ++i) std::cout << arguments[i] << "\n";
    return 0;
  }
  if (mode == "exit" && arguments.size() > 2) return std::stoi(arguments[2]);
  if (mode == "sleep") {
    Wait();
    return 0;
  }
  if (mode == "identity" && arguments.size() > 2) {
    const auto self = ThisProcessIdentity();
    std::ofstream(arguments[2] + ".part")
        << self->pid << " " << self->startTime << " " << self->boot;
    RenameReplacing(arguments[2] + ".part", arguments[2]);
    Wait();
    return 0;
  }
  if (mode == "grandchild" && arguments.size() > 2) {
    const TChildProcess child(SelfExecutable(), {arguments[0], "identity", arguments[2]}, {});
    Wait();
    return 0;
  }
  if (mode == "stop") {
    CatchStopRequests();
    Ready();
    for (;;) {
      if (const int request = WaitForStopRequest(std::chrono::milliseconds(100)); request != 0) {
        std::cout << StopRequestName(request) << std::endl;
        return 128 + request;
      }
    }
  }
  if (mode == "hold" && arguments.size() > 2) {
    std::ifstream held(arguments[2], std::ios::binary);
    if (!held) return 3;
    Ready();
    Wait();
    return 0;
  }
  std::cerr << "kvr-test-child: unknown mode \"" << mode << "\"\n";
  return 2;
}
