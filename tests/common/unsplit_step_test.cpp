#include "common/unsplit_step.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/case_fixture.h"
#include "support/program_run.h"

namespace kvr {
namespace {

// What the process ending early does; run only as the child of the test below (this test
// program started again for this test alone), since holding the steps is for a process about
// to end. Its exit code tells the outcome.
TEST(UnsplitStep, DISABLED_ChildOfTheEndingProcess) {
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
  std::_Exit(waited && !secondStarted ? 0 : 1);  // the run's thread stays blocked
}

TEST(UnsplitStep, AProcessEndingEarlyWaitsForAStepUnderWayAndStartsNoOther) {
  const testing::TTempDir dir;
  const testing::TProgramRun child = testing::RunProgram(
      {testing::BuiltProgram("kvr_common_tests"), "--gtest_also_run_disabled_tests",
       "--gtest_filter=UnsplitStep.DISABLED_ChildOfTheEndingProcess"},
      dir.str("out"), dir.str("err"));
  EXPECT_EQ(child.exitCode, 0) << child.out << child.err;
}

}  // namespace
}  // namespace kvr
