#pragma once

// Compact JSON text of the records, written straight into a text without building a JSON tree.
// Each writer appends exactly the bytes that AppendCompactJson(record.toJSONObject()) gives.
//
// The forms that take the text of a nested profile object (`userJson` and the like) let a
// caller that serialized a profile once reuse its bytes; that text replaces the record's own
// profile field, which such a form does not read.

#include <charconv>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/chatmessage.h"
#include "records/foto_data.h"
#include "records/posting_data.h"
#include "records/user_data.h"
#include "records/visit_data.h"

namespace kvr {

void AppendUserJson(std::string& out, const TSNUserData& user);
void AppendUserdetailsJson(std::string& out, const TSNUserdetails& detail);

void AppendCommentJson(std::string& out, const TSNCommentData& comment);
void AppendCommentJson(std::string& out, const TSNCommentData& comment, std::string_view userJson);

// The id is computed as getid computes it; the reaction itself is left unchanged.
void AppendReactionJson(std::string& out, const TSNReactionData& reaction);
// A reaction given by its parts; `userIDNumber` is the account number of the profile whose
// text `userJson` is.
void AppendReactionJson(std::string& out, std::string_view userJson, std::string_view userIDNumber,
                        uint32_t postingID, TSNReactionType type);
// The id getid gives for these parts.
uint32_t ReactionID(std::string_view userIDNumber, uint32_t postingID, TSNReactionType type);

// "[...]" as ReactionsToJson and CommentsToJson write the lists.
void AppendReactionsJson(std::string& out, const std::vector<TSNReactionData>& reactions);
void AppendCommentsJson(std::string& out, const std::vector<TSNCommentData>& comments);

void AppendPostingJson(std::string& out, const TSNPostingData& posting, std::string_view path);
// The posting object up to and including "pathScreenshot", left open: the pairs "reactions"
// and "comments" follow (each after a ","), then "}".
void AppendPostingJsonHead(std::string& out, const TSNPostingData& posting, std::string_view path,
                           std::string_view userJson);

void AppendFotoJson(std::string& out, const TSNFotoData& foto);
// The media item object up to "mediatype" (or "publisher" when the kind has no name), left
// open: the pairs "reactions" and "comments" follow, then "}".
void AppendFotoJsonHead(std::string& out, const TSNFotoData& foto, std::string_view userJson,
                        std::string_view publisherJson);

void AppendChatmessageJson(std::string& out, const TSNChatmessage& message);
void AppendChatmessageJson(std::string& out, const TSNChatmessage& message,
                           std::string_view chatgroupJson, std::string_view senderJson);

void AppendVisitJson(std::string& out, const TSNVisitData& visit);
// `connectedJson` is the text of the item the visit's kind carries (ConnectedItemJson).
void AppendVisitJson(std::string& out, const TSNVisitData& visit, std::string_view visitorJson,
                     std::string_view connectedJson);
// The text of the connected item of the visit: its posting, media item, chat message or, for
// any other kind, its location profile.
void AppendVisitConnectedJson(std::string& out, const TSNVisitData& visit);

// Appends `"name":` for a name that needs no escapes, after a "," unless `first`.
inline void AppendJsonKey(std::string& out, std::string_view name, bool first = false) {
  if (!first) out += ',';
  out += '"';
  out += name;
  out += "\":";
}

// Appends an integer as a JSON number or, quoted, as a JSON string of its decimal digits.
template <std::integral T>
void AppendJsonNumber(std::string& out, T value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}
template <std::integral T>
void AppendQuotedNumber(std::string& out, T value) {
  out += '"';
  AppendJsonNumber(out, value);
  out += '"';
}

}  // namespace kvr
