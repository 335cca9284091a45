/*
 * Reads the end record, an optional zip64 end record, the central directory and single local
 * headers straight from the file's bytes, checking every offset and length against the file before
 * reading there. FindEndRecords finds the directory's entry count, size and offset.
 * ScanCentralDirectory then pulls the directory through TDirectoryCursor in bounded pieces, builds
 * one TDirectoryRecord per record and widens 32-bit fields with ApplyZip64. Problems go to a sink
 * callback and end the scan with false, while failing reads throw EZipError; ReadCentralDirectory
 * turns the first problem reported into an exception. ReadLocalHeader reads through a
 * THashingReader and returns its problem as text instead.
 */
#include "archive/zip_directory.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "archive/hashing_reader.h"
#include "archive/zip_error.h"
#include "archive/zip_format.h"
#include "common/file_io.h"
#include "platform/files.h"
#include "platform/utf8_path.h"

namespace kvr::zipformat {

namespace {

// The fixed part of the end record; a comment of up to MaxCommentSize bytes may follow it.
constexpr size_t EndRecordSize = 22;
constexpr size_t MaxCommentSize = 0xFFFF;
constexpr size_t Zip64LocatorSize = 20;
constexpr size_t Zip64EndRecordSize = 56;
// The directory cursor reads 256 KiB per refill, so memory stays bounded whatever size the end
// record claims.
constexpr size_t DirectoryPiece = size_t{256} << 10;

using TProblemSink = std::function<void(const std::string&)>;

// Little-endian value of `size` bytes at `at`; callers make sure these bytes lie inside `bytes`.
uint64_t Field(std::string_view bytes, size_t at, int size) {
  return ReadLE(reinterpret_cast<const unsigned char*>(bytes.data()) + at, size);
}

// `size` bytes at `offset`, which the caller has checked lie inside the file.
std::string ReadAt(int fd, const std::filesystem::path& path, uint64_t offset, size_t size) {
  std::string bytes(size, '\0');
  const ptrdiff_t got = ReadFullyAt(fd, bytes, offset);
  if (got < 0) throw EZipError("cannot read \"" + Utf8Of(path) + "\": " + std::strerror(errno));
  // Callers only ask for bytes inside the file, so a short count means the file lost bytes after
  // its size was taken.
  if (static_cast<size_t>(got) < size)
    throw EZipError("cannot read \"" + Utf8Of(path) + "\": it became shorter while read");
  return bytes;
}

// Count, size and offset of the central directory as the end record or zip64 end record gives
// them; nothing here checks them against the file.
struct TEndRecords {
  uint64_t count = 0;
  uint64_t size = 0;
  uint64_t offset = 0;
  uint64_t start = 0;  // where the end records begin: the directory ends before
};

// Finds the end record (the last one whose comment reaches the end of the file) and, where
// the archive has one, the zip64 end record it points to. False after a problem.
bool FindEndRecords(int fd, uint64_t fileSize, const std::filesystem::path& path,
                    TEndRecords& found, const TProblemSink& problem) {
  // The end record starts at most 22 + 65535 = 65557 bytes before the end of the file; smaller
  // files are read whole.
  const uint64_t tailSize = std::min<uint64_t>(fileSize, EndRecordSize + MaxCommentSize);
  const uint64_t tailStart = fileSize - tailSize;
  const std::string tail = ReadAt(fd, path, tailStart, static_cast<size_t>(tailSize));
  // Starting one past the last possible record start lets the post-decrement loop test every
  // offset down to 0; a tail shorter than 22 bytes starts at 0, so nothing is tested.
  size_t at = tail.size() < EndRecordSize ? 0 : tail.size() - EndRecordSize + 1;
  while (at-- > 0) {
    if (Field(tail, at, 4) == EndOfCentralDirSignature &&
        at + EndRecordSize + Field(tail, at + 20, 2) == tail.size())
      break;
  }
  // When no offset matches, the final `at--` on 0 wraps to SIZE_MAX: with a 22-byte tail `at`
  // starts at 1, offset 0 is tested, and the failed test leaves `at` wrapped.
  if (at == static_cast<size_t>(-1)) {
    problem("it has no end of central directory record: the file is cut short or no zip archive");
    return false;
  }
  const uint64_t endRecord = tailStart + at;
  // This disk's number (offset 4) and the disk where the directory starts (offset 6) must both be
  // 0.
  if (Field(tail, at + 4, 2) != 0 || Field(tail, at + 6, 2) != 0) {
    problem("it spans several disks");
    return false;
  }
  // Total entry count at 10, directory size at 12 and offset at 16; `start` at the end record
  // bounds the directory for the caller.
  found = {Field(tail, at + 10, 2), Field(tail, at + 12, 4), Field(tail, at + 16, 4), endRecord};
  // A zip64 locator, when there is one, lies directly before the end record; a file with less than
  // 20 bytes there has none.
  if (endRecord < Zip64LocatorSize) return true;
  const std::string locator = ReadAt(fd, path, endRecord - Zip64LocatorSize, Zip64LocatorSize);
  if (Field(locator, 0, 4) != Zip64LocatorSignature) return true;
  const uint64_t recordAt = Field(locator, 8, 8);
  // Checks recordAt + 56 <= endRecord - 20 without overflow: with the end record at 1000 the
  // locator sits at 980, and the zip64 end record must start at 924 or earlier.
  if (recordAt > endRecord - Zip64LocatorSize ||
      endRecord - Zip64LocatorSize - recordAt < Zip64EndRecordSize) {
    problem("its zip64 end record lies outside the file");
    return false;
  }
  const std::string record = ReadAt(fd, path, recordAt, Zip64EndRecordSize);
  if (Field(record, 0, 4) != Zip64EndOfCentralDirSignature) {
    problem("its zip64 end record is missing");
    return false;
  }
  // These 64-bit fields replace all three values of the end record, and `start` moves to the zip64
  // record, so the directory must end before it.
  found = {Field(record, 32, 8), Field(record, 40, 8), Field(record, 48, 8), recordAt};
  return true;
}

// Applies the zip64 extra field of a record to the fields at their 32-bit limit; false when
// the field is missing or too short.
bool ApplyZip64(std::string_view extra, TDirectoryRecord& record, bool wideSize,
                bool wideCompressed, bool wideOffset) {
  // No field is at its limit, so no zip64 sub-field is needed and none is looked for.
  if (!wideSize && !wideCompressed && !wideOffset) return true;
  // Extra data are a run of sub-fields, each a 2-byte id and a 2-byte length followed by that many
  // bytes; fewer than 4 trailing bytes end the walk.
  for (size_t at = 0; at + 4 <= extra.size();) {
    const uint64_t length = Field(extra, at + 2, 2);
    // A sub-field reaching past the extra data ends the search with false, whatever its id.
    if (at + 4 + length > extra.size()) return false;
    if (Field(extra, at, 2) == Zip64ExtraId) {
      size_t field = at + 4;
      const auto take = [&](uint64_t& value) {
        if (field + 8 > at + 4 + length) return false;
        value = Field(extra, field, 8);
        field += 8;
        return true;
      };
      // Only the fields at their limit are present, in the order size, compressed size, offset:
      // with just the offset at its limit, the sub-field's first 8 bytes are the offset. Each take
      // checks that its 8 bytes lie inside this sub-field.
      return (!wideSize || take(record.size)) && (!wideCompressed || take(record.compressedSize)) &&
             (!wideOffset || take(record.localHeaderOffset));
    }
    at += 4 + length;
  }
  // No zip64 sub-field was found, though a field at its limit needs one.
  return false;
}

// The central directory read in pieces of a fixed size, record after record.
class TDirectoryCursor {
 public:
  // The cursor covers `size` bytes from `start`, which the caller has checked lie inside the file;
  // `path` is held by reference and must outlive the cursor.
  TDirectoryCursor(int fd, const std::filesystem::path& path, uint64_t start, uint64_t size)
      : FFd(fd), FPath(path), FNext(start), FLeft(size) {}
  // The next `size` bytes of the directory; false when it ends first.
  bool Take(size_t size, std::string& out) {
    // The buffer holds unconsumed bytes from FAt on; each refill first drops the consumed front,
    // so the buffer stays below the request plus one piece.
    while (FBuffer.size() - FAt < size) {
      // The directory is used up before the request is met; bytes already buffered stay untaken.
      if (FLeft == 0) return false;
      FBuffer.erase(0, FAt);
      FAt = 0;
      const size_t piece = static_cast<size_t>(std::min<uint64_t>(FLeft, DirectoryPiece));
      FBuffer += ReadAt(FFd, FPath, FNext, piece);
      FNext += piece;
      FLeft -= piece;
    }
    out.assign(FBuffer, FAt, size);
    FAt += size;
    return true;
  }
  // True only when every byte of the directory has been both read and taken.
  bool AtEnd() const { return FLeft == 0 && FAt == FBuffer.size(); }

