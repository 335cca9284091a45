#include "archive/zip_directory.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "archive/zip_error.h"
#include "archive/zip_format.h"
#include "platform/files.h"
#include "platform/utf8_path.h"

namespace kvr::zipformat {

namespace {

constexpr size_t EndRecordSize = 22;
constexpr size_t MaxCommentSize = 0xFFFF;
constexpr size_t Zip64LocatorSize = 20;
constexpr size_t Zip64EndRecordSize = 56;

class TReader {
 public:
  TReader(int fd, const std::filesystem::path& path) : FFd(fd), FPath(path) {
    if (!platform::FileSize(fd, FSize)) Fail(std::strerror(errno));
  }
  [[noreturn]] void Fail(const std::string& cause) const {
    throw EZipError("cannot read the directory of \"" + Utf8Of(FPath) + "\": " + cause);
  }
  uint64_t size() const { return FSize; }
  std::string Read(uint64_t offset, uint64_t size) const {
    if (offset > FSize || size > FSize - offset) Fail("a record lies beyond the end of the file");
    std::string bytes(size, '\0');
    size_t done = 0;
    while (done < size) {
      const ptrdiff_t got = platform::ReadAt(FFd, bytes.data() + done, size - done, offset + done);
      if (got < 0) Fail(std::strerror(errno));
      if (got == 0) Fail("the file is shorter than it was");
      done += static_cast<size_t>(got);
    }
    return bytes;
  }

 private:
  int FFd;
  std::filesystem::path FPath;
  uint64_t FSize = 0;
};

uint64_t Field(const std::string& bytes, size_t at, int size) {
  return ReadLE(reinterpret_cast<const unsigned char*>(bytes.data()) + at, size);
}

struct TDirectoryPlace {
  uint64_t count, size, offset;
};

TDirectoryPlace FindDirectory(const TReader& reader) {
  const uint64_t tailSize = std::min<uint64_t>(reader.size(), EndRecordSize + MaxCommentSize);
  const uint64_t tailStart = reader.size() - tailSize;
  const std::string tail = reader.Read(tailStart, tailSize);
  if (tail.size() < EndRecordSize) reader.Fail("the file is too short for a zip archive");
  // The end record is the last signature whose comment length reaches the end of the file.
  for (size_t at = tail.size() - EndRecordSize + 1; at-- > 0;) {
    if (Field(tail, at, 4) != EndOfCentralDirSignature) continue;
    if (at + EndRecordSize + Field(tail, at + 20, 2) != tail.size()) continue;
    TDirectoryPlace place{Field(tail, at + 10, 2), Field(tail, at + 12, 4),
                          Field(tail, at + 16, 4)};
    const uint64_t endRecord = tailStart + at;
    if (endRecord >= Zip64LocatorSize) {
      const std::string locator = reader.Read(endRecord - Zip64LocatorSize, Zip64LocatorSize);
      if (Field(locator, 0, 4) == Zip64LocatorSignature) {
        const std::string record = reader.Read(Field(locator, 8, 8), Zip64EndRecordSize);
        if (Field(record, 0, 4) != Zip64EndOfCentralDirSignature)
          reader.Fail("the zip64 end record is missing");
        place = {Field(record, 32, 8), Field(record, 40, 8), Field(record, 48, 8)};
      }
    }
    return place;
  }
  reader.Fail("no end record");
}

// Applies the zip64 extra field of a record to the fields that are at their 32-bit limit.
void ApplyZip64(const TReader& reader, const std::string& extra, TDirectoryRecord& record,
                bool wideSize, bool wideCompressed, bool wideOffset) {
  for (size_t at = 0; at + 4 <= extra.size();) {
    const uint64_t id = Field(extra, at, 2);
    const uint64_t length = Field(extra, at + 2, 2);
    if (at + 4 + length > extra.size()) reader.Fail("an extra field is cut short");
    if (id == Zip64ExtraId) {
      size_t field = at + 4;
      const auto take = [&](uint64_t& value) {
        if (field + 8 > at + 4 + length) reader.Fail("a zip64 field is cut short");
        value = Field(extra, field, 8);
        field += 8;
      };
      if (wideSize) take(record.size);
      if (wideCompressed) take(record.compressedSize);
      if (wideOffset) take(record.localHeaderOffset);
      return;
    }
    at += 4 + length;
  }
  if (wideSize || wideCompressed || wideOffset) reader.Fail("a zip64 field is missing");
}

}  // namespace

std::vector<TDirectoryRecord> ReadCentralDirectory(int fd, const std::filesystem::path& path) {
  const TReader reader(fd, path);
  const TDirectoryPlace place = FindDirectory(reader);
  const std::string directory = reader.Read(place.offset, place.size);
  std::vector<TDirectoryRecord> records;
  size_t at = 0;
  for (uint64_t i = 0; i < place.count; ++i) {
    if (at + CentralHeaderSize > directory.size() ||
        Field(directory, at, 4) != CentralHeaderSignature)
      reader.Fail("directory record " + std::to_string(i) + " is damaged");
    const size_t nameSize = Field(directory, at + 28, 2);
    const size_t extraSize = Field(directory, at + 30, 2);
    const size_t commentSize = Field(directory, at + 32, 2);
    const size_t next = at + CentralHeaderSize + nameSize + extraSize + commentSize;
    if (next > directory.size())
      reader.Fail("directory record " + std::to_string(i) + " is cut short");
    TDirectoryRecord record;
    record.flags = static_cast<uint16_t>(Field(directory, at + 8, 2));
    record.method = static_cast<uint16_t>(Field(directory, at + 10, 2));
    record.crc32 = static_cast<uint32_t>(Field(directory, at + 16, 4));
    record.compressedSize = Field(directory, at + 20, 4);
    record.size = Field(directory, at + 24, 4);
    record.localHeaderOffset = Field(directory, at + 42, 4);
    record.name = directory.substr(at + CentralHeaderSize, nameSize);
    ApplyZip64(reader, directory.substr(at + CentralHeaderSize + nameSize, extraSize), record,
               record.size == Max32, record.compressedSize == Max32,
               record.localHeaderOffset == Max32);
    records.push_back(std::move(record));
    at = next;
  }
  return records;
}

}  // namespace kvr::zipformat
