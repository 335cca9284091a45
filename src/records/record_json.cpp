/*
 * Implements the key readers that the record parsers chain together. Each one looks up a key,
 * checks the value's kind or converts its text, and throws TReadStop on any failure, so the
 * caller's ReadSilently ends that record quietly.
 */
#include "records/record_json.h"

#include <limits>

#include "common/strutil.h"

namespace kvr {

std::string ReadText(const TJSONObject& object, std::string_view key) {
  const TJSONObject& value = ReadValue(object, key);
  if (value.is_string()) return value.get<std::string>();
  // Numbers and Booleans pass as their JSON text, so 42 becomes "42" and true becomes "true". The
  // integer readers therefore see the same text for 42 and "42".
  if (value.is_number() || value.is_boolean()) return ToCompactJson(value);
  throw TReadStop{};
}

const TJSONObject& ReadValue(const TJSONObject& object, std::string_view key) {
  if (!object.is_object()) throw TReadStop{};
  const auto it = object.find(key);
  if (it == object.end()) throw TReadStop{};
  return *it;
}

const TJSONObject& ReadArray(const TJSONObject& object, std::string_view key) {
  const TJSONObject& value = ReadValue(object, key);
  if (!value.is_array()) throw TReadStop{};
  return value;
}

namespace {

template <typename T>
T Converted(std::optional<T> value) {
  // An empty optional from a failed parse becomes a stop; all three integer readers share this
  // step.
  if (!value) throw TReadStop{};
  return *value;
}

}  // namespace

int32_t ReadInt32(const TJSONObject& object, std::string_view key) {
  return Converted(ParseInt32(ReadText(object, key)));
}

int64_t ReadInt64(const TJSONObject& object, std::string_view key) {
  return Converted(ParseInt64(ReadText(object, key)));
}

uint32_t ReadUInt32(const TJSONObject& object, std::string_view key) {
  return Converted(ParseUInt32(ReadText(object, key)));
}

TDateTime ReadUnixTime(const TJSONObject& object, std::string_view key) {
  return UnixToDateTime(ReadInt32(object, key));
}

int32_t AbsSigned32(uint32_t crc) {
  const auto value = static_cast<int32_t>(crc);
  // Negating INT32_MIN would overflow, so that value is returned unchanged. For example,
  // 0xFFFFFFFF reads as -1 and gives 1.
  if (value == std::numeric_limits<int32_t>::min()) return value;
  return value < 0 ? -value : value;
}

}  // namespace kvr
