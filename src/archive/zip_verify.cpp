/*
 * Reads zip archives back and checks them against what they must hold. VerifyWrittenZip compares
 * an archive with the writer's record of each entry. It uses libzip's directory for names,
 * methods, sizes and CRC-32s, reads every local header directly through TFileReader, and ends with
 * libzip's consistency check. VerifyZipEntries matches an archive made elsewhere, in any order,
 * against entries that ExpectedEntryOfFile and ExpectedEntriesOfFolder build from files on disk.
 * Every mismatch raises EZipError through Mismatch.
 */
#include "archive/zip_verify.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "archive/deflate.h"
#include "archive/hashed_output.h"
#include "archive/zip_error.h"
#include "archive/zip_format.h"
#include "archive/zip_handle.h"
#include "common/file_descriptor.h"
#include "common/file_io.h"
#include "common/progress.h"
#include "platform/files.h"
#include "platform/utf8_path.h"

namespace kvr {

namespace fs = std::filesystem;
using namespace zipformat;

namespace {

// Eight lower-case hex digits, zero-padded: 0x1A2B gives "00001a2b"; nine bytes leave room for the
// terminating NUL.
std::string Hex(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// Every failure to read back or to match ends here, so each message names the archive with the
// same prefix.
[[noreturn]] void Mismatch(const fs::path& path, const std::string& what) {
  throw EZipError("archive \"" + Utf8Of(path) + "\" does not read back as written: " + what);
}

// Opens with libzip; `checked` adds its consistency check, which compares every local header
// with its central directory record.
TZipPtr Open(const fs::path& path, bool checked) {
  // On failure zip_open leaves its reason in errorCode, which ZipErrorText turns into text.
  int errorCode = 0;
  zip_t* archive =
      zip_open(Utf8Of(path).c_str(), ZIP_RDONLY | (checked ? ZIP_CHECKCONS : 0), &errorCode);
  if (!archive) Mismatch(path, ZipErrorText(errorCode));
  return TZipPtr(archive);
}

// `flags` lets VerifyZipEntries ask for raw names; a failed stat raises with libzip's message for
// the archive.
zip_stat_t Stat(zip_t* archive, uint64_t index, const fs::path& path, zip_flags_t flags = 0) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, index, flags, &stat) != 0)
    Mismatch(path, "entry " + std::to_string(index) + ": " + zip_strerror(archive));
  return stat;
}

// Decompresses the entry through `buffer`, one for all entries of an archive (a buffer per entry
// costs more than reading an archive of many small entries); libzip checks the CRC-32 at its end.
void ReadWhole(zip_t* archive, uint64_t index, const std::string& name, const fs::path& path,
               std::string& buffer, const std::stop_token& stop) {
  const TZipFilePtr owner(zip_fopen_index(archive, index, 0));
  zip_file_t* file = owner.get();
  if (!file) Mismatch(path, "entry \"" + name + "\": " + zip_strerror(archive));
  // Allocated once, 1 MiB, by the first entry read; later entries reuse it.
  if (buffer.empty()) buffer.resize(size_t{1} << 20);
  for (;;) {
    ThrowIfStopped(stop);
    // The bytes are dropped: only reaching the end matters, as a CRC-32 or decompression error
    // comes back as a negative count.
    const zip_int64_t got = zip_fread(file, buffer.data(), buffer.size());
    if (got < 0) Mismatch(path, "entry \"" + name + "\": " + zip_file_strerror(file));
    if (got == 0) return;
  }
}

// When `holds` is false, raises naming the entry, the field and both values; asHex shows the low
// 32 bits as hex.
void Expect(bool holds, const fs::path& path, const std::string& name, const std::string& what,
            uint64_t found, uint64_t expected, bool asHex = false) {
  if (holds) return;
  const auto show = [&](uint64_t value) {
    return asHex ? Hex(static_cast<uint32_t>(value)) : std::to_string(value);
  };
  Mismatch(path, "entry \"" + name + "\" has " + what + " " + show(found) + " instead of " +
                     show(expected));
}

