#pragma once

// Record layouts of the zip format, shared by the writer and the verifier.

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace kvr::zipformat {

inline constexpr uint32_t LocalHeaderSignature = 0x04034b50;
inline constexpr uint32_t CentralHeaderSignature = 0x02014b50;
inline constexpr uint32_t EndOfCentralDirSignature = 0x06054b50;
inline constexpr uint32_t Zip64EndOfCentralDirSignature = 0x06064b50;
inline constexpr uint32_t Zip64LocatorSignature = 0x07064b50;
inline constexpr uint16_t Zip64ExtraId = 0x0001;
// The extra field that reserves room in a header for it to grow ("Microsoft Open Packaging
// Growth Hint" in the zip format's list of extra fields): a signature, the padding's initial
// length, the padding. Readers skip it as any extra field they do not know.
inline constexpr uint16_t GrowthHintExtraId = 0xA220;
inline constexpr uint16_t GrowthHintSignature = 0xA028;

inline constexpr uint64_t Max16 = 0xFFFF;
inline constexpr uint64_t Max32 = 0xFFFFFFFF;

inline constexpr uint16_t FlagUtf8 = 1u << 11;

inline constexpr uint16_t MethodStored = 0;
inline constexpr uint16_t MethodDeflate = 8;

inline constexpr uint16_t VersionStored = 10;
inline constexpr uint16_t VersionDefault = 20;  // deflate and folders
inline constexpr uint16_t VersionZip64 = 45;
// Made by a Unix host (upper byte 3), so readers apply the mode in the external attributes.
inline constexpr uint16_t VersionMadeBy = (3u << 8) | 63;

inline constexpr size_t LocalHeaderSize = 30;
inline constexpr size_t CentralHeaderSize = 46;
// A local header's zip64 extra field (both sizes), and the growth hint that reserves its room.
inline constexpr size_t LocalZip64ExtraSize = 20;

// The version a reader needs for an entry, as 7-Zip writes it: 1.0 for stored files, 2.0 for
// deflate and folders, 4.5 where a zip64 field is present.
inline uint16_t VersionNeeded(uint16_t method, bool isFolder, bool hasZip64) {
  if (hasZip64) return VersionZip64;
  return method == MethodStored && !isFolder ? VersionStored : VersionDefault;
}

// Unix mode bits in the upper half of the external attributes; folders also carry the MS-DOS
// folder attribute.
inline constexpr uint32_t FileAttributes = 0100644u << 16;
inline constexpr uint32_t FolderAttributes = (040755u << 16) | 0x10;

// Little-endian record builder.
class TRecord {
 public:
  TRecord& U16(uint64_t value) { return Put(value, 2); }
  TRecord& U32(uint64_t value) { return Put(value, 4); }
  TRecord& U64(uint64_t value) { return Put(value, 8); }
  TRecord& Bytes(std::string_view bytes) {
    FBytes.append(bytes);
    return *this;
  }
  const std::string& str() const { return FBytes; }

 private:
  TRecord& Put(uint64_t value, int size) {
    for (int i = 0; i < size; ++i) FBytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return *this;
  }
  std::string FBytes;
};

inline uint64_t ReadLE(const unsigned char* bytes, int size) {
  uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

// MS-DOS date (upper 16 bits) and time (lower 16 bits) of a moment in local time, clamped to
// the years the format can hold (1980 to 2107).
uint32_t DosDateTime(std::time_t moment);

}  // namespace kvr::zipformat
