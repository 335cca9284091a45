/*
 * Tests the two script checkers of a package. CheckExportJs walks export.js for its shape and for
 * file names that must be among the package's names. CheckGraphJs holds graph.js to the builder's
 * fixed script form. Both read from a TTextSource split into 7-byte pieces and report each problem
 * through a callback that the helpers gather into a vector; each also returns a summary of counts.
 * ExportJs assembles export.js from fragments so that each case changes only its chat, posting,
 * album or profile part.
 */
#include "app/package_form.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kvr {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A package's names: what export.js below may name.
TPackageNames Names() {
  // The checker looks names up in this set. B.JPG is uppercase, so the b.jpg named by Posting can
  // only match if lookup ignores letter case. gone.jpg and gone.mp4 are absent, so references to
  // them count as missing.
  TPackageNames names;
  for (const char* name : {"data/export.js", "data/graph.js", "media/a.jpg", "media/B.JPG",
                           "media/v.mp4", "media/chat.jpg", "postings/p_1_screenshot.jpg"})
    names.Add(name);
  return names;
}

struct TExportCheck {
  TExportJsSummary summary;
  std::vector<std::string> findings;
};
TExportCheck CheckExport(const std::string& text) {
  TTextSource input(text, 7);  // tokens straddle the pieces
  TExportCheck check;
  check.summary = CheckExportJs(
      input, Names(), [&](const std::string& problem) { check.findings.push_back(problem); });
  return check;
}

// export.js as the builder writes it, one profile with a chat message, a posting with its HTML
// media and a media item, and an album; `profile` adds pairs to the profile.
std::string ExportJs(const std::string& chat, const std::string& posting, const std::string& album,
                     const std::string& profile = "") {
  // The profile text goes right before "chat", so a non-empty profile must end with a comma. The
  // location's gone.jpg is never reported, as the first test shows.
  return R"({"Info":{"projectname":"P","examiner":"E","caseno":"C","exportdatetime":"1","network":"Facebook"},)"
         R"("Profiles":[{"id":"1","username":"A","userid1":"a",)" +
         profile + R"("chat":[)" + chat + R"(],"postings":[)" + posting +
         R"(],"media":{"Album":[)" + album +
         R"(]},"locations":[{"id":"1","connectedMedia":{"fotofilename":"gone.jpg"}}],)"
         R"("user_details":[]}],"Connections":[{"id1":"1","id2":"2","FriendshipType":[]}]})";
}
const std::string Chat =
    R"({"id":"1","videofileLocal":"","imagefileLocal":"chat.jpg","mediafiles":["chat.jpg"]})";
// The backslash is escaped once for JSON, so the checker sees postings\p_1_screenshot.jpg;
// summaries report such a path with a slash.
const std::string Posting =
    R"({"kvrpostingid":"1","pathScreenshot":"postings\\p_1_screenshot.jpg","reactions":[],)"
    R"("comments":[{"user":{"id":"2"}}],"html_mediafiles":["a.jpg","b.jpg"],)"
    R"("mediafiles":[{"photoid":"1","fotofilename":"a.jpg","videofilename":""}]})";
// The photo is absent but v.mp4 is present, and one present file is enough for an album item to
// raise no finding.
const std::string Item = R"({"photoid":"2","fotofilename":"gone.jpg","videofilename":"v.mp4"})";

TEST(ExportJsForm, FindsNothingWrongWithTheBuildersFormAndCountsWhatItLookedUp) {
  const TExportCheck check = CheckExport(ExportJs(Chat, Posting, Item));
  EXPECT_THAT(check.findings, IsEmpty());
  EXPECT_EQ(check.summary.profiles, 1u);
  // Two HTML media (one in another letter case) and two media items; the visit's media item
  // is no file of the package's.
  EXPECT_EQ(check.summary.namedFiles, 4u);
  // Present screenshots and chat media are not counted; the counts hold only the absent ones,
  // which are tallied rather than reported as findings, as the later test shows.
  EXPECT_EQ(check.summary.screenshots.count, 0u);
  EXPECT_EQ(check.summary.chatMedia.count, 0u);
  // The smallest export.js, with the three top-level pairs and no profiles, raises nothing; Info's
  // inner pairs are not required.
  EXPECT_THAT(CheckExport(R"({"Info":{},"Profiles":[],"Connections":[]})").findings, IsEmpty());
}

