/*
 * Tests the graph script export, which writes a network's profiles and connections as JavaScript
 * arrays of JSON objects. JsStringText escapes text for a string literal, and NodeLabel builds a
 * node's label. NodeToGraphText and EdgeToGraphText turn one profile or connection into an object,
 * and WriteGraphScript writes the nodes, the edges and a settings line to a file. Outputs are
 * compared character for character, and hostile values are parsed back as JSON to show they stay
 * inside their strings.
 */
#include "export/graph_script.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "common/json.h"
#include "support/case_fixture.h"

namespace kvr {
namespace {

using testing::ReadFile;
using testing::TTempDir;

// UTF-8 byte order mark expected at the start of the written graph file.
constexpr std::string_view Bom = "\xEF\xBB\xBF";

// Builds a profile with id 7, edge count 3, type 1 and five flags of which only the first and last
// are set. Only the name, user ID and number vary.
TSNUserData Profile(std::string name, std::string id, std::string number) {
  TSNUserData profile;
  profile.DBID = 7;
  profile.UserName = std::move(name);
  profile.UserID = std::move(id);
  profile.UserIDNumber = std::move(number);
  profile.EdgeCount = 3;
  profile.ProfileType = 1;
  // The expected output has flag1 and flag5 as -1 and the others as 0, so a set flag is written as
  // -1.
  profile.FlagArray = {true, false, false, false, true};
  return profile;
}

TFriendship Connection(int32_t a, int32_t b, TFriendshipTypeFlags kinds) {
  TFriendship connection;
  connection.ID1 = a;
  connection.ID2 = b;
  connection.FriendshipType = kinds;
  return connection;
}

TEST(JsStringText, EscapesWhatCouldEndOrBreakTheLiteral) {
  struct Case {
    std::string_view in, out;
  };
  // Only quotes, backslashes, control characters and the two line separators are escaped. Slashes,
  // other non-ASCII text and "</script>" pass through unchanged, and an invalid byte becomes the
  // replacement character.
  const Case cases[] = {
      {"plain / text", "plain / text"},
      {R"(a"b\c)", R"(a\"b\\c)"},
      {"\b\t\n\f\r", R"(\b\t\n\f\r)"},
      {std::string_view("\x00\x01\x1F", 3), R"(\u0000\u0001\u001F)"},
      {"\u2028\u2029", R"(\u2028\u2029)"},
      {"Zo\u00eb \U0001F600 </script>", "Zo\u00eb \U0001F600 </script>"},
      {"\xff", "\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(JsStringText(c.in), c.out) << c.in;
}

TEST(NodeLabel, NameInJsonEscapingThenTheUserID) {
  struct Case {
    std::string_view name, id, label;
  };
  const Case cases[] = {
      {"Jane Doe", "jane.doe", "Jane Doe | jane.doe"},
      {"O'Brien", "ob", "O Brien | ob"},
      {"Mary'Ann", "ma", "Mary Ann | ma"},
      {R"("Quoted" name")", "q", R"(\"Quoted\" name\" | q)"},
      {"a/b", "ab", R"(a\/b | ab)"},
      {"Zo\u00eb \U0001F600", "z", R"(Zo\u00EB \uD83D\uDE00 | z)"},
      {"", "x", " | x"},
      {R"(back\ slash)", "b", R"(back\\ slash | b)"},
      {"tab\there", R"(id"with\quote)", R"(tab\there | id\"with\\quote)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NodeLabel(Profile(std::string(c.name), std::string(c.id), "1")), c.label) << c.name;
  }
}

TEST(NodeToGraphText, OrdinaryProfileInTheExactForm) {
  // The title repeats the label after "Username:". The image URL is the source folder plus the
  // user ID and ".jpg", and the number is written as a string under "shsid".
  EXPECT_EQ(NodeToGraphText(Profile("Jane Doe", "jane.doe", "100"), "/case/src"),
            R"({"shsid": "100","edgeCount": 3,"id": 7,"label": "Jane Doe | jane.doe",)"
            R"("title": "User ID: jane.doe<br>User No: 100<br>Username: Jane Doe | jane.doe",)"
            R"("flag1": -1,"flag2": 0,"flag3": 0,"flag4": 0,"flag5": -1,)"
            R"("imageURL": "file:///case/src/jane.doe.jpg","profileType": 1})");
}

TEST(NodeToGraphText, HostileValuesStayInsideTheirStrings) {
  const TSNUserData profile =
      Profile("Eve \"the\" O'Hara \\ </b>\t\U0001F600", "eve\"<x>", "1\\2\u2028");
  // Inside the title, angle brackets become &lt; and &gt; after JSON escaping, while the label and
  // image URL keep them. The line separator in the number is escaped in both places it appears.
  EXPECT_EQ(NodeToGraphText(profile, "/s"),
            R"({"shsid": "1\\2\u2028","edgeCount": 3,"id": 7,)"
            R"("label": "Eve \"the\" O Hara \\ <\/b>\t\uD83D\uDE00 | eve\"<x>",)"
            R"("title": "User ID: eve\"&lt;x&gt;<br>User No: 1\\2\u2028<br>)"
            R"(Username: Eve \"the\" O Hara \\ &lt;\/b&gt;\t\uD83D\uDE00 | eve\"&lt;x&gt;",)"
            R"("flag1": -1,"flag2": 0,"flag3": 0,"flag4": 0,"flag5": -1,)"
            R"("imageURL": "file:///s/eve\"<x>.jpg","profileType": 1})");
}

TEST(EdgeToGraphText, TitlesAndKindsInTheExactForm) {
  using enum TFriendshipType;
  struct Case {
    TFriendshipTypeFlags kinds;
    std::string_view text;
  };
  // Friendship adds an empty title line and the "Friendship" type, and empty flags give the same.
  // Comment and reaction each add a line and a type, quote adds nothing, and user entry gives
  // "Manual" with no title line. Types come out in a fixed order, not in the order the flags are
  // listed.
  const Case cases[] = {
      {{FTFriend}, R"({"from": 1,"to": 2,"title": "<br>","connectiontype":["Friendship"]})"},
      {{}, R"({"from": 1,"to": 2,"title": "<br>","connectiontype":["Friendship"]})"},
      {{FTComment}, R"({"from": 1,"to": 2,"title": "comment<br>","connectiontype":["Comment"]})"},
      {{FTFriend, FTReaction},
       R"({"from": 1,"to": 2,"title": "<br>reaction / like<br>",)"
       R"("connectiontype":["Friendship","Reaction"]})"},
      {{FTQuote}, R"({"from": 1,"to": 2,"title": "","connectiontype":[]})"},
      {{FTUserentry}, R"({"from": 1,"to": 2,"title": "","connectiontype":["Manual"]})"},
      {{FTPagelikes, FTFollower, FTUserentry, FTReaction, FTComment},
       R"({"from": 1,"to": 2,"title": "<br>comment<br>reaction / like<br>",)"
       R"("connectiontype":["Follower","Comment","Reaction","Manual"]})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(EdgeToGraphText(Connection(1, 2, c.kinds)), c.text) << int(c.kinds.Bits());
  // Negative and large ids are written as plain integers.
  EXPECT_EQ(EdgeToGraphText(Connection(-5, 123456, {FTComment})),
            R"({"from": -5,"to": 123456,"title": "comment<br>","connectiontype":["Comment"]})");
}

// With no elements, each array is empty on its own line. Every line ends in CRLF, and the last
// line carries the communities switch and the maxStartEdges value passed in.
TEST(WriteGraphScript, EmptyNetworkGivesThreeLines) {
  TTempDir dir;
  WriteGraphScript(dir.str("graph.js"), "/s", TNetwork{}, 1);
  EXPECT_EQ(ReadFile(dir.path() / "graph.js"),
            std::string(Bom) +
                "var nodes = [];\r\nvar edges = [];\r\n"
                "var CalculateCommunities = true; var maxStartEdges = 1;\r\n");
}

// Elements are separated by a comma and CRLF, so each node or edge starts a new line, and the
// bracket and semicolon follow the last element directly. The second node's cleared flags give
// five zeros.
TEST(WriteGraphScript, OneElementPerLine) {
  TTempDir dir;
  TNetwork network;
  network.Nodes = {Profile("A", "a", "1"), Profile("B", "b", "2")};
  network.Nodes[1].DBID = 8;
  network.Nodes[1].FlagArray = {};
  network.Nodes[1].ProfileType = 0;
  network.Nodes[1].EdgeCount = 0;
  network.Edges = {Connection(7, 8, {TFriendshipType::FTComment}),
                   Connection(8, 7, {TFriendshipType::FTUserentry})};
  WriteGraphScript(dir.str("graph.js"), "/s", network, 1);
  EXPECT_EQ(
      ReadFile(dir.path() / "graph.js"),
      std::string(Bom) +
          R"(var nodes = [{"shsid": "1","edgeCount": 3,"id": 7,"label": "A | a",)"
          R"("title": "User ID: a<br>User No: 1<br>Username: A | a","flag1": -1,"flag2": 0,)"
          R"("flag3": 0,"flag4": 0,"flag5": -1,"imageURL": "file:///s/a.jpg","profileType": 1},)"
          "\r\n"
          R"({"shsid": "2","edgeCount": 0,"id": 8,"label": "B | b",)"
          R"("title": "User ID: b<br>User No: 2<br>Username: B | b","flag1": 0,"flag2": 0,)"
          R"("flag3": 0,"flag4": 0,"flag5": 0,"imageURL": "file:///s/b.jpg","profileType": 0}];)"
          "\r\n"
          R"(var edges = [{"from": 7,"to": 8,"title": "comment<br>","connectiontype":["Comment"]},)"
          "\r\n"
          R"({"from": 8,"to": 7,"title": "","connectiontype":["Manual"]}];)"
          "\r\n"
          "var CalculateCommunities = true; var maxStartEdges = 1;\r\n");
}

// The arrays are JSON as well as script: parsing them shows that no value escaped its string.
TEST(WriteGraphScript, HostileNamesLeaveOnlyTheFourVariables) {
  TTempDir dir;
  TNetwork network;
  const std::string name = "\"};alert(1);var x={\"a\":\"\\ \"\r\n\u2028</script>'";
  const std::string id = "\\\"];alert(2);//\n";
  const std::string number = "1\"}];alert(3);\x01";
  network.Nodes = {Profile(name, id, number)};
  WriteGraphScript(dir.str("graph.js"), "/s", network, 1);
  const std::string text = ReadFile(dir.path() / "graph.js");
  ASSERT_EQ(text.substr(0, 3), Bom);
  const std::string nodesPrefix = "var nodes = ";
  // The first ";\r\n" must end the nodes line, which holds only if every quote and line break
  // inside the values was escaped.
  const size_t nodesEnd = text.find(";\r\n");
  ASSERT_EQ(text.substr(3, nodesPrefix.size()), nodesPrefix);
  // Everything after the nodes line must be exactly the usual edges and settings lines, so no
  // value added a statement.
  const std::string rest = text.substr(nodesEnd + 3);
  EXPECT_EQ(rest, "var edges = [];\r\nvar CalculateCommunities = true; var maxStartEdges = 1;\r\n");
  const TJSONObject nodes =
      ParseJson(text.substr(3 + nodesPrefix.size(), nodesEnd - 3 - nodesPrefix.size()));
  ASSERT_EQ(nodes.size(), 1u);
  const TJSONObject& node = nodes[0];
  // Exactly the twelve keys of an ordinary node, so no key was injected through a value.
  EXPECT_EQ(node.size(), 12u);
  EXPECT_EQ(node["shsid"], number);
  // The apostrophe at the end of the name becomes a space, which together with the space before
  // "|" gives two spaces.
  const std::string label = "\"};alert(1);var x={\"a\":\"\\ \"\r\n\u2028</script>  | " + id;
  EXPECT_EQ(node["label"], label);
  EXPECT_EQ(node["title"],
            "User ID: \\\"];alert(2);//\n<br>User No: 1\"}];alert(3);\x01<br>"
            "Username: \"};alert(1);var x={\"a\":\"\\ \"\r\n\u2028&lt;/script&gt;  | " +
                id);
  // The file URL turns every backslash into a slash.
  EXPECT_EQ(node["imageURL"], "file:///s//\"];alert(2);//\n.jpg");
}

TEST(WriteGraphScript, FailingWriteIsRetriedThenAnError) {
  TTempDir dir;
  try {
    // The folder "missing" does not exist in the temporary folder, so every attempt to open the
    // file fails. The error is expected to name the attempt count and the path.
    WriteGraphScript(dir.str("missing/graph.js"), "/s", TNetwork{}, 1);
    FAIL() << "no error";
  } catch (const EKVRError& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find("3 attempts"), std::string::npos) << message;
    EXPECT_NE(message.find("missing/graph.js"), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace kvr
