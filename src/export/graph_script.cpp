/*
 * Turns a case's network of user nodes and connections into the JavaScript data file that the
 * graph viewer reads. NodeToGraphText and EdgeToGraphText each build one object literal: case text
 * goes through the JSON writer's script-text escaping, and for the HTML title through HtmlText
 * first. WriteScriptText streams the nodes and then the edges from a TNetworkWalk into a
 * TOutputFile's buffer, looking at the stop token as it goes. The WriteGraphScript overloads adapt
 * a database, a whole TNetwork or a walk to it, and only the path overload retries a failed write.
 * BuildGraphArrays produces the same element texts joined in memory.
 */
#include "export/graph_script.h"

#include "casedb/datenbank.h"
#include "common/errors.h"
#include "common/json.h"
#include "common/language.h"
#include "common/progress.h"
#include "common/strutil.h"
#include "common/unicode.h"
#include "common/workfolder.h"
#include "export/output_file.h"

namespace kvr {

namespace {

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view LineEnd = "\r\n";

void AppendJsStringText(std::string& out, std::string_view text) {
  AppendEscapedJson(out, text, TJsonEscaping::ScriptText);
}

// The viewer renders the title as HTML.
std::string HtmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Only &, < and > are replaced; quotes are left for the JavaScript escaping that follows, e.g.
  // "a<b" becomes "a&lt;b".
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The user name as the JSON writer escapes it, without the enclosing quotes. Apostrophes
// become blanks; a quote in the name stays escaped wherever it stands.
std::string LabelName(std::string_view userName) {
  std::string text = JsonString(ReplaceAll(userName, "'", " "));
  // Drops the first and last character, the quotes JsonString adds: the name O'Neil becomes O
  // Neil.
  return text.substr(1, text.size() - 2);
}

void AppendInt(std::string& out, int64_t value) { out += std::to_string(value); }

// A requested stop is looked at after this many nodes or edges.
constexpr size_t StopCheckInterval = 4096;

void WriteScriptText(TOutputFile& file, const std::string& SourceFolder,
                     const TNetworkWalk& Network, int StartEdgeLimit, const std::stop_token& stop) {
  std::string& out = file.Buffer();
  out += ByteOrderMark;
  out += "var nodes = [";
  // The counter serves both arrays and is reset before the edges; every element after the first is
  // preceded by "," and CR LF, so each element sits on its own line.
  size_t count = 0;
  Network.forEachNode([&](const TSNUserData& node) {
    // The check runs at element 0, 4096, 8192 and so on, so a stop is seen even before the first
    // element is written.
    if (count % StopCheckInterval == 0) ThrowIfStopped(stop);
    if (count++ > 0) {
      out += ',';
      out += LineEnd;
    }
    out += NodeToGraphText(node, SourceFolder);
    file.Written();
  });
  out += "];";
  out += LineEnd;
  out += "var edges = [";
  count = 0;
  Network.forEachEdge([&](const TFriendship& edge) {
    if (count % StopCheckInterval == 0) ThrowIfStopped(stop);
    if (count++ > 0) {
      out += ',';
      out += LineEnd;
    }
    out += EdgeToGraphText(edge);
    file.Written();
  });
  out += "];";
  out += LineEnd;
  out += "var CalculateCommunities = true; var maxStartEdges = ";
  AppendInt(out, StartEdgeLimit);
  out += ';';
  out += LineEnd;
  file.Written();
}

// The walk over a network held whole.
TNetworkWalk WalkOf(const TNetwork& Network) {
  // The walk holds the network by reference and must not outlive it; each caller uses it only
  // within the one call.
  return {[&Network](const std::function<void(const TSNUserData&)>& onNode) {
            for (const TSNUserData& node : Network.Nodes) onNode(node);
          },
          [&Network](const std::function<void(const TFriendship&)>& onEdge) {
            for (const TFriendship& edge : Network.Edges) onEdge(edge);
          }};
}

void WriteScriptOnce(const std::string& Path, const std::string& SourceFolder,
                     const TNetwork& Network, int StartEdgeLimit, const std::stop_token& stop) {
  // Each attempt opens the file afresh with truncation, so a retry starts from an empty file
  // instead of appending to a partial one.
  TOutputFile file(Path);
  WriteScriptText(file, SourceFolder, WalkOf(Network), StartEdgeLimit, stop);
  // Close flushes the last buffered text, and its failures raise EKVRError like those of any
  // write, so they are retried as well.
  file.Close();
}

}  // namespace

std::string JsStringText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendJsStringText(out, text);
  return out;
}

std::string NodeLabel(const TSNUserData& profile) {
  std::string label = LabelName(profile.UserName);
  label += " | ";
  AppendJsStringText(label, profile.UserID);
  return label;
}

