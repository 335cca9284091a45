#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "casedb/casedb_types.h"
#include "common/network_code.h"
#include "common/progress.h"

namespace kvr {

class TDatenbank;

// Run state of one case (the source) or one export (the destination).
struct TKVRObject {
  std::string guid;                // registry form, 38 characters with braces
  std::string filename;            // source: the case file; export: the destination file
  std::string tempFolder;          // the working folder, with a trailing separator
  std::string productID;           // kept for the collecting application; the run reads meta.txt
  TDatenbank* database = nullptr;  // the opened case database; not owned
  TNetwork network;                // kept for the collecting application

  // Logs "Input GUID: " + guid and "Input File: " + filename.
  void print(const TLogSink& log) const;
  // The first line of meta.txt in tempFolder, unchanged. A byte-order mark selects UTF-8,
  // UTF-16LE or UTF-16BE; without one the text is UTF-8 when valid, else Windows-1252.
  // A missing or empty file raises ECaseFileError naming it.
  std::string getProductID() const;
};

// The network code of the product identifier (exact, case-sensitive match);
// TNetworkCode::Unknown for any other text.
TNetworkCode GetNetworkCode(std::string_view ProductIdentifier);

// A new random GUID (version 4) in registry form: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
std::string CreateGuidString();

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
// cases are made. On an error (not a zip, damaged or encrypted entry, unwritable file) logs
// "Error in extracting " + State.filename and returns why; files written before stay.
// Before anything is written, the declared sizes are checked against the free space of the
// working folder and the limits of `options`; an entry writing more than it declares fails.
// An entry whose name the file system cannot hold is left out with a warning.
// Returns an empty text when every entry was unpacked.
std::string ExtractCaseFile(const TKVRObject& State, const TLogSink& log,
                            const TIntakeOptions& options = {});

// A file of a case file: the name it unpacks under and the archive entry holding its bytes.
struct TCaseFile {
  std::string name;
  uint64_t entry = 0;
};

// Reads the case file State.filename in place, for an export that writes its package from the
// case file itself: lists the files the case unpacks to, by the same rules and with the same
// checks and warnings as ExtractCaseFile (for a repeated name, the entry written last), and
// unpacks only database.sqlite and meta.txt into State.tempFolder. A name the file system of
// State.tempFolder cannot hold is left out with a warning, as unpacking would leave it out;
// so is one that a zip archive cannot name. On an error logs "Error in extracting " +
// State.filename and returns why, as ExtractCaseFile does; an empty text on success.
std::string ReadCaseFile(const TKVRObject& State, const TLogSink& log,
                         const TIntakeOptions& options, std::vector<TCaseFile>& files);

// The path of the file `name` in `folder`, matched without regard to ASCII letter case (an
// exact match first); empty when there is none.
std::string FindCaseFile(const std::string& folder, std::string_view name);

}  // namespace kvr