TEST(ExportJsForm, FindsFilesThatMustBeInThePackageAndAreNot) {
  struct Case {
    std::string chat, posting, album;
    std::string finding;
  };
  // Each finding gives its place as a path of keys and indexes, and html_mediafiles names are
  // looked up under media/. An album item lacking both files gives one finding naming both.
  // pathScreenshot must lie in postings\, so a bare name is reported.
  const Case cases[] = {
      {Chat,
       R"({"pathScreenshot":"postings\\p_1_screenshot.jpg","html_mediafiles":["a.jpg","c.jpg"],"mediafiles":[]})",
       "",
       R"(Profiles[0].postings[0].html_mediafiles[1] names "media/c.jpg", which the package does not hold)"},
      {Chat,
       R"({"pathScreenshot":"postings\\p_1_screenshot.jpg","html_mediafiles":[""],"mediafiles":[]})",
       "", "Profiles[0].postings[0].html_mediafiles[0] is an empty file name"},
      {Chat, Posting, R"({"fotofilename":"gone.jpg","videofilename":"gone.mp4"})",
       R"(Profiles[0].media.Album[0] names "media/gone.jpg" or "media/gone.mp4", which the package does not hold)"},
      {Chat, Posting, R"({"fotofilename":"","videofilename":""})",
       "Profiles[0].media.Album[0] names no file: its fotofilename and videofilename are empty"},
      {Chat,
       R"({"pathScreenshot":"postings\\p_1_screenshot.jpg","html_mediafiles":[],"mediafiles":[{"fotofilename":"../data/export.js"}]})",
       "", R"(Profiles[0].postings[0].mediafiles[0] lacks the pair "videofilename")"},
      {Chat, R"({"pathScreenshot":"p.jpg","html_mediafiles":[],"mediafiles":[]})", "",
       R"(Profiles[0].postings[0].pathScreenshot names "p.jpg", which is not in postings\)"},
  };
  // Contains, not equality: a case may raise other findings as well, and only the listed one is
  // required.
  for (const Case& c : cases) {
    const TExportCheck check = CheckExport(ExportJs(c.chat, c.posting, c.album));
    EXPECT_THAT(check.findings, Contains(c.finding)) << c.finding;
  }
}

TEST(ExportJsForm, CountsScreenshotsAndChatMediaTheCaseMayHaveLacked) {
  const std::string chat =
      R"({"videofileLocal":"gone.mp4","imagefileLocal":"","mediafiles":["gone.mp4","chat.jpg"]})";
  const std::string posting =
      R"({"pathScreenshot":"postings\\p_2_screenshot.jpg","html_mediafiles":[],"mediafiles":[]},)"
      R"({"pathScreenshot":"postings\\p_1_screenshot.jpg","html_mediafiles":[],"mediafiles":[]})";
  // An empty album fragment leaves Album as an empty array.
  const TExportCheck check = CheckExport(ExportJs(chat, posting, ""));
  EXPECT_THAT(check.findings, IsEmpty());
  EXPECT_EQ(check.summary.screenshots.count, 1u);
  // first is the first absent name in document order, written with a slash. p_2 comes before p_1
  // in the array and is the one missing.
  EXPECT_EQ(check.summary.screenshots.first, "postings/p_2_screenshot.jpg");
  EXPECT_EQ(check.summary.chatMedia.count, 2u);
  // The message names gone.mp4 twice, once in videofileLocal and once in mediafiles, and each
  // reference counts. chat.jpg is present and adds nothing.
  EXPECT_EQ(check.summary.chatMedia.first, "media/gone.mp4");
}

TEST(ExportJsForm, FindsWhatBreaksTheShape) {
  struct Case {
    std::string text;
    std::vector<std::string> findings;
  };
  // These cases compare the whole list, so each shape error must appear once and checking must go
  // on past it: the fifth case gives three findings. JSON byte offsets start at 0. In the seventh
  // case the object takes 43 bytes and a blank follows, so 'x' sits at byte 43. In the last case
  // the text ends at byte 23, its length.
  const Case cases[] = {
      {"[]", {"the top level is an array, not an object"}},
      {R"({"Info":{},"Profiles":{},"Connections":[]})", {"Profiles is an object, not an array"}},
      {R"({"Info":{},"Profiles":[7],"Connections":[]})",
       {"Profiles[0] is a number, not an object"}},
      {R"({"Info":{},"Profiles":[]})", {R"(the top level lacks the pair "Connections")"}},
      {R"({"Info":"x","Profiles":[{"chat":[],"postings":[],"media":[],"locations":[]}],"Connections":[]})",
       {"Info is a string, not an object", "Profiles[0].media is an array, not an object",
        R"(Profiles[0] lacks the pair "user_details")"}},
      {R"({"Info":{},"Profiles":[{"chat":[{"imagefileLocal":1,"videofileLocal":"","mediafiles":[]}],"postings":[],)"
       R"("media":{"a b":{}},"locations":[],"user_details":[]}],"Connections":[]})",
       {"Profiles[0].chat[0].imagefileLocal is a number, not a string",
        R"(Profiles[0].media["a b"] is an object, not an array)"}},
      {R"({"Info":{},"Profiles":[],"Connections":[]} x)",
       {"is not JSON: expected the end of the text after the value, found 'x' at byte 43"}},
      {R"({"Info":{},"Profiles":[)",
       {"is not JSON: expected a value, found the end of the text at byte 23"}},
  };
  for (const Case& c : cases) {
    const TExportCheck check = CheckExport(c.text);
    EXPECT_EQ(check.findings, c.findings) << c.text;
  }
}

