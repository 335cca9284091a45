#include "common/unsplit_step.h"

#include <mutex>

namespace kvr {

namespace {

std::mutex& StepMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

TUnsplitStep::TUnsplitStep() { StepMutex().lock(); }

TUnsplitStep::~TUnsplitStep() { StepMutex().unlock(); }

void HoldUnsplitSteps() noexcept {
  // Never unlocked: the process ends while holding it.
  StepMutex().lock();
}

}  // namespace kvr
