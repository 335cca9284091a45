/*
 * Checks a package archive in one pass. VerifyPackage runs CheckZipArchive with a
 * TPackageListener, which records every entry name from the central directory, flags entries
 * outside the four top-level folders, and checks export.js and graph.js as their bytes stream
 * past. Findings go through TFindings into the shared TPackageVerdict, which keeps at most
 * MaxListedFindings but counts them all. Content findings are held until EntryRead says whether
 * the entry's data were sound; then they are released, or replaced by one note. Once the archive's
 * SHA-256 is known, the checksum file beside the package is compared with it, and FindingLine,
 * VerdictLine and VerdictJson render the verdict.
 */
#include "app/package_verifier.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "app/checksum_file.h"
#include "app/package_form.h"
#include "archive/zip_entry_check.h"
#include "common/file_descriptor.h"
#include "common/file_io.h"
#include "common/json.h"
#include "common/unicode.h"
#include "platform/files.h"
#include "platform/utf8_path.h"

namespace kvr {

namespace fs = std::filesystem;

namespace {

constexpr char ExportJsName[] = "data/export.js";
constexpr char GraphJsName[] = "data/graph.js";
// The top-level folders of a package; nothing else lies at its root.
constexpr std::string_view PackageFolders[] = {"data/", "media/", "postings/", "profilepic/"};
// A checksum file is one line; anything much longer is no checksum file.
constexpr size_t MaxChecksumFileSize = 64 * 1024;

// substr clamps to the text's length, so a text shorter than the prefix simply compares unequal.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Collects findings, keeping the first MaxListedFindings.
class TFindings {
 public:
  TFindings(TPackageVerdict& verdict, const TPackageCheckOptions& options)
      : FVerdict(verdict), FOptions(options) {}
  void Add(const std::string& entry, const std::string& problem) {
    // The count rises for every finding, kept or not, so isSound and the DAMAGED count cover them
    // all: the 1001st finding makes findingCount 1001 while findings stays at 1000. onFinding
    // hears only the kept ones.
    if (FVerdict.findingCount++ >= MaxListedFindings) return;
    FVerdict.findings.push_back({entry, problem});
    if (FOptions.onFinding) FOptions.onFinding(FVerdict.findings.back());
  }

 private:
  TPackageVerdict& FVerdict;
  const TPackageCheckOptions& FOptions;
};

// Hears the archive check and checks the data files as they pass. Findings about a data
// file's content wait until its data have been read whole: content read from damaged data
// tells nothing more.
class TPackageListener : public TZipCheckListener {
 public:
  TPackageListener(TPackageVerdict& verdict, TFindings& findings)
      : FVerdict(verdict), FFindings(findings) {}

  // Every name goes into FNames first, whatever its folder, so the export.js lookups in Content
  // can match any entry the package holds. The two data files are found here by exact,
  // case-sensitive comparison, while FNames lookups ignore ASCII case.
  void Directory(const std::vector<TZipEntryRecord>& entries) override {
    bool hasExportJs = false;
    bool hasGraphJs = false;
    for (const TZipEntryRecord& entry : entries) {
      FNames.Add(entry.name);
      hasExportJs = hasExportJs || entry.name == ExportJsName;
      hasGraphJs = hasGraphJs || entry.name == GraphJsName;
      // The prefixes include the slash, so a root entry such as "data" or "datafile" lies outside
      // and is reported.
      if (std::none_of(std::begin(PackageFolders), std::end(PackageFolders),
                       [&](std::string_view folder) { return StartsWith(entry.name, folder); }))
        FFindings.Add(entry.name,
                      "it lies outside the package's folders data/, media/, postings/ and "
                      "profilepic/");
    }
    if (!hasExportJs) FFindings.Add(ExportJsName, "the package does not hold it");
    if (!hasGraphJs) FFindings.Add(GraphJsName, "the package does not hold it");
  }

  void Finding(const std::string& entry, const std::string& problem) override {
    FFindings.Add(entry, problem);
  }

