#pragma once

// Checks a package someone received: its checksum file, if one lies beside it; every entry's
// data against its CRC-32 and sizes; export.js and graph.js against the package's form; and
// that every file export.js names is in the package. The package is read once, front to back,
// with bounded memory whatever its size or content.

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace kvr {

// One problem: the entry it concerns ("data/export.js"; empty for the package as a whole or
// its checksum file) and what is wrong.
struct TPackageFinding {
  std::string entry;
  std::string problem;
};

enum class TChecksumFileState { Absent, Matches, Differs };

struct TPackageVerdict {
  std::string package;  // as given
  std::string sha256;   // lower-case hex of the package; empty when it was not read whole
  TChecksumFileState checksumFile = TChecksumFileState::Absent;
  uint64_t entries = 0;                   // in the central directory
  uint64_t profiles = 0;                  // in export.js
  uint64_t namedFiles = 0;                // file names export.js gives, looked up in the package
  std::vector<TPackageFinding> findings;  // the first MaxListedFindings of them
  uint64_t findingCount = 0;
  // What the check noticed that is no fault of the package (such as screenshots the case
  // lacked) or could not check.
  std::vector<std::string> notes;
  bool isSound() const { return findingCount == 0; }
};

// More findings are counted but not kept, so that a package damaged everywhere cannot make
// the check hold much.
inline constexpr size_t MaxListedFindings = 1000;

struct TPackageCheckOptions {
  std::stop_token stop;  // a requested stop raises ECancelled
  // Hears each finding that is kept, as soon as it is certain; may be empty.
  std::function<void(const TPackageFinding&)> onFinding;
};

// Checks the package at `package` (a path). Whatever is wrong with it is a finding; only a
// requested stop raises.
TPackageVerdict VerifyPackage(const std::string& package, const TPackageCheckOptions& options = {});

// The line of a finding: "ENTRY: PROBLEM" ("PACKAGE: PROBLEM" for the package as a whole),
// names with control characters and malformed UTF-8 shown as \xNN.
std::string FindingLine(const std::string& package, const TPackageFinding& finding);
// The closing line: "OK: ..." for a sound package, else "DAMAGED: ..." with the count.
std::string VerdictLine(const TPackageVerdict& verdict);
// The verdict as one line of JSON: {"package","status" ("OK" or "DAMAGED"),"sha256",
// "checksumFile" ("absent", "matches" or "differs"),"entries","profiles","namedFiles",
// "findingCount","findings" ([{"entry","problem"}]),"notes"}.
std::string VerdictJson(const TPackageVerdict& verdict);

}  // namespace kvr
