/*
 * Indexes the regular files of one folder for lookup that ignores ASCII letter case, and copies
 * single files or whole folder trees, sharing data where the platform allows. TFolderIndex packs
 * every name into the one string FNames, with TEntry offset and length pairs pointing into it. It
 * sorts the entries by folded name, then by exact name, and numbers each run of case-equal names
 * as a group; Find binary-searches that same order, so Sort must run after the last Add.
 * ShareOrCopyTree creates the target folder, then CopyTreeLevel walks the source recursively,
 * passing each file to ShareOrCopyFile and each result to the listener.
 */
#include "export/case_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/utf8_path.h"

namespace kvr {

namespace fs = std::filesystem;

namespace {

// Only 'A' to 'Z' are folded; bytes of 0x80 and above stay as they are, so non-ASCII letters still
// compare case-sensitively.
char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Orders by the ASCII-folded text; 0 when the two differ at most in letter case.
int CompareFolded(std::string_view a, std::string_view b) {
  // Bytes compare as unsigned; when one name is a prefix of the other, the shorter sorts first,
  // e.g. "abc" against "ABCD" gives -1.
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(FoldAscii(a[i]));
    const auto y = static_cast<unsigned char>(FoldAscii(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

enum class TEntryKind { File, Folder, Other };

// Calls f(name, kind) for every entry of `folder` but "." and ".."; symbolic links are Other.
// False, with the reason in `why`, when the folder cannot be listed.
template <typename F>
bool ForEachFolderEntry(const std::string& folder, F f, std::string* why) {
  return platform::ListFolder(
      folder,
      [&](std::string_view name, platform::TEntryKind kind) {
        f(name, kind == platform::TEntryKind::File     ? TEntryKind::File
                : kind == platform::TEntryKind::Folder ? TEntryKind::Folder
                                                       : TEntryKind::Other);
      },
      why);
}

}  // namespace

TFolderIndex::TFolderIndex(const std::string& folder) : FFolder(folder) {
  // Whether the listing succeeded is not checked; only entries reported as File are indexed.
  ForEachFolderEntry(
      folder,
      [&](std::string_view name, TEntryKind kind) {
        if (kind == TEntryKind::File) Add(name, 0);
      },
      nullptr);
  Sort();
}

TFolderIndex::TFolderIndex(const std::string& folder, const std::vector<TNamedFile>& files)
    : FFolder(folder) {
  for (const TNamedFile& file : files) {
    // Empty, ".", ".." and any name holding "/" are dropped, so Find can never resolve to a path
    // outside FFolder.
    if (file.name.empty() || file.name.find('/') != std::string::npos || file.name == "." ||
        file.name == "..")
      continue;
    Add(file.name, file.tag);
  }
  Sort();
}

void TFolderIndex::Add(std::string_view name, uint64_t tag) {
  // Offsets and lengths are 32-bit, so a name that would push FNames past 4 GiB is silently left
  // out rather than stored with a wrapped offset.
  if (FNames.size() + name.size() > std::numeric_limits<uint32_t>::max()) return;
  FEntries.push_back(
      {static_cast<uint32_t>(FNames.size()), static_cast<uint32_t>(name.size()), 0, tag});
  FNames += name;
}

void TFolderIndex::Sort() {
  // The tie-break on exact bytes puts upper case first among case-equal names, e.g. "A.TXT" before
  // "a.txt".
  std::sort(FEntries.begin(), FEntries.end(), [this](const TEntry& a, const TEntry& b) {
    const std::string_view x(FNames.data() + a.offset, a.length);
    const std::string_view y(FNames.data() + b.offset, b.length);
    const int folded = CompareFolded(x, y);
    return folded != 0 ? folded < 0 : x < y;
  });
  for (size_t i = 0; i < FEntries.size(); ++i) {
    // Each entry's group is the index of the first entry in its run of case-equal names: "A.TXT",
    // "a.txt", "b" get groups 0, 0 and 2, which keeps every group number below Size().
    const bool sameAsPrevious = i > 0 && CompareFolded(Name(i - 1), Name(i)) == 0;
    FEntries[i].group = sameAsPrevious ? FEntries[i - 1].group : static_cast<uint32_t>(i);
  }
}

std::string_view TFolderIndex::Name(size_t entry) const {
  return {FNames.data() + FEntries[entry].offset, FEntries[entry].length};
}

std::string TFolderIndex::PathOf(size_t entry) const { return JoinUtf8Path(FFolder, Name(entry)); }

size_t TFolderIndex::Find(std::string_view name) const {
  // The comparator uses only the folded order, which matches Sort's primary key, so `first` is the
  // first case-equal candidate.
  const auto first = std::lower_bound(
      FEntries.begin(), FEntries.end(), name, [this](const TEntry& entry, std::string_view key) {
        return CompareFolded({FNames.data() + entry.offset, entry.length}, key) < 0;
      });
  if (first == FEntries.end()) return npos;
  // An exact spelling among the case-equal run is preferred; failing that, the first of the run is
  // returned, which is the upper-case-first spelling.
  for (auto it = first; it != FEntries.end(); ++it) {
    const std::string_view candidate(FNames.data() + it->offset, it->length);
    if (CompareFolded(candidate, name) != 0) break;
    if (candidate == name) return static_cast<size_t>(it - FEntries.begin());
  }
  const std::string_view firstName(FNames.data() + first->offset, first->length);
  if (CompareFolded(firstName, name) != 0) return npos;
  return static_cast<size_t>(first - FEntries.begin());
}

TCopyOutcome ShareOrCopyFile(const std::string& source, const std::string& target,
                             std::string* why) {
  // Both a shared link and a real copy report Copied, so callers cannot tell the two apart; Failed
  // and any other value end in Failed.
  switch (platform::LinkOrCopyFile(source, target, why)) {
    case platform::TShareOutcome::Shared:
    case platform::TShareOutcome::Copied:
      return TCopyOutcome::Copied;
    case platform::TShareOutcome::Exists:
      return TCopyOutcome::Exists;
    case platform::TShareOutcome::Failed:
      break;
  }
  return TCopyOutcome::Failed;
}

namespace {

void CopyTreeLevel(const std::string& source, const std::string& target, const std::string& prefix,
                   const TTreeCopyListener& onFile) {
  std::string why;
  const bool listed = ForEachFolderEntry(
      source,
      [&](std::string_view name, TEntryKind kind) {
        // Relative paths always use "/", e.g. "sub/x.jpg" for file x.jpg in folder sub.
        const std::string relative =
            prefix.empty() ? std::string(name) : prefix + "/" + std::string(name);
        const std::string from = JoinUtf8Path(source, name);
        const std::string to = JoinUtf8Path(target, name);
        if (kind == TEntryKind::Folder) {
          // An already existing folder counts as success; any other failure is reported once under
          // the folder's relative path, and its whole subtree is skipped.
          if (platform::CreateFolder(to) != 0 && errno != EEXIST) {
            if (onFile) onFile(relative, TCopyOutcome::Failed, std::strerror(errno));
            return;
          }
          CopyTreeLevel(from, to, relative, onFile);
        } else if (kind == TEntryKind::File) {
          std::string failure;
          const TCopyOutcome outcome = ShareOrCopyFile(from, to, &failure);
          if (onFile) onFile(relative, outcome, failure);
        }
      },
      &why);
  // At the top level prefix is empty, so an unlistable source is reported under "".
  if (!listed && onFile) onFile(prefix, TCopyOutcome::Failed, "cannot list folder: " + why);
}

}  // namespace

void ShareOrCopyTree(const std::string& source, const std::string& target,
                     const TTreeCopyListener& onFile) {
  std::error_code ec;
  // Missing parent folders are created too, and an existing target is not an error.
  fs::create_directories(Utf8Path(target), ec);
  if (ec) {
    if (onFile) onFile("", TCopyOutcome::Failed, "cannot create folder: " + ec.message());
    return;
  }
  CopyTreeLevel(source, target, "", onFile);
}

}  // namespace kvr
