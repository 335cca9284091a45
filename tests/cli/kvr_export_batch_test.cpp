// kvr-export --batch: many cases, each in a process of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "batch_fixture.h"
#include "cli_run.h"
#include "platform/utf8_path.h"
#include "support/regex_matchers.h"

namespace kvr {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::Lines;
using testing::MatchesRegex;
using testing::ReadFile;
using testing::ReadZip;
using testing::RecordsByCase;
using testing::RunExporter;
using testing::Sha256sumOf;
using ::testing::StartsWith;
using testing::TreeOf;
using ::testing::UnorderedElementsAre;
using testing::WriteFile;

using KvrExportBatchTest = testing::TBatchFixture;

// A failing case must not stop the batch: it exits 1, yet the other three cases are still
// packaged, checksummed and recorded, and every case gets its own summary line.
TEST_F(KvrExportBatchTest, ABadCaseFailsAloneTheOthersAreExportedAndReported) {
  for (const char* name : {"one.SNFN", "two.SNT", "three.SNI"})
    testing::WriteSampleCase(Case(name), "Facebook", {{std::string(name) + ".jpg", name}});
  // These bytes are not a zip archive, so unpacking this case fails; the summary and the report
  // each give a reason for it.
  WriteFile(Case("bad.SNFN"), "not a zip");
  // The bad case sits second, between good ones, so the cases after it show that the batch carried
  // on.
  const std::vector<std::string> cases = {Case("one.SNFN"), Case("bad.SNFN"), Case("two.SNT"),
                                          Case("three.SNI")};
  std::vector<std::string> arguments{"--batch", Out(), "--jobs", "2"};
  // Case paths follow the options, in the order listed above.
  arguments.insert(arguments.end(), cases.begin(), cases.end());
  const testing::TProgramRun batch = RunExporter(dir, arguments);
  EXPECT_EQ(batch.exitCode, 1) << batch.err;

  const std::vector<std::string> summary = Lines(batch.out);
  // Four case lines, one per case, followed by one closing totals line.
  ASSERT_EQ(summary.size(), 5u) << batch.out;
  std::vector<std::string> caseLines(summary.begin(), summary.end() - 1);
  // Case lines are sorted before they are checked, so their printed order does not matter. All
  // paths share one folder, so the order follows the file names: bad, one, three, two.
  std::sort(caseLines.begin(), caseLines.end());
  EXPECT_THAT(caseLines[0], StartsWith(Case("bad.SNFN") + "  FAILED  "));
  // Line format: the case path, two spaces, the status, two spaces, the time with one decimal and
  // " s"; a failed case then adds the reason.
  EXPECT_THAT(caseLines[0], MatchesRegex(".*bad\\.SNFN  FAILED  [0-9]+\\.[0-9] s"
                                         "  cannot unpack case file .*"));
  EXPECT_THAT(caseLines[1], StartsWith(Case("one.SNFN") + "  OK  "));
  EXPECT_THAT(caseLines[1], MatchesRegex(".*one\\.SNFN  OK  [0-9]+\\.[0-9] s"));
  // The totals line counts failures as "not" and names the report in the output folder.
  EXPECT_EQ(summary.back(), "4 cases: 3 exported, 1 not; report: " + Out("export-report.jsonl"));

  // The failed case leaves neither a package nor a checksum file; each exported case leaves two
  // files, plus the one shared report.
  EXPECT_THAT(TreeOf(Out()),
              UnorderedElementsAre("export-report.jsonl", "one.kvrmeridon", "one.kvrmeridon.sha256",
                                   "two.kvrmeridon", "two.kvrmeridon.sha256", "three.kvrmeridon",
                                   "three.kvrmeridon.sha256"));
  // Each sample case holds a media file named after the case, and the package stores it under
  // media/.
  EXPECT_EQ(ReadZip(Out("two.kvrmeridon")).at("media/two.SNT.jpg"), "two.SNT");
#ifndef _WIN32
  // Run inside the output folder, so the relative names in the checksum files resolve.
  EXPECT_EQ(testing::RunShell("sha256sum -c *.sha256", Out()).exitCode, 0);
#else  // no sha256sum: each line as it would check it
  // Builds the "digest, two spaces, name" line that sha256sum would accept and compares it with
  // each checksum file.
  for (const std::string package : {"one.kvrmeridon", "two.kvrmeridon", "three.kvrmeridon"})
    EXPECT_EQ(ReadFile(Utf8Path(Out(package + ".sha256"))),
              Sha256sumOf(Out(package)) + "  " + package + "\n");
#endif

  // One JSON record per case, keyed by case path; the failed case is recorded too.
  auto records = RecordsByCase(Out("export-report.jsonl"));
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[Case("bad.SNFN")].at("status"), "FAILED");
  // A failed record still names the package path that would have been written.
  EXPECT_EQ(records[Case("bad.SNFN")].at("package"), Out("bad.kvrmeridon"));
  EXPECT_THAT(records[Case("bad.SNFN")].at("error").get<std::string>(),
              HasSubstr("Not a zip archive"));
  const nlohmann::json& two = records[Case("two.SNT")];
  EXPECT_EQ(two.at("status"), "OK");
  EXPECT_EQ(two.at("sourceSha256"), Sha256sumOf(Case("two.SNT")));
  EXPECT_EQ(two.at("packageSha256"), Sha256sumOf(Out("two.kvrmeridon")));
  EXPECT_EQ(two.at("mediaFiles"), 4);
  // Per-case working folders are gone after the batch.
  EXPECT_THAT(WorkFolders(), IsEmpty());