// Reads exact byte ranges of the archive by offset, outside libzip, so local headers can be
// checked as stored; an error or short read raises.
class TFileReader {
 public:
  explicit TFileReader(const fs::path& path)
      : FPath(path), FFd(platform::OpenFile(Utf8Of(path), platform::OpenRead)) {
    if (FFd.get() < 0) Mismatch(path, std::strerror(errno));
  }

  std::string Read(uint64_t offset, size_t size) const {
    std::string bytes(size, '\0');
    const ptrdiff_t got = ReadFullyAt(FFd.get(), bytes, offset);
    if (got < 0) Mismatch(FPath, std::strerror(errno));
    if (static_cast<size_t>(got) < size)
      Mismatch(FPath, "the file ends early, at byte " + std::to_string(offset + got));
    return bytes;
  }

 private:
  fs::path FPath;
  TFd FFd;
};

// Little-endian value of `size` bytes at `at`; the caller must have read at least at + size bytes.
uint64_t Field(const std::string& bytes, size_t at, int size) {
  return ReadLE(reinterpret_cast<const unsigned char*>(bytes.data()) + at, size);
}

// Checks the local header of `entry` byte by byte; returns the offset just after the entry.
uint64_t CheckLocalEntry(const TFileReader& file, const fs::path& path,
                         const TZipEntryInfo& entry) {
  const std::string& name = entry.name;
  const std::string header = file.Read(entry.localHeaderOffset, LocalHeaderSize);
  const auto expect = [&](size_t at, int size, uint64_t expected, const char* what,
                          bool asHex = false) {
    Expect(Field(header, at, size) == expected, path, name, what, Field(header, at, size), expected,
           asHex);
  };
  // Local header layout: signature 0, version 4, flags 6, method 8, time and date 10 (one 32-bit
  // value as DosDateTime builds it), CRC-32 14, sizes 18 and 22, name and extra lengths 26 and 28.
  expect(0, 4, LocalHeaderSignature, "local header signature", true);
  expect(4, 2, VersionNeeded(entry.method, entry.isFolder, entry.hasLocalZip64),
         "local version needed");
  expect(6, 2, entry.flags, "local flags");
  expect(8, 2, entry.method, "local method");
  expect(10, 4, entry.dosDateTime, "local time", true);
  expect(14, 4, entry.crc32, "local CRC-32", true);
  // With a zip64 field both 32-bit sizes must hold Max32, and the real sizes sit in the extra
  // field.
  expect(18, 4, entry.hasLocalZip64 ? Max32 : entry.compressedSize, "local compressed size");
  expect(22, 4, entry.hasLocalZip64 ? Max32 : entry.size, "local size");
  const uint64_t nameSize = Field(header, 26, 2);
  const uint64_t extraSize = Field(header, 28, 2);
  const bool hasExtra = entry.hasLocalZip64 || entry.hasGrowthHint;
  // Either extra field takes exactly 20 bytes and otherwise none, so once this passes the reads
  // below stay inside nameAndExtra.
  expect(28, 2, hasExtra ? LocalZip64ExtraSize : 0, "local extra field size");
  // Read with the lengths the header states, so a name of another length shows up as a different
  // name in the check below.
  const std::string nameAndExtra =
      file.Read(entry.localHeaderOffset + LocalHeaderSize, nameSize + extraSize);
  if (nameAndExtra.substr(0, nameSize) != name)
    Mismatch(path, "entry \"" + name + "\" has the local name \"" +
                       nameAndExtra.substr(0, nameSize) + "\"");
  const auto expectExtra = [&](size_t at, int size, uint64_t expected, const char* what) {
    const uint64_t found = Field(nameAndExtra, nameSize + at, size);
    Expect(found == expected, path, name, what, found, expected);
  };
  if (entry.hasLocalZip64) {
    // Zip64 field: id, data size 16, then the size before the compressed size, 8 bytes each.
    expectExtra(0, 2, Zip64ExtraId, "local extra field");
    expectExtra(2, 2, 16, "local zip64 field size");
    expectExtra(4, 8, entry.size, "local zip64 size");
    expectExtra(12, 8, entry.compressedSize, "local zip64 compressed size");
  } else if (entry.hasGrowthHint) {
    // Only the growth hint's id, size and signature are checked; its padding is not.
    expectExtra(0, 2, GrowthHintExtraId, "local extra field");
    expectExtra(2, 2, 16, "local growth hint size");
    expectExtra(4, 2, GrowthHintSignature, "local growth hint signature");
  }
  // The data are taken to follow the header directly: a 5-byte name, no extra field and 100
  // compressed bytes at offset 0 put the next record at 30+5+0+100 = 135.
  return entry.localHeaderOffset + LocalHeaderSize + nameSize + extraSize + entry.compressedSize;
}

}  // namespace

