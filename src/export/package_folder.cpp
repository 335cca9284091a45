// The classic package: a folder in the export working folder, packed by 7-Zip afterwards.
#include <filesystem>

#include "common/errors.h"
#include "common/progress.h"
#include "common/workfolder.h"
#include "export/output_file.h"
#include "export/package_target.h"
#include "platform/utf8_path.h"

namespace kvr {

namespace fs = std::filesystem;

TFolderPackage::TFolderPackage(const TFolderIndex& source, fs::path root, std::stop_token stop)
    : FSource(source), FRoot(std::move(root)), FStop(std::move(stop)) {}

TFolderPackage::~TFolderPackage() = default;

std::string TFolderPackage::Partial(std::string_view name) const {
  return Utf8Of(FRoot / "data" / Utf8Path(std::string(name) + ".partial"));
}

void TFolderPackage::CopyCase(const TPlaced& placed, const TCopyFailed& failed) {
  for (const char* folder : {"data", "postings", "profilepic"})
    CreateFolderPath(Utf8Of(FRoot / folder));
  ShareOrCopyTree(FSource.Folder(), Utf8Of(FRoot / "media"),
                  [&](const std::string& path, TCopyOutcome outcome, const std::string& why) {
                    ThrowIfStopped(FStop);
                    if (outcome == TCopyOutcome::Failed) {
                      failed("\"" + path + "\" of the case into the package: " + why);
                      return;
                    }
                    const size_t entry = FSource.Find(path);
                    if (entry != TFolderIndex::npos && FSource.Name(entry) == path) placed(entry);
                  });
}

bool TFolderPackage::CopyFile(std::string_view folder, size_t entry, const std::string& name,
                              std::string& failure) {
  std::string why;
  const std::string to = Utf8Of(FRoot / Utf8Path(folder) / Utf8Path(name));
  if (ShareOrCopyFile(FSource.PathOf(entry), to, &why) != TCopyOutcome::Failed) return true;
  failure = "\"" + FSource.PathOf(entry) + "\" to \"" + to + "\": " + why;
  return false;
}

TOutputFile& TFolderPackage::OpenData(std::string_view name) {
  FDataName = name;
  FData = std::make_unique<TOutputFile>(Partial(name));
  return *FData;
}

void TFolderPackage::CloseData() {
  FData->Close();
  FData.reset();
}

TOutputFile& TFolderPackage::OpenConnections() {
  FConnections = std::make_unique<TOutputFile>(Partial("connections.json"));
  return *FConnections;
}

void TFolderPackage::CloseConnections() { FConnections->Close(); }

void TFolderPackage::AppendConnections(TOutputFile& exportJs) {
  exportJs.WriteFileContents(Partial("connections.json"));
}

// Every file is written under a working name and gets its own name only when the whole build
// succeeded, so an interrupted build leaves neither export.js nor graph.js in the package.
void TFolderPackage::Commit() {
  for (const char* name : {"graph.js", "export.js"}) {
    const fs::path target = FRoot / "data" / name;
    std::error_code ec;
    fs::rename(Partial(name), target, ec);
    if (ec) throw EKVRError("cannot write \"" + Utf8Of(target) + "\": " + ec.message());
  }
  std::error_code ec;
  fs::remove(Partial("connections.json"), ec);
}

void TFolderPackage::Discard() noexcept {
  FData.reset();
  FConnections.reset();
  for (const char* name : {"export.js", "graph.js", "connections.json"}) {
    std::error_code ec;
    fs::remove(Partial(name), ec);
  }
}

}  // namespace kvr
