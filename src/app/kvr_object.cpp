/*
 * Reads the product identifier of a case, the first line of meta.txt in its working folder. It
 * decodes the file's bytes to UTF-8 by their byte-order mark, or by whether they are valid UTF-8.
 * GetNetworkCode maps an identifier to a network code by exact lookup in a fixed table, and print
 * writes a case's GUID and file to a log sink.
 */
#include "app/kvr_object.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/case_intake.h"
#include "common/errors.h"
#include "common/guid.h"
#include "common/unicode.h"
#include "platform/utf8_path.h"

namespace kvr {

namespace fs = std::filesystem;

namespace {

std::string DecodeUtf16(std::string_view bytes, bool bigEndian) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    // Two bytes make one unit: little-endian bytes 0x41 0x00 give 0x0041. An odd last byte is left
    // to the replacement below.
    units.push_back(static_cast<char16_t>(bigEndian ? first << 8 | second : second << 8 | first));
  }
  std::string text = ToUtf8(units);
  if (bytes.size() % 2 != 0) AppendUtf8(text, ReplacementCharacter);  // a dangling byte
  return text;
}

// The text of a text file as UTF-8, the encoding chosen as getProductID describes.
std::string DecodeTextFile(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return SanitizeUtf8(bytes.substr(3));
  if (bytes.substr(0, 2) == "\xFF\xFE") return DecodeUtf16(bytes.substr(2), false);
  if (bytes.substr(0, 2) == "\xFE\xFF") return DecodeUtf16(bytes.substr(2), true);
  return IsValidUtf8(bytes) ? std::string(bytes) : Windows1252ToUtf8(bytes);
}

}  // namespace

void TKVRObject::print(const TLogSink& log) const {
  if (!log) return;
  log("Input GUID: " + guid);
  log("Input File: " + filename);
}

std::string TKVRObject::getProductID() const {
  std::string path = FindCaseFile(tempFolder, "meta.txt");
  // When the search finds nothing, the plain path is used, so the error names where meta.txt was
  // expected.
  if (path.empty()) path = Utf8Of(Utf8Path(tempFolder) / "meta.txt");
  std::ifstream in(Utf8Path(path), std::ios::binary);
  if (!in) throw ECaseFileError("cannot read \"" + path + "\": " + std::strerror(errno));
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw ECaseFileError("cannot read \"" + path + "\"");
  const std::string text = DecodeTextFile(bytes);
  if (text.empty()) throw ECaseFileError("\"" + path + "\" is empty: it names no product");
  // Only the text up to the first CR or LF is kept: "Facebook\r\n..." gives "Facebook"; text
  // without a line break is returned whole.
  return text.substr(0, text.find_first_of("\r\n"));
}

TNetworkCode GetNetworkCode(std::string_view ProductIdentifier) {
  struct TEntry {
    std::string_view name;
    TNetworkCode code;
  };
  using enum TNetworkCode;
  static constexpr TEntry Codes[] = {
      {"Facebook", Facebook},
      {"FacebookBeta", FacebookBeta},
      {"Twitter", Twitter},
      {"VKontakte", VKontakte},
      {"Xing", Xing},
      {"Instagram", Instagram},
      {"OK", OK},
      {"Youtube", Youtube},
      {"Telegram", Telegram},
  };
  // The compare is exact, so "facebook" gives Unknown.
  for (const TEntry& entry : Codes)
    if (entry.name == ProductIdentifier) return entry.code;
  return Unknown;
}

}  // namespace kvr
