#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

}  // namespace kvr
