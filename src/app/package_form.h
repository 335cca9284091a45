#pragma once

// The two data files of a package checked against the form the package builder writes, read
// as they stream past: export.js one JSON object ("Info", "Profiles", "Connections", each
// profile with its "chat", "postings", "media", "locations" and "user_details"), graph.js the
// script "var nodes = [...];", "var edges = [...];" and the settings line. The shape is
// checked, not every field's type; what matters most are the files export.js names.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/byte_source.h"

namespace kvr {

// The names a package holds, looked up without regard to ASCII letter case, as the package
// builder looks up the case's files.
class TPackageNames {
 public:
  void Add(std::string_view name);
  bool Holds(std::string_view name) const;

 private:
  std::unordered_set<std::string> FFolded;
};

// A name as findings show it: in quotes, quotes and control characters escaped, a long one cut
// short.
std::string QuotedName(std::string_view name);

// Receives one problem of a data file: where in the file and what ("Profiles[3].chat[0]
// names ...", "not JSON: ...").
using TFormFindingSink = std::function<void(const std::string& problem)>;

// Files that export.js names and the package lacks, of a kind the builder names whether or not
// the case holds the file.
struct TUnheldFiles {
  uint64_t count = 0;
  std::string first;  // its path in the package
};

struct TExportJsSummary {
  uint64_t profiles = 0;
  uint64_t namedFiles = 0;   // file names export.js gives that were looked up
  TUnheldFiles screenshots;  // posting screenshots ("pathScreenshot")
  TUnheldFiles chatMedia;    // a chat message's "imagefileLocal", "videofileLocal", "mediafiles"
};

// Checks export.js as `text` gives it. The files the builder names only when the case holds
// them must be in `names`: the postings' "html_mediafiles" (in media/), and for each media item
// of a posting or an album its "fotofilename" or its "videofilename" (in media/). Posting
// screenshots and chat media that the package lacks are only counted: export.js names them
// also when the case never had them. Raises nothing for the text; errors of `text` itself
// pass through.
TExportJsSummary CheckExportJs(TByteSource& text, const TPackageNames& names,
                               const TFormFindingSink& finding);

struct TGraphJsSummary {
  uint64_t nodes = 0;
  uint64_t edges = 0;
};

// Checks graph.js as `text` gives it: the byte-order mark, the three lines of the script with
// their arrays of node objects (each with a number "id") and edge objects (numbers "from" and
// "to"), nothing after them.
TGraphJsSummary CheckGraphJs(TByteSource& text, const TFormFindingSink& finding);

}  // namespace kvr
