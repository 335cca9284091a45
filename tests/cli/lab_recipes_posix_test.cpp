// Runs the lab recipes of the README as they are written there, on this machine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/app_fixture.h"
#include "platform/utf8_path.h"

namespace kvr {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::ReadFile;
using testing::RunShell;
using testing::Sha256sumOf;
using testing::TreeOf;
using testing::TTempDir;
using ::testing::UnorderedElementsAre;
using testing::WriteFile;

// The code block that follows "<!-- recipe: NAME -->" in the README.
std::string Recipe(const std::string& name) {
  // KVR_SOURCE_DIR comes from the build, so the recipes are read from the README of the source
  // tree being tested.
  const std::string readme = ReadFile(std::string(KVR_SOURCE_DIR) + "/README.md");
  // The marker must be followed directly by a line opening an sh fence; a missing recipe throws
  // instead of running an empty script.
  const size_t marker = readme.find("<!-- recipe: " + name + " -->\n```sh\n");
  if (marker == std::string::npos) throw std::runtime_error("no recipe " + name);
  // begin is the first character after the line that opens the fence.
  const size_t begin = readme.find('\n', readme.find("```sh", marker)) + 1;
  // The body stops before the next closing fence, and the fences themselves are left out.
  return readme.substr(begin, readme.find("```\n", begin) - begin);
}

class LabRecipesTest : public ::testing::Test {
 protected:
  // Two good cases, one with a blank in its name, and a bad one, listed in cases.txt.
  void SetUp() override {
    fs::create_directories(dir.path() / "temp");
    fs::create_directories(dir.path() / "cases");
    testing::WriteSampleCase(dir.str("cases/first case.SNFN"));
    testing::WriteSampleCase(dir.str("cases/second.SNT"), "Twitter");
    WriteFile(dir.path() / "cases/broken.SNI", "not a zip");
    // The broken case is second in cases.txt; the Slurm test depends on this order for task 2 to
    // fail.
    WriteFile(dir.path() / "cases.txt", dir.str("cases/first case.SNFN") + "\n" +
                                            dir.str("cases/broken.SNI") + "\n" +
                                            dir.str("cases/second.SNT") + "\n");
  }

  // The script run with bash in the test's folder, kvr-export from this build on the PATH.
  testing::TShellRun RunScript(const std::string& script, const std::string& environment = {}) {
    WriteFile(dir.path() / "recipe.sh", script);
    // environment is put in front of the command so its assignments reach bash; the build folder
    // goes first on PATH so that a recipe calling kvr-export gets this build.
    return RunShell(
        environment + " PATH='" + std::string(KVR_BINARY_DIR) + "':\"$PATH\" bash recipe.sh",
        dir.str());
  }

  // The report holds one record per case, the packages and their checksum files are sound.
  void ExpectReportAndPackages() {
    // IsSupersetOf lets recipes leave other files in out, such as per-task records.
    EXPECT_THAT(TreeOf(dir.str("out")),
                ::testing::IsSupersetOf({"export-report.jsonl", "first case.kvrmeridon",
                                         "first case.kvrmeridon.sha256", "second.kvrmeridon",
                                         "second.kvrmeridon.sha256"}));
    EXPECT_FALSE(fs::exists(dir.path() / "out/broken.kvrmeridon"));
    std::map<std::string, nlohmann::json> records;
    std::istringstream lines(ReadFile(dir.path() / "out/export-report.jsonl"));
    for (std::string line; std::getline(lines, line);) {
      nlohmann::json record = nlohmann::json::parse(line);
      // Records are keyed by the case's file name, so the three cases need distinct names.
      records[Utf8Path(record.at("case").get<std::string>()).filename()] = record;
    }
    // Three keys means one record per case, none lost or merged by name.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records["broken.SNI"].at("status"), "FAILED");
    EXPECT_THAT(records["broken.SNI"].at("error").get<std::string>(),
                HasSubstr("Not a zip archive"));
    for (const char* name : {"first case", "second"}) {
      // Only second has the .SNT extension.
      const nlohmann::json& record =
          records[name + std::string(name == std::string("second") ? ".SNT" : ".SNFN")];
      EXPECT_EQ(record.at("status"), "OK") << name;
      EXPECT_EQ(record.at("package"), dir.str("out/") + name + ".kvrmeridon");
      EXPECT_EQ(record.at("packageSha256"), Sha256sumOf(dir.str("out/") + name + ".kvrmeridon"));
    }
    // sha256sum -c runs over every checksum file, inside out because each line names its package
    // without a folder.
    EXPECT_EQ(RunShell("sha256sum -c *.sha256", dir.str("out")).exitCode, 0);
  }

  TTempDir dir;
  testing::TTempEnvironment env{dir.str("temp")};
};

TEST_F(LabRecipesTest, GnuParallelOverTheHostsOfTheLoginFile) {
  WriteFile(dir.path() / "hosts.txt", ":\n");  // this machine
  const testing::TShellRun run = RunScript(Recipe("parallel"));
  EXPECT_EQ(run.exitCode, 1) << run.output;  // one case failed
  EXPECT_THAT(run.output,
              HasSubstr("kvr-export: " + dir.str("cases/broken.SNI") + ": export failed: "));
  ExpectReportAndPackages();
}

TEST_F(LabRecipesTest, SlurmArrayTasksThenGathering) {
  const std::string script = Recipe("slurm");
  for (const char* task : {"1", "2", "3"}) {
    // Each task is a separate run with its own SLURM_ARRAY_TASK_ID, and only task 2, the broken
    // case's line, exits 1.
    const testing::TShellRun run = RunScript(script, std::string("SLURM_ARRAY_TASK_ID=") + task);
    EXPECT_EQ(run.exitCode, task == std::string("2") ? 1 : 0) << task << run.output;
  }
  // Each task writes its own record file, named by its task id, and gathering merges them into the
  // report that is checked below.
  EXPECT_THAT(TreeOf(dir.str("out/records")),
              UnorderedElementsAre("1.jsonl", "2.jsonl", "3.jsonl"));
  EXPECT_EQ(RunScript(Recipe("slurm-gather")).exitCode, 0);
  ExpectReportAndPackages();
}

}  // namespace
}  // namespace kvr
