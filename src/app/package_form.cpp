/*
 * Checks the form of a package's export.js and graph.js as a JSON reader streams them, reporting
 * each problem through a finding sink and reading on. The export.js handler keeps a stack of
 * frames, one per open object or array, each with a role taken from its parent's current pair or
 * array. The role decides the kind of value expected, the pairs that must be present and which
 * strings name files that TPackageNames must hold. graph.js must be an exact text frame around two
 * arrays, each read by a TGraphArrayHandler that counts its objects and checks their integer
 * pairs. A syntax error ends reading; the findings and counts so far are kept.
 */
#include "app/package_form.h"

#include <span>

#include "common/json.h"
#include "common/json_reader.h"
#include "common/unicode.h"

namespace kvr {

namespace {

// These folders are prefixed to the names in export.js before they are looked up in the package's
// names.
constexpr std::string_view MediaFolder = "media/";
constexpr std::string_view ScreenshotFolder = "postings/";
// The builder names screenshots with a backslash after their folder.
constexpr std::string_view ScreenshotPrefix = "postings\\";

// ---- The places in export.js the check knows

enum class TRole : uint8_t {
  Other,  // anything else: read, not looked at
  Root,
  Info,
  Profiles,
  Profile,
  Chat,
  ChatMessage,
  FileNames,      // an array of names of files in media/
  FileName,       // the name of a file in media/
  ChatFileNames,  // an array of names of a chat message's files in media/
  ChatFileName,   // the name of a chat message's file in media/, or empty
  Postings,
  Posting,
  Screenshot,
  MediaItems,
  Albums,
  MediaItem,
  MediaFileName,  // "fotofilename" or "videofilename" of a media item
  List,           // an array of items the check does not look into
};

// The kind of a JSON value as the handler's events tell it.
enum class TKind : uint8_t { Object, Array, String, Number, Literal };

const char* KindName(TKind kind) {
  switch (kind) {
    case TKind::Object:
      return "an object";
    case TKind::Array:
      return "an array";
    case TKind::String:
      return "a string";
    case TKind::Number:
      return "a number";
    default:
      return "true, false or null";
  }
}

// The kind of value a place must hold (Other takes any).
TKind Expected(TRole role) {
  // The default covers the array roles; Other never gets here, since Begin accepts any kind for it
  // first.
  switch (role) {
    case TRole::Root:
    case TRole::Info:
    case TRole::Profile:
    case TRole::ChatMessage:
    case TRole::Posting:
    case TRole::Albums:
    case TRole::MediaItem:
      return TKind::Object;
    case TRole::FileName:
    case TRole::ChatFileName:
    case TRole::Screenshot:
    case TRole::MediaFileName:
      return TKind::String;
    default:
      return TKind::Array;
  }
}

// List and every other role give Other, so the elements of such arrays are not looked into.
TRole ElementRole(TRole array) {
  switch (array) {
    case TRole::Profiles:
      return TRole::Profile;
    case TRole::Chat:
      return TRole::ChatMessage;
    case TRole::FileNames:
      return TRole::FileName;
    case TRole::ChatFileNames:
      return TRole::ChatFileName;
    case TRole::Postings:
      return TRole::Posting;
    case TRole::MediaItems:
      return TRole::MediaItem;
    default:
      return TRole::Other;
  }
}

// The pairs an object of a role must hold, with the role of each value. Pairs not listed are
// read and not looked at; an album holds media items under any name.
struct TPair {
  std::string_view name;
  TRole role;
};
// A pair's index in its list is its bit in TFrame::seen, so a list holds at most 32 pairs.
constexpr TPair RootPairs[] = {
    {"Info", TRole::Info}, {"Profiles", TRole::Profiles}, {"Connections", TRole::List}};
// "media" is an album object: Key gives each of its values the role MediaItems, whatever its name.
constexpr TPair ProfilePairs[] = {{"chat", TRole::Chat},
                                  {"postings", TRole::Postings},
                                  {"media", TRole::Albums},
                                  {"locations", TRole::List},
                                  {"user_details", TRole::List}};
constexpr TPair ChatMessagePairs[] = {{"videofileLocal", TRole::ChatFileName},
                                      {"imagefileLocal", TRole::ChatFileName},
                                      {"mediafiles", TRole::ChatFileNames}};
constexpr TPair PostingPairs[] = {{"pathScreenshot", TRole::Screenshot},
                                  {"html_mediafiles", TRole::FileNames},
                                  {"mediafiles", TRole::MediaItems}};
constexpr TPair MediaItemPairs[] = {{"fotofilename", TRole::MediaFileName},
                                    {"videofilename", TRole::MediaFileName}};

std::span<const TPair> PairsOf(TRole role) {
  switch (role) {
    case TRole::Root:
      return RootPairs;
    case TRole::Profile:
      return ProfilePairs;
    case TRole::ChatMessage:
      return ChatMessagePairs;
    case TRole::Posting:
      return PostingPairs;
    case TRole::MediaItem:
      return MediaItemPairs;
    default:
      return {};
  }
}

// Letters, digits and underscore only; Path joins such keys with dots and quotes any other key in
// brackets.
bool IsPlainKey(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  }
  return true;
}

// ---- export.js

class TExportJsHandler : public TJsonHandler {
 public:
  // Keeps references, so names and finding must outlive the handler.
  TExportJsHandler(const TPackageNames& names, const TFormFindingSink& finding)
      : FNames(names), FFinding(finding) {}