 private:
  int FFd;
  const std::filesystem::path& FPath;
  uint64_t FNext;
  uint64_t FLeft;
  std::string FBuffer;
  size_t FAt = 0;
};

}  // namespace

bool ScanCentralDirectory(int fd, uint64_t fileSize, const std::filesystem::path& path,
                          TCentralDirectory& directory, const TProblemSink& problem) {
  // Cleared first so records of an earlier scan never mix in; on failure it keeps the records
  // built before the problem.
  directory = {};
  TEndRecords end;
  if (!FindEndRecords(fd, fileSize, path, end, problem)) return false;
  // The directory must end at or before the end records; two tests keep offset + size from
  // overflowing. Example: offset 100, size 50, start 140 gives 50 > 40, so it lies outside.
  if (end.offset > end.start || end.size > end.start - end.offset) {
    problem("its central directory (" + std::to_string(end.size) + " bytes at offset " +
            std::to_string(end.offset) + ") lies outside the file");
    return false;
  }
  directory.offset = end.offset;
  // Records are made as their bytes are read, never by the count the end record claims.
  TDirectoryCursor cursor(fd, path, end.offset, end.size);
  std::string header;
  std::string variable;
  while (!cursor.AtEnd()) {
    // The label names the record by its index in the directory, counting from 0.
    const std::string at = "central directory record " + std::to_string(directory.records.size());
    if (!cursor.Take(CentralHeaderSize, header) || Field(header, 0, 4) != CentralHeaderSignature) {
      problem(at + " is damaged");
      return false;
    }
    // Name, extra and comment lengths sit at 28, 30 and 32, so the variable part is at most 196605
    // bytes and is taken in one piece.
    const size_t nameSize = Field(header, 28, 2);
    const size_t extraSize = Field(header, 30, 2);
    const size_t commentSize = Field(header, 32, 2);
    if (!cursor.Take(nameSize + extraSize + commentSize, variable)) {
      problem(at + " is cut short");
      return false;
    }
    TDirectoryRecord record;
    record.flags = static_cast<uint16_t>(Field(header, 8, 2));
    record.method = static_cast<uint16_t>(Field(header, 10, 2));
    record.crc32 = static_cast<uint32_t>(Field(header, 16, 4));
    record.compressedSize = Field(header, 20, 4);
    record.size = Field(header, 24, 4);
    record.localHeaderOffset = Field(header, 42, 4);
    record.name = variable.substr(0, nameSize);
    // A field equal to Max32 stands for a 64-bit value in the zip64 extra field.
    if (!ApplyZip64(std::string_view(variable).substr(nameSize, extraSize), record,
                    record.size == Max32, record.compressedSize == Max32,
                    record.localHeaderOffset == Max32)) {
      problem(at + " lacks its zip64 field or has it cut short");
      return false;
    }
    directory.records.push_back(std::move(record));
  }
  // A count mismatch is reported, yet the directory still counts as readable, since its records
  // were built from the directory's own bytes.
  if (directory.records.size() != end.count)
    problem("the end record counts " + std::to_string(end.count) +
            " entries, the central directory holds " + std::to_string(directory.records.size()));
  return true;
}

TCentralDirectory ReadCentralDirectory(int fd, const std::filesystem::path& path) {
  uint64_t fileSize = 0;
  if (!platform::FileSize(fd, fileSize))
    throw EZipError("cannot read \"" + Utf8Of(path) + "\": " + std::strerror(errno));
  std::string first;
  TCentralDirectory directory;
  // Only the first problem is kept; any problem, even a count mismatch after which the scan
  // returns true, makes this throw.
  ScanCentralDirectory(fd, fileSize, path, directory, [&](const std::string& problem) {
    if (first.empty()) first = problem;
  });
  if (!first.empty())
    throw EZipError("cannot read the directory of \"" + Utf8Of(path) + "\": " + first);
  return directory;
}

std::string ReadLocalHeader(THashingReader& file, uint64_t end, TLocalHeader& header) {
  const uint64_t at = file.position();
  // Bytes left before `end`, 0 once the reader stands at or past it, so the subtraction never
  // wraps.
  const auto room = [&] { return end - std::min(end, file.position()); };
  if (room() < LocalHeaderSize) return "its local header runs into the central directory";
  const std::string fixed = file.Read(LocalHeaderSize);
  if (Field(fixed, 0, 4) != LocalHeaderSignature)
    return "there is no local header at offset " + std::to_string(at);
  header = {};
  header.flags = static_cast<uint16_t>(Field(fixed, 6, 2));
  header.method = static_cast<uint16_t>(Field(fixed, 8, 2));
  header.crc32 = static_cast<uint32_t>(Field(fixed, 14, 4));
  header.compressedSize = Field(fixed, 18, 4);
  header.size = Field(fixed, 22, 4);
  const size_t nameSize = Field(fixed, 26, 2);
  const size_t extraSize = Field(fixed, 28, 2);
  // Name and extra lengths are checked against the room before either is read, so a header never
  // reads into the directory.
  if (nameSize + extraSize > room()) return "its local header runs into the central directory";
  header.name = file.Read(nameSize);
  const std::string extra = file.Read(extraSize);
  // Steps from sub-field to sub-field; one that overruns the extra data is skipped, and its length
  // carries the next step past the end, which ends the loop.
  for (size_t field = 0; field + 4 <= extra.size(); field += 4 + Field(extra, field + 2, 2)) {
    const uint64_t length = Field(extra, field + 2, 2);
    if (Field(extra, field, 2) != Zip64ExtraId || field + 4 + length > extra.size()) continue;
    // Set for any well-formed zip64 sub-field, even one whose values go unused; CheckDescriptor
    // uses it to choose which widths to try first.
    header.hasZip64 = true;
    const size_t value = field + 4;
    // With 16 or more bytes the values sit in fixed slots, size then compressed size, and each
    // replaces its field only when that field is at its limit; an 8-byte sub-field holds the
    // single value at its limit, size taking precedence.
    if (length >= 16) {
      if (header.size == Max32) header.size = Field(extra, value, 8);
      if (header.compressedSize == Max32) header.compressedSize = Field(extra, value + 8, 8);
    } else if (length >= 8 && header.size == Max32) {
      header.size = Field(extra, value, 8);
    } else if (length >= 8 && header.compressedSize == Max32) {
      header.compressedSize = Field(extra, value, 8);
    }
  }
  // An empty string is the success result.
  return {};
}

}  // namespace kvr::zipformat
