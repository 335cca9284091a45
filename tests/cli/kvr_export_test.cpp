// Runs build/kvr-export as a user would and checks its output and exit codes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "app/app_fixture.h"
#include "app/hostile_fixture.h"
#include "support/program_run.h"
#include "support/regex_matchers.h"

namespace kvr {
namespace {

namespace fs = std::filesystem;
using kvr::testing::MatchesRegex;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::ReadFile;
using testing::Sha256sumOf;
using ::testing::StartsWith;
using testing::TreeOf;
using testing::TTempDir;
using testing::WriteFile;

using TRun = testing::TProgramRun;

class KvrExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs put their working folders under temp/Kavrane, and several tests expect that folder to
    // be empty afterwards, so the temp folder is created before any run.
    fs::create_directories(dir.path() / "temp");
    source = dir.str("case.SNFN");
    destination = dir.str("package.kvrmeridon");
  }

  // Runs kvr-export with the arguments; standard output and error go to files.
  TRun Run(const std::vector<std::string>& arguments) {
    // argv[0] is the built kvr-export; the test's arguments follow unchanged, so an empty list
    // checks a bare invocation.
    std::vector<std::string> argv{testing::BuiltProgram("kvr-export")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // Standard output and error are captured in files in the test folder, so they can be read once
    // the run ends.
    return testing::RunProgram(argv, dir.str("stdout"), dir.str("stderr"));
  }

  TTempDir dir;
  testing::TTempEnvironment env{dir.str("temp")};
  std::string source;
  std::string destination;
};

TEST_F(KvrExportTest, GoodRunPrintsTheLogLinesAndBothHashesAndExitsZero) {
  testing::WriteSampleCase(source);
  const TRun run = Run({source, destination});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The six log lines in order: the GUID is braces around 36 upper-case hex digits and dashes, the
  // input path may end after either separator, and both hashes are 64 lower-case hex digits.
  EXPECT_THAT(run.out, MatchesRegex("Input GUID: \\{[-0-9A-F]{36}\\}\n"
                                    "Input File: [^\n]*[/\\\\]case\\.SNFN\n"
                                    "Creating Export - Please wait \\.\\.\\.\n"
                                    "Export successfully created!\n"
                                    "Source SHA-256: [0-9a-f]{64}\n"
                                    "Package SHA-256: [0-9a-f]{64}\n"));
  // The regex only checks the hash shapes; these two checks tie each hash to the real file, so a
  // swapped or stale hash fails.
  EXPECT_THAT(run.out, HasSubstr("\nSource SHA-256: " + Sha256sumOf(source) + "\n"));
  EXPECT_THAT(run.out, HasSubstr("\nPackage SHA-256: " + Sha256sumOf(destination) + "\n"));
  EXPECT_THAT(run.err, IsEmpty());  // no progress line: standard error is no terminal
  // The package is a zip whose media entry holds the sample case's picture bytes.
  EXPECT_EQ(testing::ReadZip(destination).at("media/100001.jpg"), "picture bytes");
  EXPECT_THAT(TreeOf(dir.str("temp/Kavrane")), IsEmpty());
#ifndef _WIN32
  // Run inside the folder because the checksum line names the package without a path.
  const testing::TShellRun check =
      testing::RunShell("sha256sum -c package.kvrmeridon.sha256", dir.str());
  EXPECT_EQ(check.exitCode, 0);
  EXPECT_EQ(check.output, "package.kvrmeridon: OK\n");
#endif
  // The line sha256sum -c reads, on every system.
  EXPECT_EQ(ReadFile(dir.path() / "package.kvrmeridon.sha256"),
            Sha256sumOf(destination) + "  package.kvrmeridon\n");
}

TEST_F(KvrExportTest, JsonAndReportGiveTheRunsRecordWhateverTheOutcome) {
  testing::WriteSampleCase(source);
  const std::string report = dir.str("report.jsonl");
  const TRun good = Run({"--json", "--report", report, source, destination});
  EXPECT_EQ(good.exitCode, 0) << good.err;
  EXPECT_THAT(good.err, IsEmpty());
  // parse throws on any trailing non-whitespace text, so a second record or a stray log line on
  // standard output fails here.
  const nlohmann::json record = nlohmann::json::parse(good.out);  // one line, nothing else
  EXPECT_EQ(std::count(good.out.begin(), good.out.end(), '\n'), 1);
  EXPECT_EQ(record.at("case"), source);
  EXPECT_EQ(record.at("package"), destination);
  EXPECT_EQ(record.at("status"), "OK");
  EXPECT_EQ(record.at("error"), "");
  EXPECT_GE(record.at("seconds").get<double>(), 0.0);
  EXPECT_EQ(record.at("sourceSha256"), Sha256sumOf(source));
  EXPECT_EQ(record.at("packageSha256"), Sha256sumOf(destination));
  EXPECT_EQ(record.at("profiles"), 1);
  EXPECT_EQ(record.at("postings"), 0);
  EXPECT_EQ(record.at("mediaFiles"), 3);
  EXPECT_EQ(record.at("warnings"), nlohmann::json::array());
  // The report gets exactly the printed record, so after this first run it equals standard output
  // byte for byte.
  EXPECT_EQ(ReadFile(report), good.out);

  // A failure names the case on standard error; its record follows the first in the report.
  const std::string missing = dir.str("none.SNFN");
  const TRun bad = Run({"--json", "--report", report, missing, destination});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.err, "kvr-export: " + missing + ": export failed: the case file \"" + missing +
                         "\" can't be found\n");
  // The report is appended to, not rewritten: the failed run's record follows the good one.
  EXPECT_EQ(ReadFile(report), good.out + bad.out);
  EXPECT_EQ(nlohmann::json::parse(bad.out).at("status"), "FAILED");

