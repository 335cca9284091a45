/*
 * Checks a zip archive end to end through one THashingReader that hashes every byte it passes.
 * CheckZipArchive opens the file and scans the central directory, with its problems reported as
 * archive-wide findings. It then checks the names and lets TEntryWalk visit the entries in the
 * order of their local header offsets. For each entry the walk compares the local header with the
 * directory record, reads the data through TEntryData to compare size and CRC-32, and matches any
 * data descriptor. FEnd, the end of the bytes claimed so far, catches entries that overlap. A
 * finding marks only its entry unsound; an EZipError ends the check early.
 */
#include "archive/zip_entry_check.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string_view>
#include <unordered_set>

#include "archive/hashing_reader.h"
#include "archive/zip_entry_data.h"
#include "archive/zip_error.h"
#include "archive/zip_format.h"
#include "common/file_descriptor.h"
#include "common/progress.h"
#include "platform/files.h"
#include "platform/utf8_path.h"

namespace kvr {

using namespace zipformat;

namespace {

// Flag bit 0 marks encryption and bit 6 strong encryption; method 99 marks AES-encrypted data,
// which cannot be checked here either.
constexpr uint16_t FlagEncrypted = 1u << 0;
constexpr uint16_t FlagStrongEncryption = 1u << 6;
constexpr uint16_t MethodAesEncrypted = 99;

uint64_t Field(std::string_view bytes, size_t at, int size) {
  return ReadLE(reinterpret_cast<const unsigned char*>(bytes.data()) + at, size);
}

// Eight lower-case hex digits padded with zeros, so 0x1f gives "0000001f"; the ninth byte takes
// the terminating NUL.
std::string Hex32(uint64_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
  return text;
}

// What makes a name unsafe to unpack: it leaves the folder it is unpacked into, or cannot be
// a file name at all. Empty when it is safe.
std::string UnsafeName(std::string_view name) {
  if (name.empty()) return "it has an empty name";
  if (name.find('\0') != std::string_view::npos) return "its name holds a NUL byte";
  // A ':' as the second character is taken as a drive letter, so "C:x" counts as absolute, as
  // "C:\x" does.
  if (name.front() == '/' || name.front() == '\\' || (name.size() >= 2 && name[1] == ':'))
    return "its name is an absolute path";
  size_t start = 0;
  for (;;) {
    // Both '/' and '\\' separate components; on the last component `end` is npos and substr takes
    // the rest of the name. "a/../b" fails on its second component, while "a/./b" and "a//b" pass.
    const size_t end = name.find_first_of("/\\", start);
    if (name.substr(start, end - start) == "..")
      return "its name climbs out of its folder (\"..\")";
    if (end == std::string_view::npos) return {};
    start = end + 1;
  }
}

void CheckNames(const std::vector<TZipEntryRecord>& entries, TZipCheckListener& listener) {
  // The views point into the entries' names, so `entries` must outlive the set; names compare byte
  // for byte.
  std::unordered_set<std::string_view> seen;
  for (const TZipEntryRecord& entry : entries) {
    const std::string unsafe = UnsafeName(entry.name);
    if (!unsafe.empty()) listener.Finding(entry.name, unsafe);
    // The first entry of a name passes, and each later one is a finding.
    if (!seen.insert(entry.name).second)
      listener.Finding(entry.name, "the archive holds more than one entry of this name");
  }
}

// Walks the entries in the order of their data in the file, front to back.
class TEntryWalk {
 public:
  TEntryWalk(THashingReader& file, const std::filesystem::path& path,
             const TCentralDirectory& directory, TZipCheckListener& listener,
             const std::stop_token& stop)
      : FFile(file), FReaders(path), FDirectory(directory), FListener(listener), FStop(stop) {}

  void Run() {
    const auto& entries = FDirectory.records;
    // Indices into the directory, sorted by where their local headers lie; stable_sort keeps
    // directory order for equal offsets, so the second of two entries at one offset is caught as
    // overlapping the first.
    std::vector<size_t> order(entries.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return entries[a].localHeaderOffset < entries[b].localHeaderOffset;
    });
    for (const size_t index : order) {
      // A stop request raises between entries, never in the middle of one.
      ThrowIfStopped(FStop);
      // Reset for each entry; any Find while checking it clears the flag passed to EntryRead.
      FSound = true;
      CheckEntry(index, entries[index]);
      FListener.EntryRead(entries[index], FSound);
    }
  }

 private:
  void Find(const TZipEntryRecord& entry, const std::string& problem) {
    FListener.Finding(entry.name, problem);
    FSound = false;
  }
  void CheckEntry(uint64_t index, const TZipEntryRecord& entry);
  // Reads the local header; false after a finding that leaves the data unreadable.
  bool CheckLocalHeader(const TZipEntryRecord& entry, bool& hasZip64);
  void CheckData(uint64_t index, const TZipEntryRecord& entry);
  void CheckDescriptor(const TZipEntryRecord& entry, bool hasZip64);