  void BeginObject() override { Open(TKind::Object); }
  void BeginArray() override { Open(TKind::Array); }
  void EndObject() override { Close(); }
  void EndArray() override { Close(); }
  void Key(std::string_view name, bool /*whole*/) override;
  void String(std::string_view value, bool whole) override;
  void Number(std::string_view, bool) override { Scalar(TKind::Number); }
  void Literal(TJsonLiteral) override { Scalar(TKind::Literal); }

  const TExportJsSummary& summary() const { return FSummary; }

 private:
  struct TFrame {
    TRole role = TRole::Other;
    bool isObject = false;
    uint64_t index = 0;         // arrays: elements begun
    std::string key;            // objects the check knows: the current pair's name
    TRole next = TRole::Other;  // the role of the current pair's value
    uint32_t seen = 0;          // known pairs met, one bit per pair of PairsOf(role)
    std::string foto, video;    // media items: their file names
  };

  // The role of the value that begins now; counts it in its array.
  TRole Begin(TKind kind);
  void Open(TKind kind);
  void Close();
  void Scalar(TKind kind) { Begin(kind); }
  void CheckMediaItem(const TFrame& item);
  void CheckFileName(std::string_view name, bool whole);
  void CountUnheld(const std::string& path, bool whole, TUnheldFiles& unheld);
  // Where the value begun last lies: "Profiles[3].chat[0].imagefileLocal".
  std::string Path(size_t depth) const;
  void Find(size_t depth, const std::string& problem) { FFinding(Path(depth) + problem); }

  const TPackageNames& FNames;
  const TFormFindingSink& FFinding;
  std::vector<TFrame> FFrames;  // kept for their buffers; FDepth of them are open
  size_t FDepth = 0;
  TExportJsSummary FSummary;
};

// Frame i's key or index names the value in frame i + 1, so depth frames name the value begun last
// at that depth. index counts elements begun, hence index - 1: "Profiles", its fourth element,
// then "chat" and that array's first element give "Profiles[3].chat[0]".
std::string TExportJsHandler::Path(size_t depth) const {
  std::string path;
  for (size_t i = 0; i < depth; ++i) {
    const TFrame& frame = FFrames[i];
    if (!frame.isObject) {
      path += "[" + std::to_string(frame.index - 1) + "]";
    } else if (IsPlainKey(frame.key)) {
      if (!path.empty()) path += '.';
      path += frame.key;
    } else {
      path += "[" + QuotedName(frame.key) + "]";
    }
  }
  // The trailing space lets the problem text follow.
  return path.empty() ? "the top level " : path + " ";
}

TRole TExportJsHandler::Begin(TKind kind) {
  TRole role = TRole::Root;
  // In an object the role is the one Key chose for the current pair; in an array it is the element
  // role, and the element is counted.
  if (FDepth > 0) {
    TFrame& parent = FFrames[FDepth - 1];
    if (parent.isObject) {
      role = parent.next;
    } else {
      ++parent.index;
      role = ElementRole(parent.role);
    }
  }
  // A value of the wrong kind is reported and gets the role Other, so nothing below it is checked:
  // an object under "Profiles" gives "Profiles is an object, not an array".
  if (role == TRole::Other || Expected(role) == kind) return role;
  Find(FDepth, std::string("is ") + KindName(kind) + ", not " + KindName(Expected(role)));
  return TRole::Other;
}

void TExportJsHandler::Open(TKind kind) {
  const TRole role = Begin(kind);
  // Frames are reused across depths, so every field is reset here.
  if (FDepth == FFrames.size()) FFrames.emplace_back();
  TFrame& frame = FFrames[FDepth++];
  frame.role = role;
  frame.isObject = kind == TKind::Object;
  frame.index = 0;
  frame.key.clear();
  frame.next = TRole::Other;
  frame.seen = 0;
  frame.foto.clear();
  frame.video.clear();
}

void TExportJsHandler::Close() {
  // Each listed pair the object lacked is reported, with the path naming the object itself (FDepth
  // - 1).
  const TFrame& frame = FFrames[FDepth - 1];
  const std::span<const TPair> pairs = PairsOf(frame.role);
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (!(frame.seen & (1u << i))) Find(FDepth - 1, "lacks the pair " + QuotedName(pairs[i].name));
  }
  if (frame.role == TRole::MediaItem) CheckMediaItem(frame);
  // The count takes in every element begun, those of a wrong kind too.
  if (frame.role == TRole::Profiles) FSummary.profiles = frame.index;
  --FDepth;
}

