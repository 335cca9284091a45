// The export run up to the archiver on arbitrary bytes as the case database of an otherwise
// ordinary case file: the run ends with a result (never a crash), writes only into its working
// folders, and a package it built completely holds export.js as JSON and graph.js as a clean script
// with one node per profile and one edge per connection.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/export_run.h"
#include "case_sandbox.h"
#include "common/json.h"
#include "common/unicode.h"
#include "fuzz_support.h"
#include "js_literal.h"

namespace {

namespace fs = std::filesystem;
using kvr::fuzz::Check;
using kvr::fuzz::Fail;

// Thrown from the progress report that announces the archiver: the package folder holds all
// it will hold then, and archiving it would only cost time.
struct TStopBeforeArchive {};
constexpr std::string_view ArchiveStep = "Compressing the package";

// The run's working folders go below TMPDIR unless a variable "temp" (any letter case) is set.
void UseAsTempFolder(const std::string& folder) {
  std::vector<std::string> names;
  for (char** variable = environ; *variable; ++variable) {
    const std::string_view entry(*variable);
    const std::string name(entry.substr(0, entry.find('=')));
    if (kvr::AsciiLower(name) == "temp") names.push_back(name);
  }
  for (const std::string& name : names) unsetenv(name.c_str());
  setenv("TMPDIR", folder.c_str(), 1);
}

kvr::fuzz::TCaseSandbox& Sandbox() {
  static kvr::fuzz::TCaseSandbox sandbox = [] {
    kvr::fuzz::TCaseSandbox made("case-export");
    UseAsTempFolder(made.Root());
    return made;
  }();
  return sandbox;
}

std::string CaseFileBytes(const std::string& database) {
  const std::string path = kvr::fuzz::ScratchFolder("case-export-zip") + "/case.zip";
  kvr::fuzz::WriteZip(path, {{"meta.txt", "Facebook\r\n"}, {"database.sqlite", database}}, true);
  return kvr::fuzz::ReadBytes(path);
}

void CheckPackage(const std::string& packageFolder) {
  const std::string exportText = kvr::fuzz::ReadBytes(packageFolder + "/data/export.js");
  kvr::TJSONObject exported;
  try {
    exported = kvr::ParseJson(exportText);
  } catch (const kvr::TJSONObject::exception& e) {
    Fail(std::string("export.js is no JSON: ") + e.what());
  }
  Check(exported.is_object() && exported.contains("Profiles") && exported["Profiles"].is_array() &&
            exported.contains("Connections") && exported["Connections"].is_array(),
        "export.js lacks its profile or connection list");
  const kvr::fuzz::TGraphScript graph =
      kvr::fuzz::ReadGraphScript(kvr::fuzz::ReadBytes(packageFolder + "/data/graph.js"));
  Check(graph.nodes.size() == exported["Profiles"].size(), "graph nodes and profiles differ");
  Check(graph.edges.size() == exported["Connections"].size(), "graph edges and connections differ");
}

void CheckSourceFolder(const std::string& folder) {
  for (const std::string& path : kvr::fuzz::ListTree(folder)) {
    if (path.find('/') != std::string::npos ||
        fs::symlink_status(folder + "/" + path).type() != fs::file_type::regular)
      Fail("the unpacked case holds more than plain files: " + path);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvr::fuzz::TCaseSandbox& sandbox = Sandbox();
  sandbox.Prepare(CaseFileBytes(std::string(reinterpret_cast<const char*>(data), size)));

  bool reachedArchive = false;
  kvr::TExportOptions options;
  options.keepWorkFolders = true;
  options.archiverPath = sandbox.Root() + "/no-archiver/7za";
  options.progress = [&](const kvr::TExportProgress& progress) {
    if (progress.step != ArchiveStep) return;
    reachedArchive = true;
    throw TStopBeforeArchive{};
  };
  const kvr::TExportResult result = kvr::RunExport(
      sandbox.CaseFile(), sandbox.Root() + "/package.kvrmeridon", [](const std::string&) {},
      options);

  Check(result.inputFound && !result.success, "the run did not see its case or archived it");
  Check(!result.error.empty(), "a failed run gives no reason");
  sandbox.CheckNothingOutside("Kavrane");
  CheckSourceFolder(result.sourceWorkFolder);
  // The archiver is also reached after a build error; the data files are there only when the
  // build succeeded.
  std::error_code missing;
  if (reachedArchive && fs::exists(result.exportWorkFolder + "/data/export.js", missing))
    CheckPackage(result.exportWorkFolder);
  std::error_code ec;
  fs::remove_all(sandbox.Root() + "/Kavrane", ec);
  return 0;
}