  THashingReader& FFile;
  TEntryReaders FReaders;
  const TCentralDirectory& FDirectory;
  TZipCheckListener& FListener;
  const std::stop_token& FStop;
  bool FSound = true;
  uint64_t FEnd = 0;          // where the bytes of the entries read so far end
  std::string FPreviousName;  // the entry that ends there
};

void TEntryWalk::CheckEntry(uint64_t index, const TZipEntryRecord& entry) {
  const uint64_t offset = entry.localHeaderOffset;
  if (offset < FEnd) {
    // Entries that share bytes are how a small archive claims to hold huge amounts.
    Find(entry, "its local header lies inside the bytes of \"" + FPreviousName + "\"");
    return;
  }
  // The fixed part of the header must fit before the central directory; the test is a difference,
  // so nothing overflows.
  if (offset > FDirectory.offset || FDirectory.offset - offset < LocalHeaderSize) {
    Find(entry, "its local header lies past the entries, at offset " + std::to_string(offset));
    return;
  }
  // Bytes skipped on the way, such as gaps between entries, still pass through the hash.
  FFile.SkipTo(offset);
  bool hasZip64 = false;
  if (!CheckLocalHeader(entry, hasZip64)) return;
  const uint64_t dataStart = FFile.position();
  // The declared compressed size must fit between the data start and the directory; std::min keeps
  // the room at 0 if the header ended past it.
  if (entry.compressedSize > FDirectory.offset - std::min(FDirectory.offset, dataStart)) {
    Find(entry, "its " + std::to_string(entry.compressedSize) +
                    " bytes of data run past the entries' part of the file");
    return;
  }
  // FEnd is set from the declared size before the data are read, so later entries are measured
  // against the bytes this entry claims, even if its data prove damaged.
  FEnd = dataStart + entry.compressedSize;
  FPreviousName = entry.name;
  const bool isEncrypted = (entry.flags & (FlagEncrypted | FlagStrongEncryption)) != 0 ||
                           entry.method == MethodAesEncrypted;
  // Encrypted data are not decoded, yet the SkipTo below still passes them through the hash.
  if (isEncrypted)
    Find(entry, "it is encrypted, so its data cannot be checked");
  else
    CheckData(index, entry);
  // Aligns the reader with the end of the data whatever happened: after a damaged read it may
  // stand short of FEnd.
  FFile.SkipTo(FEnd);
  // The descriptor is matched against the central directory's values; the local header's zip64
  // field decides which widths are tried first.
  if (entry.flags & FlagDataDescriptor) CheckDescriptor(entry, hasZip64);
}

bool TEntryWalk::CheckLocalHeader(const TZipEntryRecord& entry, bool& hasZip64) {
  TLocalHeader local;
  const std::string problem = ReadLocalHeader(FFile, FDirectory.offset, local);
  if (!problem.empty()) {
    Find(entry, problem);
    return false;
  }
  hasZip64 = local.hasZip64;
  // Mismatches are findings, but the data are still read, since the central directory's values
  // drive the read.
  if (local.name != entry.name) Find(entry, "its local header names it \"" + local.name + "\"");
  if (local.method != entry.method)
    Find(entry, "its local header gives the compression method " + std::to_string(local.method) +
                    ", the central directory " + std::to_string(entry.method));
  if ((local.flags & FlagDataDescriptor) != (entry.flags & FlagDataDescriptor))
    Find(entry, "its local header and the central directory disagree on a data descriptor");
  // The descriptor, checked after the data, carries the CRC-32 and sizes for such an entry, so the
  // local header's values are not compared.
  if (local.flags & FlagDataDescriptor) return true;
  if (local.crc32 != entry.crc32)
    Find(entry, "its local header gives the CRC-32 " + Hex32(local.crc32) +
                    ", the central directory " + Hex32(entry.crc32));
  if (local.size != entry.size || local.compressedSize != entry.compressedSize)
    Find(entry, "its local header gives the sizes " + std::to_string(local.size) + " and " +
                    std::to_string(local.compressedSize) + " (compressed), the central directory " +
                    std::to_string(entry.size) + " and " + std::to_string(entry.compressedSize));
  return true;
}

void TEntryWalk::CheckData(uint64_t index, const TZipEntryRecord& entry) {
  try {
    // Built inside the try because the constructor itself raises EEntryDamaged for a stored entry
    // whose two sizes differ.
    TEntryData data(FFile, FReaders, index, entry);
    if (!entry.isFolder()) FListener.Content(entry, data);
    // Drains whatever the listener left unpulled, so size and CRC-32 cover all the data.
    while (!data.Pull().empty()) {
    }
    // Size is compared first; a CRC-32 over the wrong number of bytes would only repeat that
    // finding.
    if (data.size() != entry.size)
      Find(entry, "its data hold " + std::to_string(data.size()) + " bytes instead of " +
                      std::to_string(entry.size));
    else if (data.crc32() != entry.crc32)
      Find(entry,
           "its data have the CRC-32 " + Hex32(data.crc32()) + " instead of " + Hex32(entry.crc32));
  } catch (const EEntryDamaged& e) {
    // Only damaged data are caught here; a failing read of the file passes up to CheckZipArchive
    // and ends the check.
    Find(entry, e.what());
  }
}

// A data descriptor may begin with its signature or not, and hold 4- or 8-byte sizes; any form
// that holds the entry's CRC-32 and sizes is right.
void TEntryWalk::CheckDescriptor(const TZipEntryRecord& entry, bool hasZip64) {
  // Bytes left before the directory, capped at 24: the largest form is a 4-byte signature, a
  // 4-byte CRC-32 and two 8-byte sizes.
  const uint64_t room = FDirectory.offset - std::min(FDirectory.offset, FFile.position());
  const std::string_view bytes = FFile.Peek(static_cast<size_t>(std::min<uint64_t>(room, 24)));
  const bool hasSignature = bytes.size() >= 4 && Field(bytes, 0, 4) == DataDescriptorSignature;
  struct TForm {
    size_t start;
    int width;
  };
  // Forms are (start, size width), tried in order, with 8-byte sizes first when there is a zip64
  // field. Example: a 4-byte descriptor with a signature matches {4, 4} and is 16 bytes long.
  const TForm wide[] = {{4, 8}, {4, 4}, {0, 8}, {0, 4}};
  const TForm narrow[] = {{4, 4}, {4, 8}, {0, 4}, {0, 8}};
  for (const TForm& form : hasZip64 ? wide : narrow) {
    // Forms after a signature are tried only when the bytes begin with one; forms without it are
    // always tried.
    if (form.start == 4 && !hasSignature) continue;
    const size_t length = form.start + 4 + 2 * static_cast<size_t>(form.width);
    if (bytes.size() < length) continue;
    if (Field(bytes, form.start, 4) == entry.crc32 &&
        Field(bytes, form.start + 4, form.width) == entry.compressedSize &&
        Field(bytes, form.start + 4 + form.width, form.width) == entry.size) {
      // The matched descriptor is consumed and FEnd moved past it, so the next entry may not start
      // inside it; when none matches, FEnd stays at the end of the data.
      FFile.SkipTo(FFile.position() + length);
      FEnd = FFile.position();
      return;
    }
  }
  Find(entry, "its data descriptor does not hold its CRC-32 and sizes");
}

}  // namespace

