#pragma once

#include <string>
#include <vector>

namespace kvr {

// The report a batch appends its records to, in its output folder.
inline constexpr char BatchReportName[] = "export-report.jsonl";

struct TBatchCase {
  std::string caseFile;  // as given
  std::string package;   // in the output folder
};

// The package a case is exported to in a batch: its file name without the extension, and
// ".kvrmeridon" ("/cases/a.b.SNFN" -> "a.b.kvrmeridon").
std::string BatchPackageName(const std::string& caseFile);

// Each case with its package in `outDir`, in the order given. Two cases that would write the
// same package are refused before anything is done: EKVRError names both. Names that differ
// only in the letter case of A-Z count as the same, as the folder may lie on a file system that
// does not tell them apart.
std::vector<TBatchCase> PlanBatch(const std::string& outDir, const std::vector<std::string>& cases);

}  // namespace kvr
