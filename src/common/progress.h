#pragma once

#include <functional>
#include <stop_token>
#include <string>

#include "common/errors.h"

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

// Long steps call this between units of work; a requested stop raises ECancelled.
inline void ThrowIfStopped(const std::stop_token& stop) {
  if (stop.stop_requested()) throw ECancelled();
}

}  // namespace kvr