TZipCheckSummary CheckZipArchive(const std::filesystem::path& path, TZipCheckListener& listener,
                                 const std::stop_token& stop) {
  TZipCheckSummary summary;
  const TFd fd(platform::OpenFile(Utf8Of(path), platform::OpenRead));
  uint64_t fileSize = 0;
  // A folder either fails to open with EISDIR or opens as something other than a regular file;
  // both give the same finding.
  if ((fd.get() < 0 && errno == EISDIR) || (fd.get() >= 0 && !platform::IsRegularFile(fd.get()))) {
    listener.Finding("", "it is not a regular file");
    return summary;
  }
  if (fd.get() < 0 || !platform::FileSize(fd.get(), fileSize)) {
    listener.Finding("", std::string("cannot open it: ") + std::strerror(errno));
    return summary;
  }
  try {
    THashingReader file(fd.get(), Utf8Of(path), stop);
    TCentralDirectory directory;
    // Directory problems concern the whole archive, so their entry name is empty.
    const bool isReadable =
        ScanCentralDirectory(fd.get(), fileSize, path, directory,
                             [&](const std::string& problem) { listener.Finding("", problem); });
    // Counts the records built before any problem, even when the directory as a whole cannot be
    // read.
    summary.entries = directory.records.size();
    // Names and entries are checked only when the directory could be read.
    if (isReadable) {
      CheckNames(directory.records, listener);
      listener.Directory(directory.records);
      TEntryWalk(file, path, directory, listener, stop).Run();
    }
    // Hash and byte count come from the reader and cover what it has passed through.
    summary.sha256 = file.FinishHex();
    summary.fileSize = file.position();
  } catch (const EZipError& e) {  // the file cannot be read on
    // A failing read skips the hash, so sha256 and fileSize keep their defaults.
    listener.Finding("", e.what());
  }
  return summary;
}

}  // namespace kvr
