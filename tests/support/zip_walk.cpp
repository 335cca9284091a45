/*
 * Walks zip archives for tests in two ways. ReadAsStream starts at offset zero and follows
 * consecutive local headers, taking each entry's sizes from its own header and optionally
 * inflating and checking its data. LayoutOf finds the end record near the file's tail, follows the
 * zip64 locator when one is present, and pairs each central directory record with the local header
 * it points to. Both read through TFile, a windowed reader, and decode fields with Le and
 * ParseExtras. Sums settles each header's CRC-32 and sizes from its 32-bit fields or its zip64
 * values.
 */
#include "support/zip_walk.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "platform/files.h"
#include "platform/utf8_path.h"

namespace kvr::testing {

namespace fs = std::filesystem;

namespace {

// Standard ZIP signatures as read little-endian. Max32 marks a 32-bit field whose real value is
// held in the zip64 extra field.
constexpr uint32_t LocalSignature = 0x04034b50;
constexpr uint32_t CentralSignature = 0x02014b50;
constexpr uint32_t Zip64LocatorSignature = 0x07064b50;
constexpr uint64_t Max32 = 0xFFFFFFFF;

// Builds an unsigned little-endian field of `size` bytes from its last byte down, so bytes 50 4B
// 03 04 give 0x04034B50. bytes.at throws std::out_of_range when the field runs past the string.
uint64_t Le(const std::string& bytes, size_t at, int size) {
  uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i)
    value = value << 8 | static_cast<uint8_t>(bytes.at(at + static_cast<size_t>(i)));
  return value;
}

// A file read through a 1 MiB window: the many small records of an archive of many entries
// cost few system calls.
class TFile {
 public:
  explicit TFile(const fs::path& path) : FFd(platform::OpenFile(Utf8Of(path), platform::OpenRead)) {
    // A negative descriptor throws, so a constructed TFile holds an open file.
    if (FFd < 0) throw std::runtime_error("cannot open " + Utf8Of(path));
  }
  ~TFile() { platform::CloseFile(FFd); }
  TFile(const TFile&) = delete;
  TFile& operator=(const TFile&) = delete;
  uint64_t Size() const {
    uint64_t size = 0;
    platform::FileSize(FFd, size);
    return size;
  }
  // Only moves the logical position. Read reloads the window lazily when the position falls
  // outside it.
  void Seek(uint64_t offset) { FPosition = offset; }
  // Up to `size` bytes from the current position; fewer at the end of the file.
  std::string Read(size_t size) {
    std::string bytes;
    while (bytes.size() < size) {
      // A miss reloads a full window starting exactly at the position. A failed or zero-length
      // read leaves the window empty and ends the loop with what was gathered so far.
      if (FPosition < FWindowStart || FPosition >= FWindowStart + FWindow.size()) {
        FWindow.resize(Window);
        const ptrdiff_t got = platform::ReadAt(FFd, FWindow.data(), Window, FPosition);
        FWindow.resize(got > 0 ? static_cast<size_t>(got) : 0);
        FWindowStart = FPosition;
        if (FWindow.empty()) break;
      }
      const size_t at = static_cast<size_t>(FPosition - FWindowStart);
      // Takes the smaller of what is still wanted and what the window still holds. A request that
      // crosses the window's end loops and reloads at the new position.
      const size_t take = std::min(size - bytes.size(), FWindow.size() - at);
      bytes.append(FWindow, at, take);
      FPosition += take;
    }
    return bytes;
  }
  std::string ReadAt(uint64_t offset, size_t size) {
    Seek(offset);
    return Read(size);
  }

