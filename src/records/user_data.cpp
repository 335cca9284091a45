/*
 * Turns a profile and its detail entries into JSON objects whose values are all strings, reads a
 * profile back from JSON, and stores it as a one-line file. SaveToFile writes toJSON followed by
 * \r\n. LoadFromFile decodes the bytes, honouring a byte-order mark, rejoins the lines with \r\n
 * and hands the text to importJSON, which passes the parsed object to importJSONObject. The writer
 * emits "id" and "usertype" as decimal text; the reader parses usertype back to a number and reads
 * "id" only when it is present. The remaining helpers derive file names, keys and comparisons from
 * UserID and UserIDNumber.
 */
#include "records/user_data.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "common/errors.h"
#include "common/md5.h"
#include "common/strutil.h"
#include "common/text_helpers.h"
#include "common/unicode.h"
#include "platform/utf8_path.h"
#include "records/record_json.h"

namespace kvr {

namespace {

// Text of a profile file: a UTF-8 or UTF-16 byte-order mark is honoured; without one the
// bytes are taken as UTF-8 (malformed sequences as U+FFFD).
std::string DecodeTextFile(const std::string& bytes) {
  const auto startsWith = [&](std::string_view bom) { return StartsWith(bytes, bom); };
  // Only the three mark bytes are dropped; the rest is sanitized as UTF-8.
  if (startsWith("\xEF\xBB\xBF")) return SanitizeUtf8(std::string_view(bytes).substr(3));
  const bool littleEndian = startsWith("\xFF\xFE");
  if (littleEndian || startsWith("\xFE\xFF")) {
    std::u16string units;
    // Units are read in pairs from offset 2, and an odd last byte is dropped. FF FE 41 00 gives
    // the unit 0x0041, "A"; the big-endian FE FF 00 41 gives the same unit.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      const auto lo = static_cast<unsigned char>(bytes[littleEndian ? i : i + 1]);
      const auto hi = static_cast<unsigned char>(bytes[littleEndian ? i + 1 : i]);
      units.push_back(static_cast<char16_t>(hi << 8 | lo));
    }
    return ToUtf8(units);
  }
  return SanitizeUtf8(bytes);
}

}  // namespace

TJSONObject TSNUserdetails::toJSONObject() const {
  TJSONObject object = TJSONObject::object();
  object["detail_type"] = DetailType;
  object["main_content"] = DetailMainContent;
  object["sub_content"] = DetailSubContent;
  object["time_stamp"] = std::to_string(Timestamp);
  return object;
}

TJSONObject TSNUserData::toJSONObject() const {
  TJSONObject object = TJSONObject::object();
  object["id"] = std::to_string(DBID);
  object["username"] = UserName;
  object["userid1"] = UserID;
  object["userid2"] = UserIDNumber;
  object["userurl"] = UserURL;
  object["usertype"] = std::to_string(ProfileType);
  object["hometown"] = User_Hometown;
  object["city"] = User_CurrentCity;
  return object;
}

TJSONObject TSNUserData::toJSONObject(std::string_view path) const {
  TJSONObject object = toJSONObject();
  std::string picture(path);
  // Only a trailing backslash counts as a separator. Path "C:\case" with UserID "x" gives
  // "C:\case\x.jpg", and an empty path gives "\x.jpg".
  if (!EndsWith(picture, "\\")) picture += '\\';
  object["path_profilepicture"] = picture + filename();
  return object;
}

std::string TSNUserData::toJSON() const { return ToCompactJson(toJSONObject()); }

void TSNUserData::importJSON(std::string_view aJSON) {
  ReadJsonText(aJSON, [this](const TJSONObject& value) { importJSONObject(value); });
}

