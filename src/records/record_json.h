#pragma once

// Helpers shared by the record readers; not part of the records' public interface.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/datetime.h"
#include "common/json.h"

namespace kvr {

struct TSNUserData;
struct TSNPostingData;
struct TSNCommentData;
struct TSNReactionData;
struct TSNFotoData;
struct TSNChatmessage;

// Thrown inside a reader at the first missing key, wrong kind or failed conversion; the
// reader's entry point absorbs it, so the record keeps what was stored before.
struct TReadStop {};

// The key's value as text: a string as is, a number or Boolean as its JSON text. A missing
// key, null, an object or an array stops the reading.
std::string ReadText(const TJSONObject& object, std::string_view key);
// The key's value, whatever its kind; a missing key stops the reading.
const TJSONObject& ReadValue(const TJSONObject& object, std::string_view key);
// The key's array; a missing key or another kind stops the reading.
const TJSONObject& ReadArray(const TJSONObject& object, std::string_view key);
// Strict decimal conversions of the key's text; text that does not convert stops the reading.
int32_t ReadInt32(const TJSONObject& object, std::string_view key);
int64_t ReadInt64(const TJSONObject& object, std::string_view key);
uint32_t ReadUInt32(const TJSONObject& object, std::string_view key);
// Whole Unix seconds (signed 32-bit text) as a date-time.
TDateTime ReadUnixTime(const TJSONObject& object, std::string_view key);

// Runs `read` and absorbs a stop; the one place where reader failures end silently.
template <typename F>
void ReadSilently(F&& read) {
  try {
    read();
  } catch (const TReadStop&) {
  }
}

// Parses the text and hands the value to `read`; malformed text changes nothing.
template <typename F>
void ReadJsonText(std::string_view text, F&& read) {
  TJSONObject parsed;
  try {
    parsed = ParseJson(text);
  } catch (const TJSONObject::exception&) {
    return;
  }
  ReadSilently([&] { read(parsed); });
}

// Nested records are read from their parsed value as their own reader reads its text:
// failures inside stay inside, and a value that is not an object changes nothing.
void ReadNestedUser(const TJSONObject& value, TSNUserData& user);
void ReadPostingValue(const TJSONObject& value, TSNPostingData& posting);
void ReadCommentValue(const TJSONObject& value, TSNCommentData& comment);
void ReadReactionValue(const TJSONObject& value, TSNReactionData& reaction);
void ReadFotoValue(const TJSONObject& value, TSNFotoData& foto);
void ReadChatmessageValue(const TJSONObject& value, TSNChatmessage& message);

// Refills the lists from the arrays "reactions" and "comments", each element read into a
// fresh record and appended even when its reading stopped early.
void ReadReactionsAndComments(const TJSONObject& object, std::vector<TSNReactionData>& reactions,
                              std::vector<TSNCommentData>& comments);

// Reactions and comments as JSON arrays (reactions get their ids computed on a copy).
TJSONObject ReactionsToJson(const std::vector<TSNReactionData>& reactions);
TJSONObject CommentsToJson(const std::vector<TSNCommentData>& comments);

// The absolute value of a checksum read as signed 32-bit; the minimum stays as it is.
int32_t AbsSigned32(uint32_t crc);

}  // namespace kvr
