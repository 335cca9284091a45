#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/batch_plan.h"
#include "common/errors.h"

namespace kvr {

// A path the run must not use: one of the files it writes, appends to or removes is one of its
// inputs, or a report is no regular file. kvr-export exits with 2 for it, as for wrong usage.
class ERefusedPath : public EKVRError {
 public:
  using EKVRError::EKVRError;
};

// A file of a run and what it is to the run ("the checksum file").
struct TRunFile {
  std::string path;
  std::string role;
};

// What a run into `destination` writes or removes besides its temporary names (which are new
// names): the destination (named by `role`), its checksum file and the place of its incomplete
// package. None for an empty destination.
std::vector<TRunFile> OutputsOfRun(const std::string& destination,
                                   const std::string& role = "the destination");

// Refuses with ERefusedPath, naming both, a file of `outputs` that is a file of `inputs`: the
// same file by device and inode (links followed), or by resolved path when either does not
// exist yet.
void RefuseOutputsOverInputs(const std::vector<TRunFile>& outputs,
                             const std::vector<TRunFile>& inputs);

// The checks of a run of `source` into `destination` that appends its record to `report` (empty:
// none), before any work: nothing the run writes may be the case file, and the report may be
// none of the files the run writes. The window's runs make them too (RunExport).
void CheckRunFiles(const std::string& source, const std::string& destination,
                   const std::string& report = {});

// The same for a batch: no package, checksum file or incomplete package of any case, and not
// the batch's report, may be any of the cases; nor may the incomplete package of one case be
// the package of another (names compared as PlanBatch compares them).
void CheckBatchFiles(const std::vector<TBatchCase>& plan, const std::string& report);

// Whether removing `entry` (a file, or a folder with everything below it; a link itself) would
// remove one of the files `inputs`. For the cleanup of what killed runs left.
bool WouldRemoveAny(const std::filesystem::path& entry, const std::vector<std::string>& inputs);

}  // namespace kvr
