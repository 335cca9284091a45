// kvr-export refusing, before any work, files of the run that are the case file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "cli_run.h"
#include "platform/utf8_path.h"
#include "safety_fixture.h"

namespace kvr {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;
using testing::ReadFile;
using testing::TreeOf;

using KvrExportSafetyTest = testing::TSafetyFixture;

// Files the run writes, appends to or removes that are the case file: refused before any work,
// the message naming both.
TEST_F(KvrExportSafetyTest, FilesOfTheRunThatAreTheCaseFileAreRefusedBeforeAnyWork) {
  struct Clash {
    std::string source;                  // below the test's folder
    std::vector<std::string> arguments;  // before SOURCE DEST; "{source}" and "{dest}" replaced
    std::string destination;
    std::string error;  // "{dir}" replaced
  };
  const Clash clashes[] = {
      {"out/q.kvrmeridon.sha256",
       {},
       "out/q.kvrmeridon",
       "the checksum file \"{dir}/out/q.kvrmeridon.sha256\" is the case file "
       "\"{dir}/out/q.kvrmeridon.sha256\""},
      {"out/big.incomplete.kvrmeridon",
       {},
       "out/big.kvrmeridon",
       "the incomplete package \"{dir}/out/big.incomplete.kvrmeridon\" is the case file "
       "\"{dir}/out/big.incomplete.kvrmeridon\""},
      {"case.SNFN",
       {"--report", "{source}"},
       "out/package.kvrmeridon",
       "the report \"{dir}/case.SNFN\" is the case file \"{dir}/case.SNFN\""},
#ifndef _WIN32  // symbolic links need a privilege on Windows
      {"case.SNFN",
       {"--report", "{dir}/link.jsonl"},
       "out/package.kvrmeridon",
       "the report \"{dir}/link.jsonl\" is the case file \"{dir}/case.SNFN\""},
      // A link to where the package is yet to be made: the record would be written there.
      {"case.SNFN",
       {"--report", "{dir}/to-new.jsonl"},
       "out/new.kvrmeridon",
       "the report \"{dir}/to-new.jsonl\" is the destination \"{dir}/out/new.kvrmeridon\""},
#endif
      {"case.SNFN",
       {"--json", "--report", "{dest}"},
       "out/package.kvrmeridon",
       "{dir}/case.SNFN: the report \"{dir}/out/package.kvrmeridon\" is the destination "
       "\"{dir}/out/package.kvrmeridon\""},
      {"case.SNFN",
       {"--report", "{dest}.sha256"},
       "out/package.kvrmeridon",
       "the report \"{dir}/out/package.kvrmeridon.sha256\" is the checksum file "
       "\"{dir}/out/package.kvrmeridon.sha256\""},
  };
  // The paths with the system's own separator.
  const auto native = [](std::string text) {
#ifdef _WIN32
    std::replace(text.begin(), text.end(), '/', '\\');
#endif
    return text;
  };
  const auto fill = [&](std::string text, const std::string& caseFile, const std::string& dest) {
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"{source}", caseFile},
                                      {"{dest}", dest},
                                      {"{dir}", Utf8Of(dir.path())}}) {
      for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark))
        text.replace(at, mark.size(), value);
    }
    return native(text);
  };
#ifndef _WIN32
  fs::create_symlink(dir.path() / "case.SNFN", dir.path() / "link.jsonl");
  fs::create_symlink("out/new.kvrmeridon", dir.path() / "to-new.jsonl");
#endif
  for (const Clash& c : clashes) {
    SCOPED_TRACE(c.error);
    const std::string caseFile = native(dir.str(c.source));
    const std::string dest = native(dir.str(c.destination));
    testing::WriteSampleCase(caseFile);
    const std::string caseBytes = ReadFile(Utf8Path(caseFile));
    const std::vector<std::string> outBefore = TreeOf(dir.str("out"));
    std::vector<std::string> arguments;
    for (const std::string& argument : c.arguments)
      arguments.push_back(fill(argument, caseFile, dest));
    arguments.insert(arguments.end(), {caseFile, dest});
    const testing::TProgramRun run = testing::RunExporter(dir, arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "kvr-export: " + fill(c.error, caseFile, dest) + "\n");
    EXPECT_THAT(run.out, IsEmpty());
    EXPECT_EQ(ReadFile(Utf8Path(caseFile)), caseBytes);
    EXPECT_EQ(ReadFile(destination), "previous package");
    EXPECT_EQ(TreeOf(dir.str("out")), outBefore);
    EXPECT_THAT(WorkFolders(), IsEmpty());
    if (caseFile != native(source)) fs::remove(Utf8Path(caseFile));
  }
}

}  // namespace
}  // namespace kvr
