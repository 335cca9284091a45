// The graph script's node and edge texts for arbitrary profile names, identifiers and numbers:
// every element must read back as a clean object literal whose strings hold exactly the data.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "casedb/casedb_types.h"
#include "common/strutil.h"
#include "common/unicode.h"
#include "common/workfolder.h"
#include "export/graph_script.h"
#include "fuzz_support.h"
#include "js_literal.h"

namespace {

using kvr::fuzz::Check;
using kvr::fuzz::Fail;
using kvr::fuzz::Member;
using kvr::fuzz::TJsObject;
using kvr::fuzz::TJsValue;

// Escapes only '&', '<' and '>' and leaves quotes as they are; "a<b" becomes "a&lt;b". It builds
// the expected node title.
std::string HtmlText(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

void CheckString(const TJsObject& object, const char* key, std::string_view expectedUtf8) {
  const TJsValue& value = Member(object, key);
  Check(value.kind == TJsValue::TKind::String, key);
  // The literal is read as UTF-16, so the expected UTF-8 data is converted before the comparison.
  if (value.text != kvr::ToUtf16(expectedUtf8))
    Fail(std::string("\"") + key + "\" does not read back as the data it was written from");
}

void CheckInteger(const TJsObject& object, const char* key, long long expected) {
  const TJsValue& value = Member(object, key);
  Check(value.kind == TJsValue::TKind::Integer && value.integer == expected, key);
}

void CheckKeys(const TJsObject& object, std::initializer_list<const char*> keys) {
  // Both count and order must match; a duplicate, missing or extra member fails.
  Check(object.size() == keys.size(), "unexpected number of members");
  size_t i = 0;
  for (const char* key : keys) Check(object[i++].first == key, "members out of order");
}

void CheckNode(const TJsObject& node, const kvr::TSNUserData& profile,
               const std::string& sourceFolder) {
  CheckKeys(node, {"shsid", "edgeCount", "id", "label", "title", "flag1", "flag2", "flag3", "flag4",
                   "flag5", "imageURL", "profileType"});
  // Apostrophes in the name alone become spaces: name "O'Neil" with ID "42" gives "O Neil | 42".
  const std::string label = kvr::ReplaceAll(profile.UserName, "'", " ") + " | " + profile.UserID;
  CheckString(node, "shsid", profile.UserIDNumber);
  CheckInteger(node, "edgeCount", profile.EdgeCount);
  CheckInteger(node, "id", profile.DBID);
  CheckString(node, "label", label);
  // The label is escaped after its apostrophes are replaced, matching the label checked above.
  CheckString(node, "title",
              "User ID: " + HtmlText(profile.UserID) + "<br>User No: " +
                  HtmlText(profile.UserIDNumber) + "<br>Username: " + HtmlText(label));
  const char* flags[] = {"flag1", "flag2", "flag3", "flag4", "flag5"};
  // A set flag is written as -1 and a clear one as 0.
  for (size_t i = 0; i < 5; ++i) CheckInteger(node, flags[i], profile.FlagArray[i] ? -1 : 0);
  CheckString(node, "imageURL", kvr::PathToFileURL(sourceFolder + "/" + profile.UserID + ".jpg"));
  CheckInteger(node, "profileType", profile.ProfileType);
}

void CheckEdge(const TJsObject& edge, const kvr::TFriendship& connection) {
  CheckKeys(edge, {"from", "to", "title", "connectiontype"});
  CheckInteger(edge, "from", connection.ID1);
  CheckInteger(edge, "to", connection.ID2);
  // Only the title's type is checked, not its text.
  Check(Member(edge, "title").kind == TJsValue::TKind::String, "edge title");
  const TJsValue& kinds = Member(edge, "connectiontype");
  Check(kinds.kind == TJsValue::TKind::StringArray, "connectiontype");
  using kvr::TFriendshipType;
  const kvr::TFriendshipTypeFlags flags = connection.FriendshipType;
  std::vector<std::u16string> expected;
  // An empty set still yields "Friendship", and kinds follow this fixed order: Follower with
  // Comment gives ["Follower", "Comment"].
  if (flags.Contains(TFriendshipType::FTFriend) || flags.Empty()) expected.push_back(u"Friendship");
  if (flags.Contains(TFriendshipType::FTFollower)) expected.push_back(u"Follower");
  if (flags.Contains(TFriendshipType::FTComment)) expected.push_back(u"Comment");
  if (flags.Contains(TFriendshipType::FTReaction)) expected.push_back(u"Reaction");
  if (flags.Contains(TFriendshipType::FTUserentry)) expected.push_back(u"Manual");
  Check(kinds.items == expected, "connection kinds");
}

kvr::TSNUserData ConsumeProfile(FuzzedDataProvider& input) {
  kvr::TSNUserData profile;
  // The order of consumption fixes how input bytes map to fields; changing it changes what saved
  // inputs mean.
  profile.UserName = input.ConsumeRandomLengthString(200);
  profile.UserID = input.ConsumeRandomLengthString(100);
  profile.UserIDNumber = input.ConsumeRandomLengthString(100);
  profile.DBID = input.ConsumeIntegral<int32_t>();
  profile.EdgeCount = input.ConsumeIntegral<int32_t>();
  profile.ProfileType = input.ConsumeIntegral<int32_t>();
  for (bool& flag : profile.FlagArray) flag = input.ConsumeBool();
  return profile;
}

kvr::TFriendship ConsumeConnection(FuzzedDataProvider& input) {
  kvr::TFriendship connection;
  connection.ID1 = input.ConsumeIntegral<int32_t>();
  connection.ID2 = input.ConsumeIntegral<int32_t>();
  // Any byte value is passed to FromByte, so combinations of types are covered.
  connection.FriendshipType = kvr::TFriendshipTypeFlags::FromByte(input.ConsumeIntegral<uint8_t>());
  return connection;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string sourceFolder = input.ConsumeRandomLengthString(100);
  kvr::TNetwork network;
  // At most three nodes and three edges keep each input small.
  const int nodes = input.ConsumeIntegralInRange(0, 3);
  const int edges = input.ConsumeIntegralInRange(0, 3);
  for (int i = 0; i < nodes; ++i) network.Nodes.push_back(ConsumeProfile(input));
  for (int i = 0; i < edges; ++i) network.Edges.push_back(ConsumeConnection(input));

  for (const kvr::TSNUserData& profile : network.Nodes) {
    std::string why;
    // Each element is first read on its own text, so a fault is traced to a single node or edge.
    const auto node = kvr::fuzz::ReadJsObject(kvr::NodeToGraphText(profile, sourceFolder), &why);
    if (!node) Fail("node text: " + why);
    CheckNode(*node, profile, sourceFolder);
  }
  for (const kvr::TFriendship& connection : network.Edges) {
    std::string why;
    const auto edge = kvr::fuzz::ReadJsObject(kvr::EdgeToGraphText(connection), &why);
    if (!edge) Fail("edge text: " + why);
    CheckEdge(*edge, connection);
  }

  // The whole file: one element per line, whatever the data holds.
  const std::string path = kvr::fuzz::ScratchFolder("graph-text") + "/graph.js";
  // The whole file is then read back and compared by index with the same network, checking that
  // the data cannot break the one-element-per-line layout.
  kvr::WriteGraphScript(path, sourceFolder, network, 1);
  const kvr::fuzz::TGraphScript script = kvr::fuzz::ReadGraphScript(kvr::fuzz::ReadBytes(path));
  // The counts must match before the loops below index both lists.
  Check(script.nodes.size() == network.Nodes.size(), "node lines");
  Check(script.edges.size() == network.Edges.size(), "edge lines");
  for (size_t i = 0; i < script.nodes.size(); ++i)
    CheckNode(script.nodes[i], network.Nodes[i], sourceFolder);
  for (size_t i = 0; i < script.edges.size(); ++i) CheckEdge(script.edges[i], network.Edges[i]);
  return 0;
}