 private:
  static constexpr size_t Window = size_t{1} << 20;
  int FFd;
  uint64_t FPosition = 0;
  uint64_t FWindowStart = 0;
  std::string FWindow;
};

struct TExtras {
  std::vector<uint16_t> ids;
  std::vector<uint64_t> zip64;
};

TExtras ParseExtras(const std::string& extra) {
  TExtras extras;
  // Each field is a 2-byte id and a 2-byte length followed by its data. Parsing stops once fewer
  // than 4 bytes remain.
  for (size_t at = 0; at + 4 <= extra.size();) {
    const auto id = static_cast<uint16_t>(Le(extra, at, 2));
    const size_t length = Le(extra, at + 2, 2);
    extras.ids.push_back(id);
    // Id 1 is the zip64 field. Its 8-byte values are kept in order, and only those lying wholly
    // inside both the declared length and the buffer are kept.
    if (id == 1)
      for (size_t field = 0; field + 8 <= length && at + 4 + field + 8 <= extra.size(); field += 8)
        extras.zip64.push_back(Le(extra, at + 4 + field, 8));
    at += 4 + length;
  }
  return extras;
}

// The CRC-32 and sizes a header holds, the sizes taken from its zip64 field where they are
// 0xFFFFFFFF (in the field's order: size, compressed size).
std::vector<uint64_t> Sums(const std::string& header, size_t crcAt, const TExtras& extras) {
  // crcAt points at the CRC-32, with the compressed size at +4 and the size at +8, the same in
  // local and central headers.
  uint64_t compressedSize = Le(header, crcAt + 4, 4), size = Le(header, crcAt + 8, 4);
  size_t next = 0;
  // Size is checked first because the zip64 field lists it first. With both fields at 0xFFFFFFFF
  // they take zip64[0] and zip64[1]; with only the compressed size saturated, it takes zip64[0].
  if (size == Max32 && next < extras.zip64.size()) size = extras.zip64[next++];
  if (compressedSize == Max32 && next < extras.zip64.size()) compressedSize = extras.zip64[next++];
  // Returned in the order CRC-32, compressed size, size.
  return {Le(header, crcAt, 4), compressedSize, size};
}

// Reads `size` bytes of data as the entry's method says; an error text when they do not hold
// what the header says. `output` is the inflate buffer, shared by every entry of a walk: one made
// per entry costs more than the reading itself in packages of many small entries.
std::string ReadData(TFile& file, const TStreamedEntry& entry, std::string& output) {
  z_stream stream{};
  const bool isDeflated = entry.method == 8;
  // Negative window bits select raw deflate, with no zlib header or trailer. Any method other than
  // 8 is counted as stored bytes.
  if (isDeflated && inflateInit2(&stream, -15) != Z_OK) return "cannot start inflate";
  // inflateEnd runs on every return, but only when a stream was started, since a null pointer
  // skips the deleter.
  std::unique_ptr<z_stream, int (*)(z_stream*)> owner(isDeflated ? &stream : nullptr, inflateEnd);
  uLong crc = crc32(0, nullptr, 0);
  uint64_t size = 0;
  // Stored data count as ended from the start, so the end-of-stream checks apply only to deflate.
  bool isEnded = !isDeflated;
  for (uint64_t left = entry.compressedSize; left > 0;) {
    const std::string piece = file.Read(static_cast<size_t>(std::min<uint64_t>(left, 1 << 20)));
    if (piece.empty()) return "the file ends inside the data";
    left -= piece.size();
    if (!isDeflated) {
      crc =
          crc32(crc, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(piece.size()));
      size += piece.size();
      continue;
    }
    if (isEnded) return "the deflate stream ends before its compressed size";
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    stream.avail_in = static_cast<uInt>(piece.size());
    while (stream.avail_in > 0 && !isEnded) {
      stream.next_out = reinterpret_cast<Bytef*>(output.data());
      stream.avail_out = static_cast<uInt>(output.size());
      const int rc = inflate(&stream, Z_NO_FLUSH);
      // Z_BUF_ERROR is not fatal here: it only reports that no progress was possible with the
      // current buffers.
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return "invalid deflate data";
      const size_t produced = output.size() - stream.avail_out;
      crc = crc32(crc, reinterpret_cast<const Bytef*>(output.data()), static_cast<uInt>(produced));
      size += produced;
      isEnded = rc == Z_STREAM_END;
      // No progress means inflate needs more input, so this breaks to fetch the next piece instead
      // of spinning.
      if (rc == Z_BUF_ERROR && produced == 0) break;
    }
    if (isEnded && stream.avail_in > 0) return "the deflate stream ends before its compressed size";
  }
  // Every compressed byte was fed, yet inflate never returned Z_STREAM_END.
  if (!isEnded) return "the deflate stream goes on past its compressed size";
  if (size != entry.size)
    return "the data hold " + std::to_string(size) + " bytes, not " + std::to_string(entry.size);
  if (crc != entry.crc32) return "the data do not match the CRC-32";
  return {};
}

}  // namespace

TStreamedRead ReadAsStream(const fs::path& path, bool readData) {
  TFile file(path);
  TStreamedRead read;
  // One 256 KiB inflate buffer serves every entry of the walk.
  std::string output(size_t{1} << 18, '\0');
  uint64_t offset = 0;
  for (;;) {
    file.Seek(offset);
    const std::string header = file.Read(30);
    // Set before the signature check, so a walk that stops here reports this record's offset.
    read.end = offset;
    if (header.size() < 30 || Le(header, 0, 4) != LocalSignature) return read;
    TStreamedEntry entry;
    entry.offset = offset;
    entry.versionNeeded = static_cast<uint16_t>(Le(header, 4, 2));
    entry.flags = static_cast<uint16_t>(Le(header, 6, 2));
    entry.method = static_cast<uint16_t>(Le(header, 8, 2));
    entry.crc32 = static_cast<uint32_t>(Le(header, 14, 4));
    const size_t nameSize = Le(header, 26, 2);
    const size_t extraSize = Le(header, 28, 2);
    entry.name = file.Read(nameSize);
    const TExtras extras = ParseExtras(file.Read(extraSize));
    entry.extraIds = extras.ids;
    entry.hasZip64 = !extras.zip64.empty();
    const std::vector<uint64_t> sums = Sums(header, 14, extras);
    entry.compressedSize = sums[1];
    entry.size = sums[2];
    // Pushed before the descriptor check, so the failing entry still appears in entries beside the
    // error.
    read.entries.push_back(entry);
    if (entry.flags & 8) {
      read.error = "entry \"" + entry.name + "\" has a data descriptor: its header holds no sizes";
      return read;
    }
    if (readData) {
      const std::string problem = ReadData(file, entry, output);
      if (!problem.empty()) {
        read.error = "entry \"" + entry.name + "\": " + problem;
        return read;
      }
    }
    // The next header follows directly. For example, a 10-byte name, a 20-byte extra and 100
    // compressed bytes put it 160 bytes on. Without readData the data are skipped here unchecked.
    offset += 30 + nameSize + extraSize + entry.compressedSize;
  }
}