void TExportJsHandler::Key(std::string_view name, bool /*whole*/) {
  TFrame& frame = FFrames[FDepth - 1];
  // Keys of unchecked objects are ignored; their values stay Other, as set by Open.
  if (frame.role == TRole::Other) return;
  frame.key.assign(name);
  // Any pair of an album holds media items; a listed name overrides this below.
  frame.next = frame.role == TRole::Albums ? TRole::MediaItems : TRole::Other;
  const std::span<const TPair> pairs = PairsOf(frame.role);
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (pairs[i].name != name) continue;
    frame.next = pairs[i].role;
    frame.seen |= 1u << i;
  }
}

void TExportJsHandler::String(std::string_view value, bool whole) {
  // When whole is false, a file name, chat file or screenshot is taken as not held without a
  // lookup.
  const TRole role = Begin(TKind::String);
  switch (role) {
    case TRole::FileName:
      CheckFileName(value, whole);
      return;
    case TRole::ChatFileName:
      // An empty chat file name means no file and is not counted.
      if (!value.empty())
        CountUnheld(std::string(MediaFolder) + std::string(value), whole, FSummary.chatMedia);
      return;
    case TRole::MediaFileName: {
      // The value's parent frame is the media item; its key tells which of the two names this is.
      TFrame& item = FFrames[FDepth - 1];
      (item.key == "fotofilename" ? item.foto : item.video).assign(value);
      return;
    }
    case TRole::Screenshot:
      // The prefix is swapped for the folder before the lookup: "postings\a.png" is looked up as
      // "postings/a.png".
      if (value.substr(0, ScreenshotPrefix.size()) != ScreenshotPrefix) {
        Find(FDepth, "names " + QuotedName(value) + ", which is not in postings\\");
      } else {
        CountUnheld(
            std::string(ScreenshotFolder) + std::string(value.substr(ScreenshotPrefix.size())),
            whole, FSummary.screenshots);
      }
      return;
    default:
      return;
  }
}

// Counts every name not held and keeps the first one for the summary.
void TExportJsHandler::CountUnheld(const std::string& path, bool whole, TUnheldFiles& unheld) {
  if (whole && FNames.Holds(path)) return;
  if (unheld.count++ == 0) unheld.first = path;
}

void TExportJsHandler::CheckFileName(std::string_view name, bool whole) {
  // Every name is counted, an empty one or one the package lacks too.
  ++FSummary.namedFiles;
  if (name.empty()) {
    Find(FDepth, "is an empty file name");
    return;
  }
  const std::string path = std::string(MediaFolder) + std::string(name);
  if (!whole || !FNames.Holds(path))
    Find(FDepth, "names " + QuotedName(path) + ", which the package does not hold");
}

// The builder writes a media item only when one of its two files is in the case.
void TExportJsHandler::CheckMediaItem(const TFrame& item) {
  // The item counts as one named file and passes when either non-empty name is held; otherwise the
  // finding lists the non-empty names joined by " or ".
  ++FSummary.namedFiles;
  std::string named;
  for (const std::string* name : {&item.foto, &item.video}) {
    if (name->empty()) continue;
    const std::string path = std::string(MediaFolder) + *name;
    if (FNames.Holds(path)) return;
    named += (named.empty() ? "" : " or ") + QuotedName(path);
  }
  // FDepth - 1 names the item itself, since Close calls this before leaving its frame.
  Find(FDepth - 1, named.empty() ? "names no file: its fotofilename and videofilename are empty"
                                 : "names " + named + ", which the package does not hold");
}

// ---- graph.js

// One array of the script: objects, each with the number pairs `required`.
class TGraphArrayHandler : public TJsonHandler {
 public:
  // Depth 1 is the array and depth 2 the pairs of its objects; deeper values are only read.
  TGraphArrayHandler(std::string_view what, std::vector<std::string_view> required,
                     const TFormFindingSink& finding)
      : FWhat(what), FRequired(std::move(required)), FFinding(finding) {}

