#include "common/unsplit_step.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace kvr {
namespace {

// In a child process of its own: holding the steps is for a process about to end.
TEST(UnsplitStep, AProcessEndingEarlyWaitsForAStepUnderWayAndStartsNoOther) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::atomic<bool> inside{false};
    std::atomic<bool> stepEnded{false};
    std::atomic<bool> secondStarted{false};
    std::thread run([&] {
      {
        const TUnsplitStep step;
        inside = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stepEnded = true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const TUnsplitStep second;  // never starts
      secondStarted = true;
    });
    while (!inside) std::this_thread::yield();
    HoldUnsplitSteps();
    const bool waited = stepEnded.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    _exit(waited && !secondStarted ? 0 : 1);  // the run's thread stays blocked
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace kvr