TArchiveLayout LayoutOf(const fs::path& path) {
  TFile file(path);
  const uint64_t fileSize = file.Size();
  // The end record is 22 bytes plus a comment of up to 65535, so it lies within the last 65557
  // bytes. A 200000-byte file is searched from 134443; a smaller one is searched whole.
  const uint64_t tailStart = fileSize > 65557 ? fileSize - 65557 : 0;
  const std::string tail = file.ReadAt(tailStart, static_cast<size_t>(fileSize - tailStart));
  // rfind takes the last signature in the tail.
  const size_t end = tail.rfind(std::string("PK\x05\x06", 4));
  if (end == std::string::npos) throw std::runtime_error("no end record in " + Utf8Of(path));
  TArchiveLayout layout;
  // The end record holds the total entry count at +10 and the directory offset at +16. They are
  // kept as read even when zip64 values replace them for the walk.
  layout.endRecordCount = Le(tail, end + 10, 2);
  layout.endRecordOffset = Le(tail, end + 16, 4);
  uint64_t count = layout.endRecordCount;
  uint64_t directory = layout.endRecordOffset;
  // The zip64 locator sits 20 bytes before the end record and holds the zip64 end record's offset
  // at +8.
  if (end >= 20 && Le(tail, end - 20, 4) == Zip64LocatorSignature) {
    const std::string record = file.ReadAt(Le(tail, end - 20 + 8, 8), 56);
    layout.hasZip64EndRecords = true;
    layout.zip64MadeBy = static_cast<uint16_t>(Le(record, 12, 2));
    layout.zip64Needed = static_cast<uint16_t>(Le(record, 14, 2));
    // The zip64 end record holds the total entry count at +32 and the directory offset at +48.
    count = Le(record, 32, 8);
    directory = Le(record, 48, 8);
  }
  // The directory read in a window of its own, the local headers (in ascending order) in another.
  TFile directoryFile(path);
  directoryFile.Seek(directory);
  for (uint64_t i = 0; i < count; ++i) {
    // A central record is 46 fixed bytes, then its name, extra and comment. Reading all of them in
    // sequence leaves the position on the next record.
    const std::string central = directoryFile.Read(46);
    if (central.size() < 46 || Le(central, 0, 4) != CentralSignature)
      throw std::runtime_error("directory record " + std::to_string(i) + " is damaged");
    const size_t nameSize = Le(central, 28, 2), extraSize = Le(central, 30, 2);
    const std::string name = directoryFile.Read(nameSize);
    const TExtras centralExtras = ParseExtras(directoryFile.Read(extraSize));
    // Read only to step past the comment.
    directoryFile.Read(Le(central, 32, 2));
    // The local header's offset: from the zip64 field when it is 0xFFFFFFFF (the last value).
    uint64_t localOffset = Le(central, 42, 4);
    if (localOffset == Max32) localOffset = centralExtras.zip64.back();

    const std::string local = file.ReadAt(localOffset, 30);
    // Skips the local name; the key comes from the central record.
    file.Read(Le(local, 26, 2));
    const TExtras localExtras = ParseExtras(file.Read(Le(local, 28, 2)));
    // Keyed by name, so a later record with the same name overwrites the earlier one's fields.
    TEntryLayout& entry = layout.entries[name];
    entry.method = static_cast<uint16_t>(Le(central, 10, 2));
    entry.localVersion = static_cast<uint16_t>(Le(local, 4, 2));
    entry.centralVersion = static_cast<uint16_t>(Le(central, 6, 2));
    entry.localFlags = static_cast<uint16_t>(Le(local, 6, 2));
    entry.centralFlags = static_cast<uint16_t>(Le(central, 8, 2));
    // True only when the local CRC-32 and sizes, after zip64 substitution, equal the central ones.
    // A local header that leaves them zero for a data descriptor fails this unless the entry's
    // real values are zero too.
    entry.hasLocalSizes = Sums(local, 14, localExtras) == Sums(central, 16, centralExtras);
    entry.localExtraIds = localExtras.ids;
    entry.centralExtraIds = centralExtras.ids;
    entry.localZip64 = localExtras.zip64;
    entry.centralZip64 = centralExtras.zip64;
  }
  return layout;
}

}  // namespace kvr::testing
