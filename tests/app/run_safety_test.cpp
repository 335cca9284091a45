// What a failed, refused or stopped run leaves behind: never a changed destination, never
// evidence in the temporary folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "app/export_run.h"
#include "app_fixture.h"

namespace kvr {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::ReadFile;
using testing::ReadZip;
using testing::TreeOf;
using testing::TTempDir;
using testing::WriteFile;
using testing::WriteSampleCase;

class RunSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.path() / "temp");
    fs::create_directories(dir.path() / "out");
    source = dir.str("case.SNFN");
    destination = dir.str("out/package.kvrmeridon");
  }
  TExportResult Run(const TExportOptions& options = {}) {
    lines.clear();
    return RunExport(
        source, destination, [&](const std::string& l) { lines.push_back(l); }, options);
  }
  std::vector<std::string> WorkFolders() const { return TreeOf(dir.str("temp/Kavrane")); }
  // The folder in which the run assembles its package: the working folder holding "data".
  fs::path PackageFolder() const {
    for (const auto& entry : fs::directory_iterator(dir.path() / "temp/Kavrane"))
      if (fs::is_directory(entry.path() / "data")) return entry.path();
    return {};
  }

  TTempDir dir;
  testing::TTempEnvironment env{dir.str("temp")};
  std::string source;
  std::string destination;
  std::vector<std::string> lines;
};

// A write that fails while the package is built, as when the temporary folder fills up.
TEST_F(RunSafetyTest, AFailedBuildLeavesTheDestinationAndWritesTheIncompletePackageBesideIt) {
  WriteSampleCase(source);
  WriteFile(destination, "previous package");
  TExportOptions options;
  options.progress = [&](const TExportProgress& progress) {
    if (progress.step == "Reading the network")
      fs::create_directory(PackageFolder() / "data" / "export.js.partial");
  };
  const TExportResult result = Run(options);
  EXPECT_FALSE(result.success);
  EXPECT_FALSE(result.cancelled);
  EXPECT_THAT(result.error, HasSubstr("export.js.partial"));
  EXPECT_EQ(ReadFile(destination), "previous package");

  const std::string incomplete = dir.str("out/package.incomplete.kvrmeridon");
  const auto package = ReadZip(incomplete);
  EXPECT_EQ(package.at("media/100001.jpg"), "picture bytes");
  EXPECT_EQ(package.count("data/export.js"), 0u);
  EXPECT_THAT(lines, Contains("What was written before the error is in \"" + incomplete +
                              "\"; the destination file was not changed."));
  EXPECT_THAT(lines, Not(Contains("Export successfully created!")));
  EXPECT_THAT(TreeOf(dir.str("out")),
              ElementsAre("package.incomplete.kvrmeridon", "package.kvrmeridon"));
  EXPECT_THAT(WorkFolders(), IsEmpty());
}

}  // namespace
}  // namespace kvr
