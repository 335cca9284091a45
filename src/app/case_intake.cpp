#include "app/case_intake.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <unordered_map>
#include <vector>

#include "archive/deflate.h"
#include "archive/inflater.h"
#include "archive/zip_handle.h"
#include "common/errors.h"
#include "common/file_descriptor.h"
#include "common/file_io.h"
#include "common/unicode.h"
#include "platform/files.h"
#include "platform/utf8_path.h"

namespace kvr {

namespace {

// The entry's name after its last "/" or "\"; empty for a folder entry.
std::string BaseName(std::string_view name) {
  const size_t slash = name.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

enum class TEntryKind { File, Folder, Special };

// The file type bits of a Unix mode, as zip archives store it.
constexpr zip_uint32_t UnixTypeMask = 0170000;
constexpr zip_uint32_t UnixRegular = 0100000;
constexpr zip_uint32_t UnixFolder = 0040000;

// What an entry is, by the conventions of the tools that write case files. Python's zipfile
// writes Unix permission bits without a file type, Windows tools FAT attributes, Info-ZIP a
// full Unix mode: all of these are files. Only an explicit folder mark (a trailing "/", a Unix
// folder mode or the FAT folder bit) makes a folder, and only an explicit Unix file type makes
// a link, device, FIFO or socket.
TEntryKind KindOf(zip_t* archive, zip_uint64_t index, std::string_view name) {
  if (!name.empty() && name.back() == '/') return TEntryKind::Folder;
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
    return TEntryKind::File;
  if (attributes & 0x10) return TEntryKind::Folder;  // the FAT folder bit, kept by Unix tools too
  if (system != ZIP_OPSYS_UNIX && system != ZIP_OPSYS_OS_X) return TEntryKind::File;
  switch ((attributes >> 16) & UnixTypeMask) {
    case 0:  // permission bits only
    case UnixRegular:
      return TEntryKind::File;
    case UnixFolder:
      return TEntryKind::Folder;
    default:
      return TEntryKind::Special;
  }
}

std::string ZipError(zip_t* archive) { return zip_strerror(archive); }

// An entry this large that is compressed beyond MaxRatio:1 is taken for a zip bomb.
constexpr uint64_t LargeEntrySize = 100ull << 20;
constexpr uint64_t MaxRatio = 1000;

struct TEntry {
  zip_uint64_t index;
  std::string name;      // as stored
  std::string fileName;  // the base name it is written under
  uint64_t size;         // declared unpacked size
  uint64_t compressedSize;
  uint16_t method;
  uint32_t crc32;
};

std::string EntryText(const std::string& name) { return "entry \"" + name + "\""; }

ECaseFileError Oversized(const TEntry& entry) {
  return ECaseFileError(EntryText(entry.name) + " holds more than the " +
                        std::to_string(entry.size) + " bytes it declares");
}

// Writes what an entry unpacks to into a new file, keeping the entry to its declared size.
class TEntryFile {
 public:
  TEntryFile(const TEntry& entry, const std::string& path)
      : FEntry(entry),
        FPath(path),
        FOut(platform::OpenFile(path, platform::OpenWrite | platform::OpenCreate |
                                          platform::OpenTruncate | platform::OpenNoFollow)) {
    if (FOut.get() < 0 && errno != ENAMETOOLONG && errno != EILSEQ)
      throw ECaseFileError("cannot write \"" + path + "\": " + std::strerror(errno));
  }
  // False when the file system cannot hold the name.
  bool isOpen() const { return FOut.get() >= 0; }

  void Write(const char* data, size_t size) {
    // The free space was checked against the declared sizes: an entry must keep to its own.
    FTotal += size;
    if (FTotal > FEntry.size) throw Oversized(FEntry);
    if (!WriteAll(FOut.get(), std::string_view(data, size)))
      throw ECaseFileError("cannot write \"" + FPath + "\": " + std::strerror(errno));
  }
  void Close() {
    if (!FOut.Close())
      throw ECaseFileError("cannot write \"" + FPath + "\": " + std::strerror(errno));
  }
  uint64_t Total() const { return FTotal; }

 private:
  const TEntry& FEntry;
  const std::string& FPath;
  TFd FOut;
  uint64_t FTotal = 0;
};

// A deflated entry: its compressed bytes read through libzip as they are and inflated with
// ISA-L, several times faster than libzip's zlib on a database of hundreds of megabytes; the
// CRC-32 and size are checked as libzip checks them.
void InflateEntry(zip_t* archive, const TEntry& entry, TEntryFile& out,
                  const std::stop_token& stop) {
  const auto damaged = [&](const std::string& why) {
    return ECaseFileError(EntryText(entry.name) + " is damaged: " + why);
  };
  TZipFilePtr file(zip_fopen_index(archive, entry.index, ZIP_FL_COMPRESSED));
  if (!file) throw ECaseFileError(EntryText(entry.name) + " cannot be read: " + ZipError(archive));
  if (entry.compressedSize == 0 && entry.size == 0) return;  // may have no deflate data at all
  constexpr size_t PieceSize = size_t{1} << 20;
  std::vector<char> input(PieceSize);
  std::vector<char> output(PieceSize);
  TInflater inflater;
  inflater.Begin(entry.size);
  uint32_t crc = 0;
  std::string_view pending;
  bool isInputEnded = false;
  try {
    while (!inflater.isEnded()) {
      ThrowIfStopped(stop);
      if (pending.empty()) {
        if (isInputEnded) throw damaged("its deflate data end early");
        const zip_int64_t got = zip_fread(file.get(), input.data(), input.size());
        if (got < 0) throw damaged(zip_file_strerror(file.get()));
        isInputEnded = got == 0;
        pending = std::string_view(input.data(), static_cast<size_t>(got));
      }
      // An empty piece at the end lets the inflater give what it holds back.
      for (std::string_view made = inflater.Inflate(pending, output.data(), output.size());
           !made.empty(); made = inflater.Inflate(pending, output.data(), output.size())) {
        crc = Crc32(made, crc);
        out.Write(made.data(), made.size());
      }
    }
  } catch (const EInflateError& error) {
    if (error.isPastDeclaredSize()) throw Oversized(entry);
    throw damaged("its deflate data are invalid");
  }
  if (out.Total() != entry.size) throw damaged("its size is not the size it declares");
  if (crc != entry.crc32) throw damaged("CRC error");
}

// Copies one entry to `path`, replacing a file there; never follows a link at `path`. Returns
// false when the file system cannot hold the name (nothing is written then).
bool WriteEntry(zip_t* archive, const TEntry& entry, const std::string& path,
                const std::stop_token& stop) {
  TEntryFile out(entry, path);
  if (!out.isOpen()) return false;
  if (entry.method == ZIP_CM_DEFLATE) {
    InflateEntry(archive, entry, out, stop);
    out.Close();
    return true;
  }
  TZipFilePtr file(zip_fopen_index(archive, entry.index, 0));
  if (!file) throw ECaseFileError(EntryText(entry.name) + " cannot be read: " + ZipError(archive));
  std::vector<char> buffer(size_t{1} << 20);
  for (;;) {
    ThrowIfStopped(stop);
    const zip_int64_t got = zip_fread(file.get(), buffer.data(), buffer.size());
    if (got < 0)
      throw ECaseFileError(EntryText(entry.name) + " is damaged: " + zip_file_strerror(file.get()));
    if (got == 0) break;
    out.Write(buffer.data(), static_cast<size_t>(got));
  }
  out.Close();
  return true;
}

void Warn(const TIntakeOptions& options, const std::string& text) {
  if (options.warn) options.warn(text);
}

// The file entries to unpack, in archive order, with the names they are written under. A
// name that differs only in letter case from an earlier one takes that file's name.
std::vector<TEntry> ListFileEntries(zip_t* archive, const TIntakeOptions& options) {
  std::vector<TEntry> entries;
  // Lower-case name -> the first entry of that name.
  std::unordered_map<std::string, size_t> byName;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t info;
    if (zip_stat_index(archive, index, 0, &info) != 0)
      throw ECaseFileError("entry " + std::to_string(i) + " cannot be read: " + ZipError(archive));
    const std::string entryName = info.name ? info.name : "";
    std::string name = BaseName(entryName);
    if (name.empty() || name == "." || name == ".." ||
        KindOf(archive, index, entryName) != TEntryKind::File)
      continue;
    if ((info.valid & ZIP_STAT_ENCRYPTION_METHOD) && info.encryption_method != ZIP_EM_NONE)
      throw ECaseFileError(EntryText(entryName) + " is encrypted");
    const auto [first, isNew] = byName.try_emplace(AsciiLower(name), entries.size());
    TEntry& entry = entries.emplace_back(TEntry{index, entryName, name, info.size, info.comp_size,
                                                static_cast<uint16_t>(info.comp_method), info.crc});
    if (!isNew) {
      entry.fileName = entries[first->second].fileName;
      Warn(options, EntryText(entryName) + " replaces the earlier file of the same name \"" +
                        entry.fileName + "\"");
    }
  }
  return entries;
}

// Refuses zip bombs, and cases larger than the caller allows, before anything is written.
void CheckLimits(const std::vector<TEntry>& entries, const TIntakeOptions& options) {
  uint64_t total = 0;
  for (const TEntry& entry : entries) {
    total += entry.size;
    if (options.maxUnpackedSize == 0 && entry.size > LargeEntrySize &&
        entry.size / MaxRatio >= std::max<uint64_t>(entry.compressedSize, 1))
      throw ECaseFileError(EntryText(entry.name) + " unpacks to " + std::to_string(entry.size) +
                           " bytes from " + std::to_string(entry.compressedSize) +
                           ", more than 1000 times its size: refused as a zip bomb unless a "
                           "larger unpacked size is allowed");
  }
  if (options.maxUnpackedSize != 0 && total > options.maxUnpackedSize)
    throw ECaseFileError("the case unpacks to " + std::to_string(total) +
                         " bytes, more than the allowed " +
                         std::to_string(options.maxUnpackedSize));
}

// Refuses to write more than the working folder has room for.
void CheckFreeSpace(uint64_t total, const std::string& folder) {
  uint64_t available = 0;
  if (!platform::FreeSpace(folder, available))
    throw ECaseFileError("cannot learn the free space of \"" + folder +
                         "\": " + std::strerror(errno));
  if (total > available)
    throw ECaseFileError("the case unpacks to " + std::to_string(total) + " bytes, but only " +
                         std::to_string(available) + " bytes are free in \"" + folder + "\"");
}

uint64_t TotalSize(const std::vector<const TEntry*>& entries) {
  uint64_t total = 0;
  for (const TEntry* entry : entries) total += entry->size;
  return total;
}

TZipPtr OpenCase(const std::string& zipPath) {
  int error = 0;
  TZipPtr archive(zip_open(zipPath.c_str(), ZIP_RDONLY, &error));
  if (!archive) throw ECaseFileError(ZipErrorText(error));
  return archive;
}

std::string LeftOutText(const TEntry& entry, std::string_view why) {
  return EntryText(entry.name) + " was left out: " + std::string(why);
}

void UnpackFlat(const std::string& zipPath, const std::string& folder,
                const TIntakeOptions& options) {
  const TZipPtr archive = OpenCase(zipPath);
  const std::vector<TEntry> entries = ListFileEntries(archive.get(), options);
  CheckLimits(entries, options);
  std::vector<const TEntry*> all;
  for (const TEntry& entry : entries) all.push_back(&entry);
  CheckFreeSpace(TotalSize(all), folder);
  const long nameMax = platform::MaxNameLength(folder);
  for (const TEntry& entry : entries) {
    ThrowIfStopped(options.stop);
    const bool held = platform::SystemTakesFileName(entry.fileName) &&
                      !platform::IsNameSurelyTooLong(entry.fileName, nameMax) &&
                      WriteEntry(archive.get(), entry,
                                 Utf8Of(Utf8Path(folder) / Utf8Path(entry.fileName)), options.stop);
    if (!held) Warn(options, LeftOutText(entry, "the file system cannot hold its name"));
  }
}

// Whether the file system of `folder` can hold a file named `name`, as writing it would find:
// never a name the system refuses whatever the file system (on Windows its device names and the
// like); names of printable ASCII characters that no file system refuses, within its name
// length, always; any other name is tried with an empty file that is removed again.
bool FileSystemHoldsName(const std::string& folder, const std::string& name, long nameMax) {
  if (!platform::SystemTakesFileName(name)) return false;
  const bool isPlain = std::all_of(name.begin(), name.end(), [](char c) {
    return c >= 0x20 && c < 0x7F &&
           std::string_view("\"*:<>?\\|").find(c) == std::string_view::npos;
  });
  if (isPlain && nameMax > 0 && name.size() <= static_cast<size_t>(nameMax)) return true;
  if (platform::IsNameSurelyTooLong(name, nameMax)) return false;
  const std::string path = Utf8Of(Utf8Path(folder) / Utf8Path(name));
  TFd probe(platform::OpenFile(path, platform::OpenWrite | platform::OpenCreate |
                                         platform::OpenExclusive | platform::OpenNoFollow));
  if (probe.get() < 0 && (errno == ENAMETOOLONG || errno == EILSEQ)) return false;
  if (probe.get() < 0 && errno == EEXIST) return true;
  if (probe.get() < 0)
    throw ECaseFileError("cannot write \"" + path + "\": " + std::strerror(errno));
  probe.Close();
  platform::RemoveFile(path);
  return true;
}

// The files the case unpacks to, as UnpackFlat would leave them, with their entries; unpacks
// database.sqlite and meta.txt.
std::vector<TCaseFile> ReadInPlace(const std::string& zipPath, const std::string& folder,
                                   const TIntakeOptions& options) {
  const TZipPtr archive = OpenCase(zipPath);
  const std::vector<TEntry> entries = ListFileEntries(archive.get(), options);
  // Unpacking reads every entry: an entry that cannot be read fails the case here as well.
  for (const TEntry& entry : entries) {
    if (zip_compression_method_supported(entry.method, 0)) continue;
    throw ECaseFileError(EntryText(entry.name) +
                         " cannot be read: " + ZipErrorText(ZIP_ER_COMPNOTSUPP));
  }
  CheckLimits(entries, options);

  // Each name holds the bytes of its last entry.
  std::unordered_map<std::string, const TEntry*> last;
  for (const TEntry& entry : entries) last[entry.fileName] = &entry;
  const long nameMax = platform::MaxNameLength(folder);
  std::unordered_map<std::string, bool> held;
  std::vector<TCaseFile> files;
  std::vector<const TEntry*> unpack;
  for (const TEntry& entry : entries) {
    const auto [it, isFirst] = held.try_emplace(entry.fileName, false);
    if (isFirst) {
      it->second =
          FileSystemHoldsName(folder, entry.fileName, nameMax) && IsValidUtf8(entry.fileName);
      const TEntry& bytes = *last.at(entry.fileName);
      if (it->second) files.push_back({entry.fileName, bytes.index});
      const std::string lower = AsciiLower(entry.fileName);
      if (it->second && (lower == "database.sqlite" || lower == "meta.txt"))
        unpack.push_back(&bytes);
    }
    if (!it->second)
      Warn(options,
           LeftOutText(entry, IsValidUtf8(entry.fileName) ? "the file system cannot hold its name"
                                                          : "its name is not valid UTF-8"));
  }
  CheckFreeSpace(TotalSize(unpack), folder);
  for (const TEntry* entry : unpack) {
    ThrowIfStopped(options.stop);
    WriteEntry(archive.get(), *entry, Utf8Of(Utf8Path(folder) / Utf8Path(entry->fileName)),
               options.stop);
  }
  return files;
}

}  // namespace

void ThrowUnpackFailure(const TKVRObject& State, const TLogSink& log, const EKVRError& cause) {
  if (log) log("Error in extracting " + State.filename);
  throw ECaseFileError("cannot unpack case file \"" + State.filename + "\": " + cause.what());
}

void ExtractCaseFile(const TKVRObject& State, const TLogSink& log, const TIntakeOptions& options) {
  try {
    UnpackFlat(State.filename, State.tempFolder, options);
  } catch (const ECancelled&) {
    throw;
  } catch (const EKVRError& e) {
    ThrowUnpackFailure(State, log, e);
  }
}

std::vector<TCaseFile> ReadCaseFile(const TKVRObject& State, const TLogSink& log,
                                    const TIntakeOptions& options) {
  try {
    return ReadInPlace(State.filename, State.tempFolder, options);
  } catch (const ECancelled&) {
    throw;
  } catch (const EKVRError& e) {
    ThrowUnpackFailure(State, log, e);
  }
}

std::string FindCaseFile(const std::string& folder, std::string_view name) {
  std::error_code ec;
#ifndef _WIN32
  // Windows finds any spelling under the asked one: the listing gives the name as it is stored.
  const std::filesystem::path exact = Utf8Path(folder) / Utf8Path(name);
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(exact, ec)))
    return Utf8Of(exact);
#endif
  for (std::filesystem::directory_iterator it(Utf8Path(folder), ec), end; !ec && it != end;
       it.increment(ec)) {
    if (EqualsIgnoreAsciiCase(Utf8Of(it->path().filename()), name) && it->is_regular_file(ec) &&
        !it->is_symlink(ec))
      return Utf8Of(it->path());
  }
  return {};
}

}  // namespace kvr
