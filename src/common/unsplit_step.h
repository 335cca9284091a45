#pragma once

namespace kvr {

// A step that a stop cannot split: the package replacing the destination together with its
// checksum file and the run's mark that the package is in place. Whatever ends the process
// early (a signal's watcher, a console control handler) calls HoldUnsplitSteps first, so the
// process ends either before such a step or after it, never inside one.
class TUnsplitStep {
 public:
  TUnsplitStep();
  ~TUnsplitStep();
  TUnsplitStep(const TUnsplitStep&) = delete;
  TUnsplitStep& operator=(const TUnsplitStep&) = delete;
};

// Waits for a step under way to end and keeps any other from starting, for good: only for a
// process about to end at once. Safe to call from any thread but one inside a step.
void HoldUnsplitSteps() noexcept;

}  // namespace kvr
