// kvr-export --check run as a user would: lines, the JSON record and exit codes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "app/app_fixture.h"
#include "cli_run.h"
#include "support/regex_matchers.h"

namespace kvr {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::MatchesRegex;
using ::testing::Not;
using testing::TTempDir;

using TRun = testing::TProgramRun;

// Each test begins with a package exported from a sample case in SetUp; the tests then check it
// with --check.
class KvrExportCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.path() / "temp");
    testing::WriteSampleCase(dir.str("case.SNFN"));
    // If this export fails, the ASSERT in SetUp stops the test before its body runs.
    ASSERT_EQ(Run({dir.str("case.SNFN"), package}).exitCode, 0);
  }
  TRun Run(const std::vector<std::string>& arguments) {
    // Every run uses the separate runs folder, not the folder that holds the case and the package.
    return testing::RunExporter(runs, arguments);
  }

  TTempDir dir;
  TTempDir runs;
  // Members are initialised in declaration order, so dir must be declared before env and package,
  // which use its paths.
  testing::TTempEnvironment env{dir.str("temp")};
  std::string package = dir.str("package.kvrmeridon");
};

TEST_F(KvrExportCheck, ASoundPackageGetsTheClosingLineAndExitsZero) {
  const TRun run = Run({"--check", package});
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_THAT(run.out, ::testing::StartsWith("OK: \"" + package + "\" is sound: "));
  EXPECT_THAT(run.out, MatchesRegex("OK: \"[^\n]*package\\.kvrmeridon\" is sound: [0-9]+ entries "
                                    "read whole, [^\n]*; its SHA-256 matches its checksum file\n"));
  EXPECT_THAT(run.err, IsEmpty());
  const TRun json = Run({"--json", "--check", package});
  EXPECT_EQ(json.exitCode, 0);
  // Parsing the whole of standard output fails if anything besides the one record is printed.
  const nlohmann::json record = nlohmann::json::parse(json.out);  // one line, nothing else
  EXPECT_EQ(record.at("status"), "OK");
  EXPECT_EQ(record.at("sha256"), testing::Sha256sumOf(package));
  EXPECT_EQ(record.at("checksumFile"), "matches");
  EXPECT_EQ(record.at("findings"), nlohmann::json::array());
}

TEST_F(KvrExportCheck, ADamagedPackageGetsALinePerFindingAndExitsOne) {
  // Overwrites the checksum file with a digest that does not match the package's, so the check
  // finds exactly one problem.
  testing::WriteFile(package + ".sha256", std::string(64, '0') + "  package.kvrmeridon\n");
  const TRun run = Run({"--check", package});
  EXPECT_EQ(run.exitCode, 1);
  // Each finding gets its own line, then a DAMAGED line with the finding count.
  EXPECT_EQ(run.out, package + ".sha256: it gives the SHA-256 " + std::string(64, '0') +
                         ", but the package's is " + testing::Sha256sumOf(package) +
                         "\nDAMAGED: \"" + package + "\": 1 finding\n");
  EXPECT_EQ(nlohmann::json::parse(Run({"--json", "--check", package}).out).at("status"), "DAMAGED");
  const TRun quiet = Run({"--quiet", "--check", package});
  EXPECT_EQ(quiet.exitCode, 1);
  // --quiet keeps the exit code but prints nothing.
  EXPECT_THAT(quiet.out, IsEmpty());
  const TRun missing = Run({"--check", dir.str("none.kvrmeridon")});
  // A missing package counts as a failed check, exit 1, not a usage error.
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_THAT(missing.out, HasSubstr(dir.str("none.kvrmeridon") +
                                     ": cannot open it: No such file or directory\n"));
}

TEST_F(KvrExportCheck, WrongUsageExitsTwo) {
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"--check"},
           {"--check", package, "extra"},
           {"--check", package, "--batch", dir.str()},
           {"--check", package, "--report", dir.str("r.jsonl")}}) {
    // No package, an extra argument, or --check combined with --batch or --report: each exits 2
    // with a message.
    const TRun run = Run(arguments);
    EXPECT_EQ(run.exitCode, 2) << ::testing::PrintToString(arguments);
    EXPECT_THAT(run.err, Not(IsEmpty())) << ::testing::PrintToString(arguments);
  }
  // An option right after --check is no package name.
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"--check", "--json"}, {"--check", "--json", package}}) {
    const TRun run = Run(arguments);
    // An option after --check is refused even when a package follows it.
    EXPECT_EQ(run.exitCode, 2) << ::testing::PrintToString(arguments);
    EXPECT_THAT(run.err, HasSubstr("--check takes the package right after it, not \"--json\""));
  }
  EXPECT_THAT(Run({"--help"}).out, HasSubstr("--check PACKAGE"));
}

}  // namespace
}  // namespace kvr
