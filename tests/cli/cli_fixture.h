#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/app_fixture.h"

namespace kvr::testing {

struct TLimits {
  rlim_t fileSize = RLIM_INFINITY;  // the largest file the exporter may write
  int output = -1;                  // its standard output; -1: a file
  // A fault at one exact moment, "ACTION:GLOB" as tests/support/fault_injection.cpp reads it;
  // empty: none.
  std::string fault{};
};

// kvr-export started as a child with its output in files (`dir`/stdout, `dir`/stderr).
class TExporter {
 public:
  TExporter(const TTempDir& dir, const std::vector<std::string>& arguments,
            const TLimits& limits = {});
  // Kills the child if it was not waited for.
  ~TExporter();
  TExporter(const TExporter&) = delete;
  TExporter& operator=(const TExporter&) = delete;

  // The exit code; 256 + the signal when a signal ended it.
  int Wait();
  // As Wait, but -1 when the child has not ended within `limit`; it is killed then.
  int WaitAtMost(std::chrono::seconds limit);
  pid_t Pid() const { return FPid; }
  std::string Out() const;
  std::string Err() const;

 private:
  std::string FOut;
  std::string FErr;
  pid_t FPid = -1;
  bool FDone = false;
};

// True when no process of the group is left (zombies not yet collected count as gone).
bool GroupIsGone(pid_t group);

// Waits (at most a minute) until `ready` holds; whether it did.
bool WaitUntil(const std::function<bool()>& ready);

}  // namespace kvr::testing