  void Content(const TZipEntryRecord& entry, TByteSource& data) override {
    const bool isExportJs = entry.name == ExportJsName;
    if (!isExportJs && entry.name != GraphJsName) return;
    // Damaged data may end the check of the content early, with an error out of `data`.
    FChecked = true;
    FPending.clear();
    FPendingNotKept = 0;
    FUnheldNotes.clear();
    // Keeps up to MaxListedFindings problem texts; beyond that only a number is kept, which
    // EntryRead later adds to findingCount.
    const auto pending = [&](const std::string& problem) {
      if (FPending.size() < MaxListedFindings)
        FPending.push_back(problem);
      else
        ++FPendingNotKept;
    };
    if (!isExportJs) {
      CheckGraphJs(data, pending);
      return;
    }
    // The counts go into the verdict at once, even if the data later prove damaged; only findings
    // and notes wait for EntryRead.
    const TExportJsSummary summary = CheckExportJs(data, FNames, pending);
    FVerdict.profiles = summary.profiles;
    FVerdict.namedFiles = summary.namedFiles;
    AddUnheldNote(summary.screenshots, "posting screenshots", "postings whose case has none");
    AddUnheldNote(summary.chatMedia, "chat media files",
                  "chat messages whose case lacks their media");
  }

  // Acts only after a Content check, and only once: FChecked is cleared first. On damaged data,
  // the pending findings and unheld-file notes are dropped in favour of a single note.
  void EntryRead(const TZipEntryRecord& entry, bool sound) override {
    if (!FChecked) return;
    FChecked = false;
    if (!sound) {
      FVerdict.notes.push_back("The content of " + entry.name +
                               " was not checked, as its data are damaged.");
      return;
    }
    for (const std::string& problem : FPending) FFindings.Add(entry.name, problem);
    // The unkept findings have no text, so they bypass TFindings and go straight into the count.
    FVerdict.findingCount += FPendingNotKept;
    for (std::string& note : FUnheldNotes) FVerdict.notes.push_back(std::move(note));
  }

 private:
  // With 3 missing screenshots, the note reads "export.js names 3 posting screenshots the package
  // does not hold (the first: "..."), as it does for postings whose case has none."
  void AddUnheldNote(const TUnheldFiles& unheld, const std::string& what, const std::string& as) {
    if (unheld.count == 0) return;
    FUnheldNotes.push_back("export.js names " + std::to_string(unheld.count) + " " + what +
                           " the package does not hold (the first: " + QuotedName(unheld.first) +
                           "), as it does for " + as + ".");
  }