  // A report file that cannot be opened fails the run with 1, not with the usage code 2.
  EXPECT_EQ(Run({"--report", dir.str("no/such/folder/r.jsonl"), source, destination}).exitCode, 1);
}

TEST_F(KvrExportTest, QuietPrintsNothingAndKeptFoldersAreNamed) {
  testing::WriteSampleCase(source);
  const TRun quiet = Run({"--quiet", source, destination});
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_THAT(quiet.out, IsEmpty());
  EXPECT_THAT(quiet.err, IsEmpty());

  // The option comes after SOURCE and DEST, so options are accepted in any position.
  const TRun kept = Run({source, destination, "--keep-work-folders"});
  EXPECT_EQ(kept.exitCode, 0);
  // The kept folder is named by its full path under temp/Kavrane, the system separator and then a
  // brace.
  EXPECT_THAT(kept.err, StartsWith("kvr-export: working folders kept: " +
                                   Utf8Of(dir.path() / "temp" / "Kavrane") + PathSeparator + "{"));
  // An iterator unequal to the end iterator means at least one kept entry remains in the folder.
  EXPECT_EQ(fs::directory_iterator(dir.path() / "temp/Kavrane") != fs::directory_iterator(), true);
}

TEST_F(KvrExportTest, FailedExportsExitOneWithTheReasonOnStandardError) {
  struct Case {
    std::string name;
    std::vector<std::string> arguments;
    std::string out, err;
  };
  WriteFile(dir.path() / "text.SNFN", "not a zip");
  testing::WriteSampleCase(source);
  const Case cases[] = {
      {"missing source",
       {dir.str("none.SNFN"), destination},
       "The Inputfiles can't be found. \n",
       "kvr-export: export failed: the case file \"" + dir.str("none.SNFN") +
           "\" can't be found\n"},
      {"not a zip",
       {dir.str("text.SNFN"), destination},
       "Error in extracting " + dir.str("text.SNFN") + "\n",
       "Not a zip archive"},
      {"missing archiver",
       {"--archiver", dir.str("no-7za"), source, destination},
       "Error: cannot start the archiver",
       "cannot start the archiver \"" + dir.str("no-7za")},
  };
  for (const Case& c : cases) {
    // Both files are rewritten before every case, so each case on its own must leave them
    // untouched, whatever the previous case did.
    WriteFile(destination, "previous package");
    WriteFile(destination + ".sha256", "previous checksum");
    const TRun run = Run(c.arguments);
    EXPECT_EQ(run.exitCode, 1) << c.name;
    EXPECT_THAT(run.out, HasSubstr(c.out)) << c.name;
    EXPECT_THAT(run.out, Not(HasSubstr("Export successfully created!"))) << c.name;
    EXPECT_THAT(run.err, HasSubstr(c.err)) << c.name;
    EXPECT_EQ(ReadFile(destination), "previous package") << c.name;
    EXPECT_EQ(ReadFile(destination + ".sha256"), "previous checksum") << c.name;
  }
}

