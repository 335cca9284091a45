#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>

#include "common/errors.h"

namespace kvr {

// Receives log lines, one at a time, in order.
using TLogSink = std::function<void(const std::string& line)>;

// Progress of a long run: `current` of `total` profiles (total 0 while unknown), a short
// description of the step, and the bytes of the package file written so far (0 while none
// are, and for a package that an outside archiver writes at its end).
struct TExportProgress {
  int current = 0;
  int total = 0;
  std::string step;
  uint64_t bytes = 0;
};
using TProgressSink = std::function<void(const TExportProgress&)>;

// The progress as one line: the step, then with `withCount` "current/total" once the total is
// known, then the bytes archived so far (whole megabytes of 1,000,000 bytes) once there are
// any: "Writing profiles 5/10, 35 MB archived". A window shows the count in its bar instead.
inline std::string ProgressText(const TExportProgress& progress, bool withCount) {
  std::string text = progress.step;
  if (withCount && progress.total > 0)
    text += " " + std::to_string(progress.current) + "/" + std::to_string(progress.total);
  if (progress.bytes > 0)
    text += ", " + std::to_string(progress.bytes / 1'000'000) + " MB archived";
  return text;
}

// Long steps call this between units of work; a requested stop raises ECancelled.
inline void ThrowIfStopped(const std::stop_token& stop) {
  if (stop.stop_requested()) throw ECancelled();
}

}  // namespace kvr