std::string NodeToGraphText(const TSNUserData& profile, const std::string& SourceFolder) {
  const std::string label = NodeLabel(profile);
  std::string out;
  // The label is reserved for twice because it appears twice, as "label" and inside the HTML
  // title.
  out.reserve(256 + 2 * label.size());
  out += "{\"shsid\": \"";
  AppendJsStringText(out, profile.UserIDNumber);
  out += "\",\"edgeCount\": ";
  AppendInt(out, profile.EdgeCount);
  out += ",\"id\": ";
  AppendInt(out, profile.DBID);
  out += ",\"label\": \"";
  out += label;
  out += "\",\"title\": \"User ID: ";
  // HTML escaping comes before the script escaping, so a UserID of "a&b" is written as "a&amp;b".
  AppendJsStringText(out, HtmlText(profile.UserID));
  out += "<br>User No: ";
  AppendJsStringText(out, HtmlText(profile.UserIDNumber));
  out += "<br>Username: ";
  // The label is already script-escaped by NodeLabel, so only HtmlText is applied here; escaping
  // it again would double its backslashes.
  out += HtmlText(label);
  out += '"';
  for (size_t i = 0; i < profile.FlagArray.size(); ++i) {
    out += ",\"flag";
    // Flag keys are numbered from 1 (flag1, flag2, ...), and a set flag is written as -1.
    AppendInt(out, static_cast<int64_t>(i + 1));
    out += "\": ";
    out += profile.FlagArray[i] ? "-1" : "0";
  }
  out += ",\"imageURL\": \"";
  AppendJsStringText(out, PathToFileURL(SourceFolder + "/" + profile.UserID + ".jpg"));
  out += "\",\"profileType\": ";
  AppendInt(out, profile.ProfileType);
  out += '}';
  return out;
}

std::string EdgeToGraphText(const TFriendship& connection) {
  struct TKind {
    bool present;
    const char* textKey;  // nullptr: the kind adds nothing to the title
    const char* name;
  };
  const TFriendshipTypeFlags kinds = connection.FriendshipType;
  // The table's order fixes the order in both the title and connectiontype. For kinds {Follower,
  // Userentry}, the title is the follower text plus "<br>" and the names are
  // ["Follower","Manual"].
  const TKind table[] = {
      {kinds.Contains(TFriendshipType::FTFriend) || kinds.Empty(), "GraphFormEdgeTypeFriendship",
       "Friendship"},
      {kinds.Contains(TFriendshipType::FTFollower), "GraphFormEdgeTypeFollower", "Follower"},
      {kinds.Contains(TFriendshipType::FTComment), "GraphFormEdgeTypeComment", "Comment"},
      {kinds.Contains(TFriendshipType::FTReaction), "GraphFormEdgeTypeReaction", "Reaction"},
      {kinds.Contains(TFriendshipType::FTUserentry), nullptr, "Manual"},
  };
  std::string title = "\"";
  std::string names = "[";
  for (const TKind& kind : table) {
    if (!kind.present) continue;
    if (kind.textKey) {
      AppendJsStringText(title, GetLanguageText(kind.textKey));
      title += "<br>";
    }
    // A size above 1 means something follows the "[" already, so a separator is needed.
    if (names.size() > 1) names += ',';
    names += '"';
    names += kind.name;
    names += '"';
  }
  title += '"';
  names += ']';

  std::string out = "{\"from\": ";
  AppendInt(out, connection.ID1);
  out += ",\"to\": ";
  AppendInt(out, connection.ID2);
  out += ",\"title\": ";
  out += title;
  out += ",\"connectiontype\":";
  out += names;
  out += '}';
  return out;
}

TGraphArrays BuildGraphArrays(const std::string& SourceFolder, TDatenbank& Database) {
  const TNetwork network = Database.GetNetwork(true);
  TGraphArrays arrays;
  const auto join = [](std::string& out, const auto& items, const auto& textOf) {
    out += '[';
    for (size_t i = 0; i < items.size(); ++i) {
      // Elements are joined by "," and a lone carriage return, unlike the CR LF of the written
      // script.
      if (i > 0) out += ",\r";
      out += textOf(items[i]);
    }
    out += ']';
  };
  join(arrays.nodes, network.Nodes,
       [&](const TSNUserData& node) { return NodeToGraphText(node, SourceFolder); });
  join(arrays.edges, network.Edges, [](const TFriendship& edge) { return EdgeToGraphText(edge); });
  return arrays;
}

void WriteGraphScript(const std::string& Path, const std::string& SourceFolder,
                      TDatenbank& Database, int StartEdgeLimit) {
  // Goes to the path overload, so the retries apply, with a default stop token that never requests
  // a stop.
  WriteGraphScript(Path, SourceFolder, Database.GetNetwork(true), StartEdgeLimit);
}

void WriteGraphScript(TOutputFile& Output, const std::string& SourceFolder, const TNetwork& Network,
                      int StartEdgeLimit, const std::stop_token& stop) {
  // A single attempt only: the output may already hold earlier text, so a failure here is final.
  WriteScriptText(Output, SourceFolder, WalkOf(Network), StartEdgeLimit, stop);
}

void WriteGraphScript(TOutputFile& Output, const std::string& SourceFolder,
                      const TNetworkWalk& Network, int StartEdgeLimit,
                      const std::stop_token& stop) {
  WriteScriptText(Output, SourceFolder, Network, StartEdgeLimit, stop);
}

void WriteGraphScript(const std::string& Path, const std::string& SourceFolder,
                      const TNetwork& Network, int StartEdgeLimit, const std::stop_token& stop) {
  // The elements hold no line breaks (everything from the case is escaped), so writing them
  // joined by "," and CR LF gives the lines that splitting the joined arrays would give.
  for (int attempt = 1;; ++attempt) {
    try {
      WriteScriptOnce(Path, SourceFolder, Network, StartEdgeLimit, stop);
      return;
    } catch (const ECancelled&) {
      // A cancellation is never retried. Other EKVRError failures are retried until the attempt
      // count reaches GraphScriptWriteAttempts, so a third failure raises "cannot write the graph
      // script after 3 attempts: ...". Other exception types pass through unchanged.
      throw;
    } catch (const EKVRError& error) {
      if (attempt >= GraphScriptWriteAttempts)
        throw EKVRError("cannot write the graph script after " + std::to_string(attempt) +
                        " attempts: " + error.what());
    }
  }
}

}  // namespace kvr
