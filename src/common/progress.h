#pragma once

#include <functional>
#include <string>

namespace kvr {

// Receives log lines, one at a time, in order.
using TLogSink = std::function<void(const std::string& line)>;

// Progress of a long run: `current` of `total` profiles (total 0 while unknown) and a short
// description of the step.
struct TExportProgress {
  int current = 0;
  int total = 0;
  std::string step;
};
using TProgressSink = std::function<void(const TExportProgress&)>;

}  // namespace kvr
