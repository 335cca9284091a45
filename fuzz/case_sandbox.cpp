/*
 * TCaseSandbox builds a scratch root that holds the case file, a file that must never change, and
 * a working folder four levels down at a/b/c/work, so an entry that climbs out with "../" lands in
 * a/b/c, a/b or a and shows up as a stray path. Prepare writes the case bytes and deletes the
 * whole "a" chain. Unpack then recreates the working folder, unpacks into it, and walks the entire
 * root. CheckNothingOutside repeats that walk for a folder the caller chooses. Both compare
 * against FCaseBytes, so Prepare must run before either.
 */
#include "case_sandbox.h"

#include <filesystem>
#include <vector>

#include "app/case_intake.h"
#include "common/errors.h"
#include "fuzz_support.h"

namespace kvr::fuzz {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view WorkPath = "a/b/c/work";
constexpr std::string_view Untouchable = "untouchable.txt";
constexpr std::string_view UntouchableBytes = "must stay as it is\n";

// A '/' must follow the folder, so "a/b/c/workx" is not under "a/b/c/work", and the folder itself
// is not under itself.
bool IsUnder(std::string_view path, std::string_view folder) {
  return path.size() > folder.size() && path.substr(0, folder.size()) == folder &&
         path[folder.size()] == '/';
}

}  // namespace

// The untouchable file is written only here, once per sandbox, so every later check compares it
// with what was written at construction.
TCaseSandbox::TCaseSandbox(std::string_view purpose) : FRoot(ScratchFolder(purpose)) {
  FCaseFile = FRoot + "/case.SNFN";
  FWork = FRoot + "/" + std::string(WorkPath);
  WriteBytes(FRoot + "/" + std::string(Untouchable), UntouchableBytes);
}

void TCaseSandbox::Prepare(std::string_view caseBytes) {
  FCaseBytes.assign(caseBytes);
  WriteBytes(FCaseFile, FCaseBytes);
  std::error_code ec;
  // Removing "a" rather than only the working folder also clears anything the last case wrote
  // above the working folder inside a/b/c.
  fs::remove_all(FRoot + "/a", ec);
}

bool TCaseSandbox::Unpack() {
  // This overload throws on failure instead of reporting an error code.
  fs::create_directories(FWork);
  TKVRObject state;
  state.filename = FCaseFile;
  state.tempFolder = FWork + "/";
  std::vector<std::string> lines;
  std::string failure;
  // Only ECaseFileError counts as a reported failure; any other exception escapes and libFuzzer
  // records the input as a crash.
  try {
    ExtractCaseFile(state, [&](const std::string& line) { lines.push_back(line); });
  } catch (const ECaseFileError& e) {
    failure = e.what();
  }
  // A case that unpacks must log nothing. A failed one must log exactly one line naming the case
  // file, and its message must contain the path.
  if (failure.empty()) {
    Check(lines.empty(), "a case that unpacked logged a line");
  } else {
    Check(lines.size() == 1 && lines[0] == "Error in extracting " + FCaseFile,
          "a failed unpacking is not logged once");
    Check(failure.find(FCaseFile) != std::string::npos, "the failure does not name the case");
  }
  for (const std::string& path : ListTree(FRoot)) {
    if (path == "a" || path == "a/b" || path == "a/b/c" || path == WorkPath) continue;
    if (IsUnder(path, WorkPath)) {
      // For "a/b/c/work/x/y" the name is "x/y"; the slash means a subfolder, which is not allowed.
      const std::string name = path.substr(WorkPath.size() + 1);
      if (name.find('/') != std::string::npos) Fail("unpacked below the working folder: " + path);
      // symlink_status does not follow a link, so a link, a folder or a device fails here even
      // when its target is a plain file.
      if (fs::symlink_status(FRoot + "/" + path).type() != fs::file_type::regular)
        Fail("unpacked something that is not a plain file: " + path);
      continue;
    }
    if (path == "case.SNFN" || path == Untouchable) continue;
    Fail("written outside the working folder: " + path);
  }
  // A second pass with "a" allowed adds the byte comparison of the case file and the untouchable
  // file.
  CheckNothingOutside("a");
  return failure.empty();
}

void TCaseSandbox::CheckNothingOutside(std::string_view allowed) const {
  for (const std::string& path : ListTree(FRoot)) {
    if (path == allowed || IsUnder(path, allowed)) continue;
    if (path == "case.SNFN" || path == Untouchable) continue;
    Fail("written outside the working folders: " + path);
  }
  Check(ReadBytes(FRoot + "/" + std::string(Untouchable)) == UntouchableBytes,
        "the file beside the working folder changed");
  Check(ReadBytes(FCaseFile) == FCaseBytes, "the case file changed");
}

}  // namespace kvr::fuzz