  void BeginObject() override {
    // An object at depth 1 is an element: it is counted and its seen pairs are reset. An object at
    // the top level is reported.
    if (FDepth++ == 1) {
      ++FCount;
      FSeen.assign(FRequired.size(), false);
    } else if (FDepth == 1) {
      Fail("is an object, not an array");
    }
  }
  void EndObject() override {
    // Only elements are checked when they end; nested objects are not.
    if (--FDepth != 1) return;
    for (size_t i = 0; i < FRequired.size(); ++i) {
      if (!FSeen[i])
        Fail("[" + std::to_string(FCount - 1) + "] lacks the number " + QuotedName(FRequired[i]));
    }
  }
  void BeginArray() override {
    // An array as an element is counted and reported as no object.
    if (FDepth++ == 1) Element();
  }
  void EndArray() override { --FDepth; }
  void Key(std::string_view name, bool) override {
    if (FDepth == 2) FKey.assign(name);
  }
  void String(std::string_view, bool) override { Scalar(); }
  void Number(std::string_view text, bool) override {
    // Only an integer text (no '.', 'e' or 'E') meets a required pair: "id": 3 does, while 3.0 or
    // "3" does not.
    if (FDepth == 2 && text.find_first_of(".eE") == std::string_view::npos) {
      for (size_t i = 0; i < FRequired.size(); ++i) FSeen[i] = FSeen[i] || FKey == FRequired[i];
    }
    Scalar();
  }
  void Literal(TJsonLiteral) override { Scalar(); }

  uint64_t count() const { return FCount; }

 private:
  void Scalar() {
    // A scalar at the top level means there is no array; one at depth 1 is an element, counted and
    // reported.
    if (FDepth == 0) Fail("is no array");
    if (FDepth == 1) Element();
  }
  // FCount is raised here, so a wrong element still takes its index.
  void Element() { Fail("[" + std::to_string(FCount++) + "] is no object"); }
  void Fail(const std::string& problem) { FFinding(std::string(FWhat) + problem); }

  std::string_view FWhat;
  std::vector<std::string_view> FRequired;
  const TFormFindingSink& FFinding;
  size_t FDepth = 0;
  uint64_t FCount = 0;
  std::string FKey;
  std::vector<bool> FSeen;
};

}  // namespace

// Names are folded to ASCII lower case when added and when looked up, so Holds ignores the case of
// A-Z only.
void TPackageNames::Add(std::string_view name) { FFolded.insert(AsciiLower(name)); }

bool TPackageNames::Holds(std::string_view name) const {
  return FFolded.count(AsciiLower(name)) > 0;
}

std::string QuotedName(std::string_view name) {
  // At most 200 bytes are shown, escaped, with "..." when cut, so a long name cannot flood a
  // finding.
  constexpr size_t Shown = 200;
  std::string text = "\"";
  AppendEscapedJson(text, name.substr(0, Shown), TJsonEscaping::ScriptText);
  if (name.size() > Shown) text += "...";
  return text + "\"";
}

TExportJsSummary CheckExportJs(TByteSource& text, const TPackageNames& names,
                               const TFormFindingSink& finding) {
  TExportJsHandler handler(names, finding);
  try {
    TJsonReader reader(text);
    reader.ReadValue(handler);
    reader.ExpectEnd();
  } catch (const EJsonSyntax& e) {
    finding(std::string("is not JSON: ") + e.what());
  }
  // The summary counts what was read, also after a syntax error ended reading.
  return handler.summary();
}

TGraphJsSummary CheckGraphJs(TByteSource& text, const TFormFindingSink& finding) {
  TGraphArrayHandler nodes("the node array ", {"id"}, finding);
  TGraphArrayHandler edges("the edge array ", {"from", "to"}, finding);
  try {
    TJsonReader reader(text);
    // The frame is matched byte for byte, with line breaks as CR LF, beginning with the UTF-8
    // byte-order mark.
    reader.ExpectText("\xEF\xBB\xBF", "the UTF-8 byte-order mark");
    reader.ExpectText("var nodes = ", "\"var nodes = \"");
    reader.ReadValue(nodes);
    reader.ExpectText(";\r\nvar edges = ", "\";\", a line break and \"var edges = \"");
    reader.ReadValue(edges);
    reader.ExpectText(";\r\nvar CalculateCommunities = true; var maxStartEdges = ",
                      "\";\", a line break and the settings line");
    // Only notes whether the limit's value was a number.
    struct TLimit : TJsonHandler {
      bool isNumber = false;
      void Number(std::string_view, bool) override { isNumber = true; }
    } limit;
    reader.ReadValue(limit);
    if (!limit.isNumber) finding("the start-edge limit is not a number");
    reader.ExpectText(";\r\n", "\";\" and a line break at the end");
    reader.ExpectEnd();
  } catch (const EJsonSyntax& e) {
    finding(std::string("is not of the graph script's form: ") + e.what());
  }
  // The counts come back even when reading ended early.
  return {nodes.count(), edges.count()};
}

}  // namespace kvr
