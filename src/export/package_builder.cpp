#include "export/package_builder.h"

#include <exception>
#include <filesystem>

#include "archive/zip_manager.h"
#include "casedb/datenbank.h"
#include "common/errors.h"
#include "common/workfolder.h"

namespace kvr {

namespace fs = std::filesystem;

namespace {

// The package folders, and the unpacked case copied in as "media".
void BuildFolders(const std::string& SourceFolder, const std::string& ExportFolder) {
  const fs::path root(ExportFolder);
  for (const char* folder : {"data", "postings", "profilepic"})
    CreateFolderPath((root / folder).string());
  if (!CopyFolderTree(SourceFolder, ExportFolder))
    throw EKVRError("cannot copy the case's files from \"" + SourceFolder + "\" into \"" +
                    ExportFolder + "\"");
  std::error_code ec;
  fs::rename(root / fs::path(SourceFolder).filename(), root / "media", ec);
  if (ec) throw EKVRError("cannot create \"" + (root / "media").string() + "\": " + ec.message());
}

}  // namespace

void BuildExportPackage(TDatenbank& /*Database*/, const std::string& SourceFolder,
                        const std::string& ExportFolder, const std::string& DestinationFile,
                        const std::string& /*ProjectName*/, const std::string& /*Examiner*/,
                        const std::string& /*CaseNumber*/, const std::string& /*ProductIdentifier*/,
                        uint8_t /*NetworkCode*/, const TPackageOptions& options) {
  const auto step = [&](const char* text) {
    if (options.progress) options.progress({0, 0, text});
  };
  std::exception_ptr buildError;
  step("Copying the case's files");
  try {
    BuildFolders(SourceFolder, ExportFolder);
  } catch (const EKVRError&) {
    buildError = std::current_exception();
    if (options.log) options.log("The export package is incomplete.");
  }
  step("Compressing the package");
  TKVR7ZipManager(options.archiverPath).Compress(DestinationFile, ExportFolder);
  if (buildError) std::rethrow_exception(buildError);
}

}  // namespace kvr
