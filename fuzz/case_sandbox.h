#pragma once

// A scratch folder in which a case file is taken in, laid out so that any file written
// outside the working folder shows: the working folder sits a few levels down, beside a file
// that must stay as it is.

#include <string>
#include <string_view>

namespace kvr::fuzz {

class TCaseSandbox {
 public:
  explicit TCaseSandbox(std::string_view purpose);

  const std::string& Root() const { return FRoot; }
  const std::string& CaseFile() const { return FCaseFile; }
  const std::string& WorkFolder() const { return FWork; }

  // Writes the case file and removes the working folder of the last unpacking.
  void Prepare(std::string_view caseBytes);
  // Unpacks the case file into a new working folder as the run does and checks the outcome: a
  // failure is logged once and named, and only plain files were written, flat in the working
  // folder. True when the case unpacked.
  bool Unpack();
  // Checks that outside the folders below `allowed` (relative to Root, e.g. "Kavrane") nothing
  // but the case file and the untouchable file is there, and that both are unchanged.
  void CheckNothingOutside(std::string_view allowed) const;

 private:
  std::string FRoot;
  std::string FCaseFile;
  std::string FWork;
  std::string FCaseBytes;
};

}  // namespace kvr::fuzz