  // Another batch adds its records: the report keeps what earlier runs did.
  const testing::TProgramRun again =
      RunExporter(dir, {"--batch", Out(), "--quiet", Case("bad.SNFN")});
  // Exit 1 again, and --quiet still leaves the per-case line on standard output.
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_THAT(again.out, StartsWith(Case("bad.SNFN") + "  FAILED  "));
  // The four earlier records plus one from this run: the report is appended to, not rewritten.
  EXPECT_EQ(Lines(ReadFile(Out("export-report.jsonl"))).size(), 5u);
}

// Each misuse exits 2 with a reason on standard error; nothing goes to standard output and nothing
// is created in the output folder.
TEST_F(KvrExportBatchTest, WrongUsageIsRefusedBeforeAnyWork) {
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  // The case file exists, so each refusal comes from the arguments alone.
  testing::WriteSampleCase(dir.str("cases/a.SNFN"));
  const std::string a = dir.str("cases/a.SNFN");
  // Two cases named a in different folders map to the same package name, a.kvrmeridon, because the
  // case file's extension is dropped.
  const Case cases[] = {
      {{"--batch", Out()}, "--batch needs at least one case file"},
      {{"--batch", dir.str("missing"), a}, "the output folder \"" + dir.str("missing")},
      {{"--batch", Out(), "--jobs", "0", a}, "--jobs"},
      {{"--batch", Out(), a, Out("a.kvrmeridon")}, "is an export package, not a case file"},
      {{"--jobs", "2", a, Out("a.kvrmeridon")}, "--jobs"},
      {{"--batch", Out(), "--json", a}, "--json"},
      {{"--batch", Out(), a, dir.str("elsewhere/a.SNT")},
       "the cases \"" + a + "\" and \"" + dir.str("elsewhere/a.SNT") +
           "\" would both be exported to \"a.kvrmeridon\""},
  };
  for (const Case& c : cases) {
    const testing::TProgramRun run = RunExporter(dir, c.arguments);
    EXPECT_EQ(run.exitCode, 2) << c.error;
    EXPECT_THAT(run.err, HasSubstr(c.error));
    EXPECT_THAT(run.out, IsEmpty()) << c.error;
    EXPECT_THAT(TreeOf(Out()), IsEmpty()) << c.error;
  }
}

// A case among the files the batch writes (a package, a checksum file, the report) would be
// overwritten or appended to: refused before any work, naming both.
TEST_F(KvrExportBatchTest, CasesAmongTheFilesTheBatchWritesAreRefused) {
  struct Clash {
    std::vector<std::string> cases;
    std::string error;
  };
  const std::string a = Case("a.SNFN");
  // The third clash involves "A", while the case is named "a", and is still refused: the name
  // comparison ignores letter case.
  const Clash clashes[] = {
      {{a, Out("a.kvrmeridon.sha256")},
       "the checksum file \"" + Out("a.kvrmeridon.sha256") + "\" is the case file \"" +
           Out("a.kvrmeridon.sha256") + "\""},
      {{a, Out("export-report.jsonl")},
       "the report \"" + Out("export-report.jsonl") + "\" is the case file \"" +
           Out("export-report.jsonl") + "\""},
      // Not the case file itself, but one case's salvage would replace the other's package.
      {{a, Case("A.incomplete.SNT")},
       "the incomplete package of the case \"" + a + "\" would be the package of the case \"" +
           Case("A.incomplete.SNT") + "\", \"" + Out("A.incomplete.kvrmeridon") + "\""},
  };
  for (const Clash& c : clashes) {
    // Some clashing cases live in the output folder, so that folder is not empty before the run.
    for (const std::string& file : c.cases) testing::WriteSampleCase(file);
    std::vector<std::string> arguments{"--batch", Out()};
    arguments.insert(arguments.end(), c.cases.begin(), c.cases.end());
    // Kept so the test can show the refused run left the clashing case's bytes unchanged.
    const std::string caseBytes = ReadFile(c.cases.back());
    const testing::TProgramRun run = RunExporter(dir, arguments);
    EXPECT_EQ(run.exitCode, 2) << c.error;
    // The whole of standard error is this single prefixed line.
    EXPECT_EQ(run.err, "kvr-export: " + c.error + "\n");
    EXPECT_THAT(run.out, IsEmpty()) << c.error;
    EXPECT_EQ(ReadFile(c.cases.back()), caseBytes) << c.error;
    std::vector<std::string> outAfter;  // only the case that lies there
    // The output folder should hold only the clashing case, and only when it was written there;
    // otherwise it stays empty.
    if (fs::path(c.cases.back()).parent_path() == fs::path(Out()).parent_path())
      outAfter.push_back(fs::path(c.cases.back()).filename().string());
    EXPECT_EQ(TreeOf(Out()), outAfter);
    EXPECT_THAT(WorkFolders(), IsEmpty());
    // Clears the clashing case so the next clash starts again from an empty output folder.
    fs::remove(c.cases.back());
  }
}

}  // namespace
}  // namespace kvr