// Like CheckExport, but it keeps only the findings and drops the summary.
std::vector<std::string> CheckGraph(const std::string& text) {
  TTextSource input(text, 7);  // tokens straddle the pieces
  std::vector<std::string> findings;
  CheckGraphJs(input, [&](const std::string& problem) { findings.push_back(problem); });
  return findings;
}

TEST(GraphJsForm, FindsNothingWrongWithTheBuildersScript) {
  // The builder's exact form: a UTF-8 byte-order mark, CRLF line ends, the node and edge arrays,
  // then a last line setting the two variables.
  const std::string script =
      "\xEF\xBB\xBFvar nodes = [{\"shsid\": \"1\",\"edgeCount\": 1,\"id\": 1,\"label\": \"A | "
      "a\"},\r\n"
      "{\"shsid\": \"2\",\"edgeCount\": 1,\"id\": 2,\"label\": \"B | b\"}];\r\n"
      "var edges = [{\"from\": 1,\"to\": 2,\"title\": "
      "\"<br>\",\"connectiontype\":[\"Friendship\"]}];\r\n"
      "var CalculateCommunities = true; var maxStartEdges = 1;\r\n";
  TTextSource input(script, 7);
  std::vector<std::string> findings;
  const TGraphJsSummary summary =
      CheckGraphJs(input, [&](const std::string& problem) { findings.push_back(problem); });
  EXPECT_THAT(findings, IsEmpty());
  EXPECT_EQ(summary.nodes, 2u);
  EXPECT_EQ(summary.edges, 1u);
  // Empty node and edge arrays are of the form too.
  EXPECT_THAT(CheckGraph("\xEF\xBB\xBFvar nodes = [];\r\nvar edges = [];\r\n"
                         "var CalculateCommunities = true; var maxStartEdges = 1;\r\n"),
              IsEmpty());
}

TEST(GraphJsForm, FindsWhatBreaksTheScript) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string end = ";\r\nvar CalculateCommunities = true; var maxStartEdges = 1;\r\n";
  struct Case {
    std::string text, finding;
  };
  // Offsets count the three-byte mark. In the second case, the mark plus "var nodes = []" is 17
  // bytes, where ";\r\n" must begin but a bare \n is found. In the eighth case the whole expected
  // text is 94 bytes, so the stray 'a' is at byte 94. A string "id" or a "from" of 1.5 both count
  // as lacking the number.
  const Case cases[] = {
      {"var nodes = [];\r\nvar edges = []" + end,
       "is not of the graph script's form: expected the UTF-8 byte-order mark at byte 0"},
      {bom + "var nodes = [];\nvar edges = []" + end,
       "is not of the graph script's form: expected \";\", a line break and \"var edges = \" at "
       "byte 17"},
      {bom + "var nodes = [{\"id\": 1},];\r\nvar edges = []" + end,
       "is not of the graph script's form: expected a value, found ']' at byte 26"},
      {bom + "var nodes = [{\"id\": \"1\"}];\r\nvar edges = []" + end,
       "the node array [0] lacks the number \"id\""},
      {bom + "var nodes = [1];\r\nvar edges = [{\"from\": 1}]" + end,
       "the node array [0] is no object"},
      {bom + "var nodes = [];\r\nvar edges = [{\"from\": 1.5,\"to\": 2}]" + end,
       "the edge array [0] lacks the number \"from\""},
      {bom + "var nodes = {};\r\nvar edges = []" + end,
       "the node array is an object, not an array"},
      {bom + "var nodes = [];\r\nvar edges = []" + end + "alert(1);",
       "is not of the graph script's form: expected the end of the text after the value, found "
       "'a' at byte 94"},
      {bom + "var nodes = [];\r\nvar edges = [];\r\nvar CalculateCommunities = true; var "
             "maxStartEdges = \"1\";\r\n",
       "the start-edge limit is not a number"},
  };
  // Contains: a broken script may bring further findings along with the expected one.
  for (const Case& c : cases) EXPECT_THAT(CheckGraph(c.text), Contains(c.finding)) << c.text;
}

}  // namespace
}  // namespace kvr
