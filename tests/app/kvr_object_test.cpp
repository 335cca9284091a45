/*
 * Tests three parts of TKVRObject. print sends the GUID line and then the file line to a callback.
 * getProductID returns the first line of meta.txt from the object's tempFolder, converted to UTF-8
 * from several encodings. GetNetworkCode maps network names to numeric codes. Each getProductID
 * check writes meta.txt into a fresh temporary folder and points tempFolder at it, with a trailing
 * separator, before calling.
 */
#include "app/kvr_object.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/errors.h"
#include "platform/utf8_path.h"
#include "support/case_fixture.h"

namespace kvr {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::TTempDir;
using testing::WriteFile;

// The bytes of a literal that holds NUL characters, without its terminating NUL.
template <size_t N>
std::string Bytes(const char (&literal)[N]) {
  // N counts the literal's terminating NUL, so N - 1 keeps every embedded NUL but that one.
  // Building the string from a bare char pointer would stop at the first NUL and cut the UTF-16
  // cases short.
  return std::string(literal, N - 1);
}

TEST(TKVRObject, PrintLogsGuidThenFile) {
  TKVRObject state;
  state.guid = "{11111111-2222-4333-8444-555555555555}";
  state.filename = "/cases/a b.SNFN";
  std::vector<std::string> lines;
  // The callback receives the lines one at a time, and the vector keeps their order, so
  // ElementsAre checks both the text and the order.
  state.print([&](const std::string& line) { lines.push_back(line); });
  EXPECT_THAT(lines, ElementsAre("Input GUID: {11111111-2222-4333-8444-555555555555}",
                                 "Input File: /cases/a b.SNFN"));
}

TEST(GetProductID, ReadsTheFirstLineInEveryEncodingUnchanged) {
  struct Case {
    std::string name, bytes, productId;
  };
  const Case cases[] = {
      {"plain", "Twitter\r\nsecond", "Twitter"},
      {"trailing blank kept", "Twitter \n", "Twitter "},
      {"leading blank kept", " Twitter", " Twitter"},
      {"line feed only", "OK\nx", "OK"},
      {"carriage return only", "OK\rx", "OK"},
      {"empty first line", "\nTwitter", ""},
      {"UTF-8 with mark", "\xEF\xBB\xBFVKontakte\r\n", "VKontakte"},
      {"UTF-8 without mark", "Caf\xC3\xA9", "Caf\xC3\xA9"},
      {"Windows-1252", "Caf\xE9 \x80", "Caf\xC3\xA9 \xE2\x82\xAC"},
      {"UTF-16LE", Bytes("\xFF\xFET\0e\0l\0\xE9\0\r\0\n\0x\0"), "Tel\xC3\xA9"},
      {"UTF-16BE", Bytes("\xFE\xFF\0Y\0o\0u\0\n"), "You"},
      {"UTF-16 of odd length",
       Bytes("\xFF\xFE"
             "A\0B"),
       "A\xEF\xBF\xBD"},
  };
  // Each case gets its own folder, so no case can read a meta.txt written by an earlier one.
  for (const Case& c : cases) {
    TTempDir dir;
    WriteFile(dir.path() / "meta.txt", c.bytes);
    TKVRObject state;
    state.tempFolder = Utf8Of(dir.path()) + PathSeparator;
    EXPECT_EQ(state.getProductID(), c.productId) << c.name;
  }
}

TEST(GetProductID, FindsMetaTxtWhateverItsLetterCase) {
  TTempDir dir;
  WriteFile(dir.path() / "META.TXT", "Instagram");
  TKVRObject state;
  state.tempFolder = Utf8Of(dir.path()) + PathSeparator;
  EXPECT_EQ(state.getProductID(), "Instagram");
}

TEST(GetProductID, MissingOrEmptyFileRaisesAnErrorNamingIt) {
  TTempDir dir;
  TKVRObject state;
  state.tempFolder = Utf8Of(dir.path()) + PathSeparator;
  try {
    state.getProductID();
    ADD_FAILURE() << "no error for a missing file";
  } catch (const ECaseFileError& e) {
    // dir.str gives the full path, so the message must name the file by its path, not just by its
    // name.
    EXPECT_THAT(e.what(), HasSubstr(dir.str("meta.txt")));
  }
  // A file holding nothing but an encoding mark has no text once the mark is removed, so it must
  // fail just like the zero-byte file.
  for (const std::string bytes : {"", "\xEF\xBB\xBF", "\xFF\xFE"}) {
    WriteFile(dir.path() / "meta.txt", bytes);
    EXPECT_THROW(state.getProductID(), ECaseFileError) << bytes.size();
  }
}

TEST(GetNetworkCode, KnownNamesExactlyAndWithCase) {
  struct Case {
    std::string_view name;
    int code;
  };
  const Case cases[] = {
      {"Facebook", 0},   {"FacebookBeta", 1}, {"Twitter", 2}, {"VKontakte", 3}, {"Xing", 4},
      {"Instagram", 5},  {"OK", 6},           {"Youtube", 8}, {"Telegram", 12}, {"twitter", 255},
      {"Twitter ", 255}, {"TikTok", 255},     {"", 255},      {"YouTube", 255},
  };
  // Matching is exact: a different letter case, a trailing blank, an unknown name or an empty name
  // all give 255. The codes are not consecutive; 7 and 9 to 11 belong to no name here.
  for (const Case& c : cases) EXPECT_EQ(static_cast<int>(GetNetworkCode(c.name)), c.code) << c.name;
}

}  // namespace
}  // namespace kvr