void VerifyWrittenZip(const fs::path& path, const std::vector<TZipEntryInfo>& written,
                      const TVerifyOptions& options) {
  // Our own walk first, for messages that name the entry; libzip's check after it.
  const TZipPtr archive = Open(path, false);
  const auto count = static_cast<uint64_t>(zip_get_num_entries(archive.get(), 0));
  // Counts must agree before the loop, which indexes `written` by libzip's entry index.
  if (count != written.size())
    Mismatch(path, "it holds " + std::to_string(count) + " entries instead of " +
                       std::to_string(written.size()));
  const TFileReader file(path);
  std::string buffer;
  // The first entry must start at byte 0 and each later one where the previous ended.
  uint64_t expectedOffset = 0;
  for (uint64_t i = 0; i < count; ++i) {
    ThrowIfStopped(options.stop);
    const TZipEntryInfo& entry = written[i];
    const zip_stat_t stat = Stat(archive.get(), i, path);
    if (entry.name != stat.name)
      Mismatch(path, "entry " + std::to_string(i) + " is \"" + stat.name + "\" instead of \"" +
                         entry.name + "\"");
    Expect(stat.comp_method == entry.method, path, entry.name, "method",
           static_cast<uint64_t>(stat.comp_method), entry.method);
    Expect(stat.size == entry.size, path, entry.name, "size", stat.size, entry.size);
    Expect(stat.comp_size == entry.compressedSize, path, entry.name, "compressed size",
           stat.comp_size, entry.compressedSize);
    Expect(stat.crc == entry.crc32, path, entry.name, "CRC-32", stat.crc, entry.crc32, true);
    Expect(entry.localHeaderOffset == expectedOffset, path, entry.name, "offset",
           entry.localHeaderOffset, expectedOffset);
    expectedOffset = CheckLocalEntry(file, path, entry);
    if (options.readData && !entry.isFolder)
      ReadWhole(archive.get(), i, entry.name, path, buffer, options.stop);
  }
  // A reader that walks the local headers stops at the first other record: the directory must
  // follow the last entry directly.
  const uint64_t next = Field(file.Read(expectedOffset, 4), 0, 4);
  // With no entries, the end-of-central-directory record must stand at byte 0.
  if (next != (count ? CentralHeaderSignature : EndOfCentralDirSignature))
    Mismatch(path, "the central directory does not follow the last entry, at byte " +
                       std::to_string(expectedOffset));
  // The archive opened with the consistency check is discarded at once; only a throw from Open
  // matters.
  Open(path, true);
}