  TPackageVerdict& FVerdict;
  TFindings& FFindings;
  TPackageNames FNames;
  bool FChecked = false;
  // Findings of the data file being read, as many as are kept in all; the rest are counted.
  std::vector<std::string> FPending;
  uint64_t FPendingNotKept = 0;
  std::vector<std::string> FUnheldNotes;
};

// A line of a checksum file: the lower-case hex and the file name, as sha256sum writes and
// reads it ("<hex>  <name>", "<hex> *<name>", and "\" before the hex when the name holds an
// escaped "\\", "\n" or "\r"). False for anything else.
bool ParseChecksumLine(std::string_view line, std::string& hex, std::string& name) {
  // A leading backslash marks an escaped name. It is dropped before the fixed layout is checked:
  // 64 hex characters, a space at 64, a space or '*' at 65, and the name from 66 on.
  const bool isEscaped = !line.empty() && line.front() == '\\';
  if (isEscaped) line.remove_prefix(1);
  if (line.size() < 66 || (line[64] != ' ') || (line[65] != ' ' && line[65] != '*')) return false;
  // Upper-case hex is accepted by lowering it first, so the returned hex compares directly with
  // the lower-case verdict.sha256.
  hex = AsciiLower(line.substr(0, 64));
  if (hex.find_first_not_of("0123456789abcdef") != std::string::npos) return false;
  name.clear();
  for (size_t i = 66; i < line.size(); ++i) {
    // Backslashes are decoded only in an escaped line: "\n" gives a newline, "\r" a carriage
    // return, and any other character is kept as it is ("\\" gives one backslash). A lone
    // backslash at the very end stays.
    if (!isEscaped || line[i] != '\\' || i + 1 == line.size()) {
      name += line[i];
      continue;
    }
    const char escaped = line[++i];
    name += escaped == 'n' ? '\n' : escaped == 'r' ? '\r' : escaped;
  }
  return true;
}

// Compares the checksum file beside the package, if there is one, with the package's hash.
void CheckChecksumFile(const std::string& package, TPackageVerdict& verdict, TFindings& findings) {
  const std::string path = ChecksumFilePath(package);
  const TFd fd(platform::OpenFile(path, platform::OpenRead | platform::OpenNoWait));
  // Only a file that does not exist means Absent. Any other failure to open it is a finding.
  if (fd.get() < 0 && errno == ENOENT) {
    verdict.notes.push_back("No checksum file lies beside the package (" +
                            Utf8Of(Utf8Path(path).filename()) + ").");
    return;
  }
  // Set before any check, so every early return below leaves Differs; only the last line raises it
  // to Matches. Every path that keeps Differs also adds a finding.
  verdict.checksumFile = TChecksumFileState::Differs;
  const auto fail = [&](const std::string& problem) { findings.Add(path, problem); };
  uint64_t size = 0;
  // A folder: Windows refuses to open it, POSIX opens it as no regular file.
  if (fd.get() < 0 && errno == EISDIR) return fail("it is no checksum file");
  if (fd.get() < 0 || !platform::FileSize(fd.get(), size)) return fail(std::strerror(errno));
  if (!platform::IsRegularFile(fd.get()) || size > MaxChecksumFileSize)
    return fail("it is no checksum file");
  // The size is at most MaxChecksumFileSize, so the buffer is at most 64 KiB. The read may return
  // fewer bytes, hence the resize to what was read.
  std::string text(static_cast<size_t>(size), '\0');
  const ptrdiff_t got = ReadFullyAt(fd.get(), text, 0);
  if (got < 0) return fail(std::strerror(errno));
  text.resize(static_cast<size_t>(got));
  std::string hex;
  std::string name;
  // Only the first line counts; with no newline, find gives npos and substr takes the whole text.
  // A trailing CR is stripped. For a line of only CRs, find_last_not_of gives npos, and npos + 1
  // wraps to 0, giving an empty line.
  const std::string line = text.substr(0, text.find('\n'));
  if (!ParseChecksumLine(line.substr(0, line.find_last_not_of('\r') + 1), hex, name))
    return fail("its first line is not \"<SHA-256 in hex>  <file name>\"");
  const std::string fileName = Utf8Of(Utf8Path(package).filename());
  // The name mismatch does not return, so a differing hash is reported as well.
  if (name != fileName)
    fail("it names " + QuotedName(name) + ", not the package " + QuotedName(fileName));
  if (hex != verdict.sha256)
    return fail("it gives the SHA-256 " + hex + ", but the package's is " + verdict.sha256);
  if (name == fileName) verdict.checksumFile = TChecksumFileState::Matches;
}

// An entry name for a line of text: control characters, DEL and malformed UTF-8 as \xNN.
std::string Printable(std::string_view name) {
  static const char* const Hex = "0123456789ABCDEF";
  std::string out;
  size_t pos = 0;
  while (pos < name.size()) {
    const size_t start = pos;
    const char32_t c = DecodeUtf8(name, pos);
    // DecodeUtf8 gives U+FFFD for malformed bytes. A genuine U+FFFD (bytes EF BF BD) is told apart
    // by its bytes, so only malformed sequences are escaped.
    const bool isMalformed = c == ReplacementCharacter && name.substr(start, 3) != "\xEF\xBF\xBD";
    if (c < 0x20 || c == 0x7F || isMalformed) {
      // Every byte of the sequence is escaped: a newline byte becomes "\x0A", and a stray 0xC3
      // becomes "\xC3".
      for (size_t i = start; i < pos; ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        out += "\\x";
        out += Hex[byte >> 4];
        out += Hex[byte & 0xF];
      }
    } else {
      out.append(name.substr(start, pos - start));
    }
  }
  return out;
}

const char* ChecksumFileText(TChecksumFileState state) {
  switch (state) {
    case TChecksumFileState::Matches:
      return "matches";
    case TChecksumFileState::Differs:
      return "differs";
    // Absent falls here, together with any value outside the enum.
    default:
      return "absent";
  }
}

}  // namespace

// The listener and findings hold references to verdict, and all three live in this frame. The
// verdict is returned by value only after both are done with it.
TPackageVerdict VerifyPackage(const std::string& package, const TPackageCheckOptions& options) {
  TPackageVerdict verdict;
  verdict.package = package;
  TFindings findings(verdict, options);
  TPackageListener listener(verdict, findings);
  const TZipCheckSummary summary = CheckZipArchive(package, listener, options.stop);
  verdict.entries = summary.entries;
  verdict.sha256 = summary.sha256;
  // A package that could not be read has no hash to compare.
  if (!verdict.sha256.empty()) CheckChecksumFile(package, verdict, findings);
  return verdict;
}

std::string FindingLine(const std::string& package, const TPackageFinding& finding) {
  // An empty entry means the finding concerns the package as a whole or its checksum file, so the
  // package path is shown instead.
  return Printable(finding.entry.empty() ? package : finding.entry) + ": " + finding.problem;
}

std::string VerdictLine(const TPackageVerdict& verdict) {
  const std::string package = "\"" + Printable(verdict.package) + "\"";
  if (!verdict.isSound()) {
    std::string line = "DAMAGED: " + package + ": " + std::to_string(verdict.findingCount) +
                       (verdict.findingCount == 1 ? " finding" : " findings");
    // With 1500 findings, the line reads "DAMAGED: "p": 1500 findings, the first 1000 of them
    // shown".
    if (verdict.findingCount > verdict.findings.size())
      line += ", the first " + std::to_string(verdict.findings.size()) + " of them shown";
    return line;
  }
  // A sound verdict has no findings, and every Differs path adds one, so here the state is Matches
  // or Absent; the second branch covers Absent.
  return "OK: " + package + " is sound: " + std::to_string(verdict.entries) +
         " entries read whole, export.js (" + std::to_string(verdict.profiles) +
         " profiles) and graph.js of the package's form, the " +
         std::to_string(verdict.namedFiles) +
         " files named by its postings' HTML and media items present; " +
         (verdict.checksumFile == TChecksumFileState::Matches
              ? "its SHA-256 matches its checksum file"
              : "no checksum file to compare its SHA-256 with");
}

std::string VerdictJson(const TPackageVerdict& verdict) {
  TJSONObject object = TJSONObject::object();
  object["package"] = verdict.package;
  object["status"] = verdict.isSound() ? "OK" : "DAMAGED";
  object["sha256"] = verdict.sha256;
  object["checksumFile"] = ChecksumFileText(verdict.checksumFile);
  object["entries"] = verdict.entries;
  object["profiles"] = verdict.profiles;
  object["namedFiles"] = verdict.namedFiles;
  object["findingCount"] = verdict.findingCount;
  TJSONObject list = TJSONObject::array();
  for (const TPackageFinding& finding : verdict.findings)
    list.push_back({{"entry", finding.entry}, {"problem", finding.problem}});
  object["findings"] = std::move(list);
  object["notes"] = verdict.notes;
  // Indent -1 keeps the output on one line. The replace handler substitutes invalid UTF-8 in names
  // and problems instead of raising.
  return object.dump(-1, ' ', false, TJSONObject::error_handler_t::replace);
}

}  // namespace kvr
