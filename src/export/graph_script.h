#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "casedb/casedb_types.h"
#include "records/user_data.h"

namespace kvr {

class TDatenbank;
class TOutputFile;

// How often a failing write of the graph script is tried before it is an export error.
inline constexpr int GraphScriptWriteAttempts = 3;

// The text for a JavaScript string literal between double quotes: '"' and '\' escaped, the
// characters below 32 as \b \t \n \f \r or \u00XX (upper-case hex), U+2028 and U+2029 as
// \u2028 and \u2029; "/" and every other character stay as they are (malformed UTF-8 becomes
// U+FFFD). Data placed this way can never end the literal.
std::string JsStringText(std::string_view text);

// The node label, as text inside a string literal: the user name in the JSON writer's escaping
// without its enclosing quotes (apostrophes become blanks, so "/" shows as "\/" and a quote as
// "\""), then " | " and the UserID escaped by JsStringText.
std::string NodeLabel(const TSNUserData& profile);

// One node of the graph script: {"shsid": "...","edgeCount": ...,...,"profileType": ...} with
// the blank after every colon. The picture URL is the file URL of SourceFolder/UserID.jpg,
// whether or not that file exists. The title is HTML for the viewer: the user's values in it
// are HTML-escaped as well.
std::string NodeToGraphText(const TSNUserData& profile, const std::string& SourceFolder);

// One edge: {"from": ID1,"to": ID2,"title": "...","connectiontype":[...]}; the title joins the
// interface texts of the connection's kinds, each followed by "<br>". An empty kind set draws
// as a friendship; a user entry adds "Manual" to the kinds only.
std::string EdgeToGraphText(const TFriendship& connection);

// The node and edge arrays of the case's network (GetNetwork(true)) in the network's order:
// "[" + the element texts joined by "," and a carriage return + "]".
struct TGraphArrays {
  std::string nodes;
  std::string edges;
};
TGraphArrays BuildGraphArrays(const std::string& SourceFolder, TDatenbank& Database);

// WriteGraphScript below for the network read from Database.
void WriteGraphScript(const std::string& Path, const std::string& SourceFolder,
                      TDatenbank& Database, int StartEdgeLimit);

// Writes the graph script of the network (GetNetwork(true); the package builder reads it once
// for both data files) to Path: UTF-8 with byte-order mark, three lines "var nodes = [...];",
// "var edges = [...];" and the settings with the start-edge limit, one array element per line
// in the network's order, every line ended by CR LF. A failing write is tried
// GraphScriptWriteAttempts times, then it raises EKVRError. A requested stop raises ECancelled.
void WriteGraphScript(const std::string& Path, const std::string& SourceFolder,
                      const TNetwork& Network, int StartEdgeLimit,
                      const std::stop_token& stop = {});
// The same script appended to an open output (written once: a failure there is final).
void WriteGraphScript(TOutputFile& Output, const std::string& SourceFolder, const TNetwork& Network,
                      int StartEdgeLimit, const std::stop_token& stop = {});

// A network given one element at a time, so that it need not be held whole: `forEachNode`
// calls its argument with every node in the network's order, `forEachEdge` with every
// connection in its order.
struct TNetworkWalk {
  std::function<void(const std::function<void(const TSNUserData&)>&)> forEachNode;
  std::function<void(const std::function<void(const TFriendship&)>&)> forEachEdge;
};
// The same script for a network given as a walk.
void WriteGraphScript(TOutputFile& Output, const std::string& SourceFolder,
                      const TNetworkWalk& Network, int StartEdgeLimit,
                      const std::stop_token& stop = {});

}  // namespace kvr
