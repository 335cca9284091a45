// The build turns the translators' table into C++; a faulty edit must stop the build with the
// line that has it instead of changing a text unnoticed.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/utf8_path.h"
#include "support/case_fixture.h"
#include "support/program_run.h"

namespace kvr {
namespace {

using testing::ReadFile;
using testing::TTempDir;
using testing::WriteFile;

// Outcome of one generator run: exit code, error stream text, and the generated source, which is
// empty when no output file was written.
struct TRunResult {
  int exitCode;
  std::string errors;
  std::string source;
};

// Writes the table into a fresh temporary directory and runs the generator named by
// KVR_MAKE_INTERFACE_TEXTS on it. The output is read only if it exists, so a failed run gives an
// empty source.
TRunResult RunGenerator(const std::string& table) {
  TTempDir dir;
  WriteFile(dir.path() / "table.tsv", table);
  const std::string input = dir.str("table.tsv"), output = dir.str("table.cpp");
  const testing::TProgramRun run = testing::RunProgram({KVR_MAKE_INTERFACE_TEXTS, input, output},
                                                       dir.str("out.txt"), dir.str("errors.txt"));
  const bool wrote = std::filesystem::exists(dir.path() / "table.cpp");
  return {run.exitCode, run.err, wrote ? ReadFile(dir.path() / "table.cpp") : std::string()};
}

// \s becomes a blank and \{ \} literal braces. Rows index one shared piece list as {present,
// first, count}: A uses pieces 0 and 1, B's English pieces 2 to 5 with each placeholder as an
// empty piece tagged with its word, B's German \- marks a missing text, and C's empty cells are
// present with no pieces.
TEST(MakeInterfaceTexts, WritesEscapesPlaceholdersAndMissingCells) {
  const TRunResult result = RunGenerator(
      "\xEF\xBB\xBF# comment\n"
      "\n"
      "key\ten\tde\r\n"
      "A\tLine\\r\\nbreak\\t\\\\ \"q\" \\{x\\}\tzu \u00fc\\s\n"
      "B\tSave {followings} and {follower}\t\\-\n"
      "C\t\t\n");
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  for (const char* expected : {
           R"({"Line\r\nbreak\t\\ \"q\" {x}", TNetworkWord::None},)",
           "{\"zu \u00fc \", TNetworkWord::None},",
           R"({"Save ", TNetworkWord::None},)",
           R"({"", TNetworkWord::Followings},)",
           R"({" and ", TNetworkWord::None},)",
           R"({"", TNetworkWord::Follower},)",
           R"({"A", {true, 0, 1}, {true, 1, 1}},)",
           R"({"B", {true, 2, 4}, {false, 0, 0}},)",
           R"({"C", {true, 6, 0}, {true, 6, 0}},)",
       }) {
    EXPECT_NE(result.source.find(expected), std::string::npos) << expected;
  }
}

// Line numbers count from 1 with the header included; each faulty table must end with exit code 1,
// the message and no output file.
TEST(MakeInterfaceTexts, FaultyTablesStopTheBuildNamingTheLine) {
  struct Case {
    std::string table, message;
  };
  const std::string header = "key\ten\tde\n";
  const Case cases[] = {
      {"A\tx\ty\n", "line 1: the first row must be"},
      {header + "A\tx\n", "line 2: a row needs exactly three cells"},
      {header + "A\tx\ty\tz\n", "line 2: a row needs exactly three cells"},
      {header + "A\tx\ty\nA\tx\ty\n", "line 3: key listed twice"},
      {header + "A-b\tx\ty\n", "line 2: a key holds only"},
      {header + "A\tx \ty\n", "line 2: a blank at the start or end"},
      {header + "A\tx\t y\n", "line 2: a blank at the start or end"},
      {header + "A\t\\q\ty\n", "line 2: unknown escape \\q"},
      {header + "A\tx\\\ty\n", "line 2: a text ends in a lone backslash"},
      {header + "A\t{friends}\ty\n", "line 2: unknown network word {friends}"},
      {header + "A\t{following\ty\n", "line 2: unclosed {"},
      {header + "A\tx}\ty\n", "line 2: a lone }"},
      {header + "A\t\\-x\ty\n", "line 2: \\- must stand alone"},
      {header + "A\tx\xC3\ty\n", "line 2: the line is not valid UTF-8"},
      {"# only a comment\n", "the table has no header row"},
  };
  for (const Case& c : cases) {
    const TRunResult result = RunGenerator(c.table);
    EXPECT_EQ(result.exitCode, 1) << c.table;
    EXPECT_NE(result.errors.find(c.message), std::string::npos) << c.table << result.errors;
    EXPECT_EQ(result.source, "") << c.table;
  }
}

}  // namespace
}  // namespace kvr