TEST_F(KvrExportTest, ADamagedDatabaseExitsOneAndLeavesNoWorkingFolders) {
  testing::WriteRealCase(source);
  // The database is taken out of the case, damaged in memory and put back, so only that zip entry
  // changes.
  std::string database = testing::EntryOf(source, "database.sqlite");
  WriteFile(dir.path() / "database.sqlite", database);
  // PagesOf reads the database as a separate file, hence the copy written beside the case.
  const uint32_t page = testing::PagesOf(dir.str("database.sqlite"), "RZ_Friendship").front();
  // Pages are numbered from 1 and assumed to be 4096 bytes: page 3 covers bytes 8192 to 12287,
  // each set to the low byte of its index.
  for (size_t i = (page - 1) * 4096; i < page * 4096; ++i) database[i] = static_cast<char>(i);
  testing::ReplaceEntry(source, "database.sqlite", database);
  const TRun run = Run({source, destination});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.err, HasSubstr("kvr-export: export failed: SQL error: the database file is "
                                 "damaged: database disk image is malformed"));
  // Even a failure in the SQL step removes the working folders.
  EXPECT_THAT(TreeOf(dir.str("temp/Kavrane")), IsEmpty());
}

TEST_F(KvrExportTest, WarningsGoToStandardErrorAndTheLogStaysFourLinesAndTheHashes) {
  // 252 letters plus ".jpg" make a 256-character name, one more than the 255 that common file
  // systems allow.
  const std::string longName = std::string(252, 'l') + ".jpg";
  testing::WriteSampleCase(source, "Facebook", {{"media/" + longName, "long"}});
  const TRun run = Run({source, destination});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Four log lines and two hash lines; the warning goes to standard error only.
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 6);
  EXPECT_EQ(run.err, "kvr-export: warning: entry \"media/" + longName +
                         "\" was left out: the file system cannot hold its name\n");
}

TEST_F(KvrExportTest, MaxUnpackedSizeReplacesTheBombRuleWithItsCap) {
  // 101u << 20 is 101 MiB of zeros, which compresses to very little and trips the default bomb
  // rule.
  testing::WriteSampleCase(source, "Facebook", {{"bomb.bin", std::string(101u << 20, '\0')}});
  EXPECT_THAT(Run({source, destination}).err, HasSubstr("refused as a zip bomb"));
  // With an explicit cap the bomb rule is replaced: 1MB is read as 1048576 bytes, and the entry
  // exceeds it.
  EXPECT_THAT(Run({"--max-unpacked-size", "1MB", source, destination}).err,
              HasSubstr("more than the allowed 1048576"));
  // A size that does not parse is a usage error.
  EXPECT_EQ(Run({"--max-unpacked-size", "x", source, destination}).exitCode, 2);
}

TEST_F(KvrExportTest, WrongUsageExitsTwoHelpAndVersionExitZero) {
  // No arguments, one or three positionals, an unknown option and an option missing its value are
  // all usage errors.
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {}, {"only-one"}, {"a", "b", "c"}, {"--no-such-option", "a", "b"}, {"--archiver"}}) {
    const TRun run = Run(arguments);
    EXPECT_EQ(run.exitCode, 2) << ::testing::PrintToString(arguments);
    EXPECT_THAT(run.err, Not(IsEmpty())) << ::testing::PrintToString(arguments);
  }
  const TRun help = Run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  // Help has to name both the single-run and the batch options.
  for (const char* option :
       {"SOURCE", "DEST", "CASE", "--keep-work-folders", "--archiver", "--quiet", "--version",
        "--batch OUTDIR", "--jobs N", "--json", "--report FILE"})
    EXPECT_THAT(help.out, HasSubstr(option));
  const TRun version = Run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  // KVR_VERSION is a string literal joined at compile time, so the whole line is compared exactly.
  EXPECT_EQ(version.out, "kvr-export " KVR_VERSION "\n");
}

}  // namespace
}  // namespace kvr