void TSNUserData::importJSONObject(const TJSONObject& JsonValue) {
  ReadSilently([&] {
    UserName = ReadText(JsonValue, "username");
    UserID = ReadText(JsonValue, "userid1");
    UserIDNumber = ReadText(JsonValue, "userid2");
    UserURL = ReadText(JsonValue, "userurl");
    // A missing or non-numeric "usertype" sets ProfileType to 0 rather than keeping the old value.
    ProfileType = ParseInt32(ReadText(JsonValue, "usertype")).value_or(0);
    User_Hometown = ReadText(JsonValue, "hometown");
    User_CurrentCity = ReadText(JsonValue, "city");
    // A top-level "id" is the only way the compact text can hold `"id":` as a key.
    if (JsonValue.contains("id")) DBID = ReadInt32(JsonValue, "id");
  });
}

void TSNUserData::SaveToFile(const std::string& path) const {
  std::ofstream file(Utf8Path(path), std::ios::binary | std::ios::trunc);
  if (!file) {
    throw EKVRError("cannot write profile file \"" + path + "\": " + std::strerror(errno));
  }
  // Binary mode keeps the \r\n at exactly two bytes on every platform.
  file << toJSON() << "\r\n";
  // Closing flushes the buffer, so a write failure may only show in the stream state after close;
  // hence the second check.
  file.close();
  if (!file) throw EKVRError("cannot write profile file \"" + path + "\": write failed");
}

void TSNUserData::LoadFromFile(const std::string& path) {
  std::error_code error;
  // The error_code form does not throw. A missing path, a directory or a failed status query all
  // return here with the profile unchanged.
  if (!std::filesystem::is_regular_file(Utf8Path(path), error)) return;
  std::ifstream file(Utf8Path(path), std::ios::binary);
  if (!file) {
    throw EKVRError("cannot read profile file \"" + path + "\": " + std::strerror(errno));
  }
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  std::string text;
  // Every line, the last included, ends with \r\n before parsing.
  for (const std::string& line : SplitLines(DecodeTextFile(bytes))) {
    text += line;
    text += "\r\n";
  }
  importJSON(text);
}

std::string TSNUserData::filename() const { return UserID + ".jpg"; }

std::string TSNUserData::profileimage_file() const { return filename(); }

std::string TSNUserData::asUserString() const {
  return "\"" + UserName + "\" - " + UserID + " (" + UserIDNumber + ")";
}

// Only the exact text "0" is rejected as an id; "00" passes.
bool TSNUserData::isValid() const {
  return !UserName.empty() && !UserID.empty() && !UserIDNumber.empty() && UserID != "0" &&
         UserIDNumber != "0";
}

// Equality ignores DBID, UserURL and every other field.
bool TSNUserData::isEqual(const TSNUserData& aSNUserData) const {
  return UserName == aSNUserData.UserName && UserID == aSNUserData.UserID &&
         UserIDNumber == aSNUserData.UserIDNumber;
}

void TSNUserData::clear() {
  UserName.clear();
  UserID.clear();
  UserIDNumber.clear();
  UserURL.clear();
  User_Hometown.clear();
  User_CurrentCity.clear();
  UserProfilePictureURL.clear();
  ProfileType = 0;
  EdgeCount = 0;
  // DBID becomes -1, not the 0 of a new profile. Fields such as Note, phone, FlagArray and
  // AccountDetails are left as they were.
  DBID = -1;
}

uint16_t TSNUserData::graphID() const {
  // Only the low 16 bits of the CRC32 are kept, so there are 65536 possible ids and different
  // account numbers can share one.
  return static_cast<uint16_t>(TextCRC32(UserIDNumber) & 0xFFFFu);
}

std::string TSNUserData::createUserID_ReportBuilder() const { return Md5Hex(UserIDNumber); }

// A value that is not an object leaves `user` unchanged.
void ReadNestedUser(const TJSONObject& value, TSNUserData& user) {
  if (value.is_object()) user.importJSONObject(value);
}

int CompareSNUserData(const TSNUserData& a, const TSNUserData& b) {
  return CompareTextAscii(a.UserID, b.UserID);
}

// A linear scan returns the first match; an empty list gives -1.
int IndexOfSNUserData(const TSNUserList& list, const TSNUserData& item) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (CompareSNUserData(list[i], item) == 0) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace kvr
