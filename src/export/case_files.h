#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kvr {

// The names of the regular files directly in one folder, looked up without regard to ASCII
// letter case, as the collecting application's file system compares them. Listed once; the
// names are held in one block so that a case of a million files stays small.
//
// Only plain names can match: a name holding a path separator, "." or ".." finds nothing, so
// lookups never leave the folder. Symbolic links and other special files are not listed.
class TFolderIndex {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);

  // A file known by name only, with a number of the caller's (such as the archive entry that
  // holds its bytes).
  struct TNamedFile {
    std::string name;
    uint64_t tag = 0;
  };

  TFolderIndex() = default;
  // A missing or unreadable folder gives an empty index.
  explicit TFolderIndex(const std::string& folder);
  // The files of a folder given by their names, as a folder listing would find them (names
  // holding a "/" are left out); PathOf joins them to `folder`.
  TFolderIndex(const std::string& folder, const std::vector<TNamedFile>& files);

  // The entry whose name equals `name` ignoring ASCII case; the exact spelling wins when the
  // folder holds several spellings. npos when there is none.
  size_t Find(std::string_view name) const;
  bool Contains(std::string_view name) const { return Find(name) != npos; }

  size_t Size() const { return FEntries.size(); }
  std::string_view Name(size_t entry) const;
  // Full path of the entry's file.
  std::string PathOf(size_t entry) const;
  // Entries whose names differ only in letter case share one group number (below Size()); on
  // the collecting application's file system they are one file.
  size_t Group(size_t entry) const { return FEntries[entry].group; }
  // The caller's number of a file given by name; 0 for a listed folder.
  uint64_t Tag(size_t entry) const { return FEntries[entry].tag; }
  const std::string& Folder() const { return FFolder; }

 private:
  struct TEntry {
    uint32_t offset;
    uint32_t length;
    uint32_t group;
    uint64_t tag;
  };
  void Add(std::string_view name, uint64_t tag);
  void Sort();

  std::string FFolder;
  std::string FNames;
  std::vector<TEntry> FEntries;  // by ASCII-folded name, then exact name
};

enum class TCopyOutcome { Copied, Exists, Failed };

// Copies the file `source` to `target` unless `target` exists; an existing file is never
// replaced. The data is shared when the file system can (a hard link, else a reflink) and
// copied otherwise. A failed copy leaves no partial target. `why` receives the reason of a
// failure when given.
TCopyOutcome ShareOrCopyFile(const std::string& source, const std::string& target,
                             std::string* why = nullptr);

// Copies the folder tree `source` into the new or empty folder `target` file by file with
// ShareOrCopyFile; symbolic links and special files are skipped. `onFile` hears of every file
// (its path relative to `source`, with "/" between folders) and of every folder that could not
// be created, with the outcome and, for a failure, the reason.
using TTreeCopyListener = std::function<void(const std::string& relativePath, TCopyOutcome outcome,
                                             const std::string& why)>;
void ShareOrCopyTree(const std::string& source, const std::string& target,
                     const TTreeCopyListener& onFile);

}  // namespace kvr
