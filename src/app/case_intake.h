#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/kvr_object.h"
#include "common/progress.h"

namespace kvr {

// Limits and reports of the unpacking.
struct TIntakeOptions {
  // Largest total the case may unpack to, in bytes. 0: the default rules, under which an entry
  // over 100 MiB compressed more than 1000:1 is refused as a zip bomb. Set, no entry is refused
  // for its ratio, but a case whose entries declare more than this in all is.
  uint64_t maxUnpackedSize = 0;
  // Receives what was left out or replaced: an entry whose name the file system cannot hold,
  // a name repeated by a later entry. May be empty.
  TLogSink warn;
  // A stop requested here ends the unpacking with ECancelled.
  std::stop_token stop;
};

// Unpacks the case file State.filename flat into State.tempFolder: every file entry lands
// under its base name (after the last "/" or "\"); folders, links, other special entries and
// the names "", "." and ".." are skipped, so nothing is written outside the folder. A name that
// differs only in letter case from an earlier one replaces that file, as on the systems where
// cases are made. Before anything is written, the declared sizes are checked against the free
// space of the working folder and the limits of `options`; an entry writing more than it
// declares fails. An entry whose name the file system cannot hold is left out with a warning.
// On an error (not a zip, damaged or encrypted entry, unwritable file) logs
// "Error in extracting " + State.filename and raises ECaseFileError
// "cannot unpack case file \"<file>\": <why>"; files written before stay.
void ExtractCaseFile(const TKVRObject& State, const TLogSink& log,
                     const TIntakeOptions& options = {});

// A file of a case file: the name it unpacks under and the archive entry holding its bytes.
struct TCaseFile {
  std::string name;
  uint64_t entry = 0;
};

// Logs "Error in extracting " + State.filename and raises ECaseFileError
// "cannot unpack case file \"<file>\": <cause>": how a case file that cannot be read fails.
[[noreturn]] void ThrowUnpackFailure(const TKVRObject& State, const TLogSink& log,
                                     const EKVRError& cause);

// Reads the case file State.filename in place, for an export that writes its package from the
// case file itself: returns the files the case unpacks to, by the same rules and with the same
// checks and warnings as ExtractCaseFile (for a repeated name, the entry written last), and
// unpacks only database.sqlite and meta.txt into State.tempFolder. A name the file system of
// State.tempFolder cannot hold is left out with a warning, as unpacking would leave it out;
// so is one that a zip archive cannot name. On an error logs and raises as ExtractCaseFile.
std::vector<TCaseFile> ReadCaseFile(const TKVRObject& State, const TLogSink& log,
                                    const TIntakeOptions& options);

// The path of the file `name` in `folder`, matched without regard to ASCII letter case (an
// exact match first), with the name as the folder holds it; empty when there is none.
std::string FindCaseFile(const std::string& folder, std::string_view name);

}  // namespace kvr
