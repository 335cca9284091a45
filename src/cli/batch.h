#pragma once

#include <string>
#include <vector>

#include "app/batch_plan.h"

class TInterrupt;

struct TBatchSettings {
  std::string outDir;
  std::vector<kvr::TBatchCase> plan;
  unsigned jobs = 1;
  bool quiet = false;                     // summary lines only for cases that did not export
  std::vector<std::string> childOptions;  // passed to every job before its two files
};

// Exports the planned cases, each in a kvr-export process of its own (this program, run again
// with --batch-job), at most `jobs` at a time: a case that crashes its process takes no other
// case with it. Prints one summary line per case as it ends and appends its record to the
// folder's export report. A signal is passed on to the running jobs, which stop as kvr-export
// does, and no further job starts. Returns the exit code: 0 when every case was exported, 1
// when any was not, 128 + the signal when one stopped the batch.
int RunBatch(const TBatchSettings& settings, TInterrupt& interrupt);