void VerifyZipEntries(const fs::path& path, const std::vector<TExpectedEntry>& expected,
                      const TVerifyOptions& options) {
  // Opened checked: libzip compares local headers with the directory, as no record of the headers
  // is at hand here.
  const TZipPtr archive = Open(path, true);
  // Expected entries not yet found, by name; emplace keeps the first of duplicate expected names,
  // so such a name is matched once.
  std::map<std::string, const TExpectedEntry*> missing;
  for (const TExpectedEntry& entry : expected) missing.emplace(entry.name, &entry);
  std::string buffer;
  const auto count = static_cast<uint64_t>(zip_get_num_entries(archive.get(), 0));
  for (uint64_t i = 0; i < count; ++i) {
    ThrowIfStopped(options.stop);
    // Raw names: what a reader of the archive gets, byte for byte.
    const zip_stat_t stat = Stat(archive.get(), i, path, ZIP_FL_ENC_RAW);
    // Each found entry is erased, so a name the archive holds twice fails as unknown the second
    // time.
    const auto found = missing.find(stat.name);
    if (found == missing.end())
      Mismatch(path, "it holds the entry \"" + std::string(stat.name) +
                         "\", which was not packed or is there twice");
    const TExpectedEntry& entry = *found->second;
    Expect(stat.size == entry.size, path, entry.name, "size", stat.size, entry.size);
    Expect(stat.crc == entry.crc32, path, entry.name, "CRC-32", stat.crc, entry.crc32, true);
    // Folders and empty files have no data to decompress.
    if (options.readData && stat.size > 0)
      ReadWhole(archive.get(), i, entry.name, path, buffer, options.stop);
    missing.erase(found);
  }
  // The map is sorted, so the missing name first in byte order is reported.
  if (!missing.empty()) Mismatch(path, "it lacks the entry \"" + missing.begin()->first + "\"");
  if (options.sha256) *options.sha256 = Sha256OfFile(path, options.stop);
}

namespace {

// The size and CRC-32 of a file, read whole through `buffer`.
TExpectedEntry ReadExpectedFile(const fs::path& file, std::string name, std::span<char> buffer,
                                const std::stop_token& stop) {
  const auto fail = [&] {
    return EZipError("cannot read \"" + Utf8Of(file) + "\": " + std::strerror(errno));
  };
  const TFd descriptor(
      platform::OpenFile(Utf8Of(file), platform::OpenRead | platform::OpenNoFollow));
  if (descriptor.get() < 0) throw fail();
  // The CRC-32 starts at 0 and is carried through each piece ReadToEnd passes; an empty file gives
  // size 0 and CRC-32 0.
  TExpectedEntry entry{std::move(name), 0, 0};
  const int64_t size = ReadToEnd(descriptor.get(), buffer, stop, [&](std::string_view piece) {
    entry.crc32 = Crc32(piece, entry.crc32);
  });
  if (size < 0) throw fail();
  entry.size = static_cast<uint64_t>(size);
  return entry;
}

}  // namespace

TExpectedEntry ExpectedEntryOfFile(const fs::path& file, std::string name,
                                   const std::stop_token& stop) {
  std::string buffer(FileReadPiece, '\0');
  return ReadExpectedFile(file, std::move(name), buffer, stop);
}

std::vector<TExpectedEntry> ExpectedEntriesOfFolder(const fs::path& folder,
                                                    const std::stop_token& stop) {
  std::vector<TExpectedEntry> entries;
  // One buffer serves every file of the folder.
  std::string buffer(FileReadPiece, '\0');
  const auto fail = [&](const std::error_code& ec) {
    return EZipError("cannot list the folder \"" + Utf8Of(folder) + "\": " + ec.message());
  };
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
  if (ec) throw fail(ec);
  // increment(ec) reports through ec, checked at the top of the next pass; an error on the last
  // step ends the loop and is caught after it.
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) throw fail(ec);
    ThrowIfStopped(stop);
    // Links and special files are left out: a package holds neither.
    const fs::file_status status = it->symlink_status(ec);
    if (ec) throw fail(ec);
    // Named relative to the folder: folder/sub/a.jpg becomes "sub/a.jpg"; folders get a trailing
    // "/" below.
    const std::string name = GenericUtf8Of(it->path().lexically_relative(folder));
    if (fs::is_directory(status))
      entries.push_back({name + "/", 0, 0});
    else if (fs::is_regular_file(status))
      entries.push_back(ReadExpectedFile(it->path(), name, buffer, stop));
  }
  if (ec) throw fail(ec);
  // Sorted by the names' byte order: "docs/" before "docs/x.pdf" before "z.txt".
  std::sort(entries.begin(), entries.end(),
            [](const TExpectedEntry& a, const TExpectedEntry& b) { return a.name < b.name; });
  return entries;
}

}  // namespace kvr
