#pragma once

// Row readers shared by the profile and connection reads of TDatenbank. Values come from a
// database made outside: every reader accepts NULL, text in integer columns and values out
// of range without failing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "casedb/casedb_types.h"
#include "casedb/statement.h"
#include "common/datetime.h"
#include "records/user_data.h"

namespace kvr {

// The column list that "[[FIELDS]]" stands for in profile queries.
inline constexpr std::string_view ProfileFieldList =
    "profile_id, profile_id_name, name, url, id, profile_type, friend_count, profile_notes, "
    "flag1, flag2, flag3, flag4, flag5, profile_details, friends_loaded, phone, telegram_hash";
inline constexpr int ProfileFieldCount = 17;
// The ego-network node reads stop after profile_details.
inline constexpr int ShortProfileFieldCount = 14;

// Date of a connection whose first_seen cannot be read: 1 January 1899.
inline constexpr TDateTime UnreadableFirstSeen = -363.0;

// Values beyond 32 bits are clamped instead of wrapping to a different profile.
int32_t ClampToInt32(int64_t value);

// The value only when it is stored as an integer (so text never matches by accident).
std::optional<int64_t> StoredInteger(const TStatement& row, int col);
// The exact stored bytes of a text value; no value for other types.
std::optional<std::string> StoredText(const TStatement& row, int col);
// True exactly when the stored value is 1 (an integer 1, a real 1.0 or the text "1").
bool StoredIsOne(const TStatement& row, int col);
// Seconds since 1970 read back without a zone shift; NULL reads as 1970-01-01, a value that
// is no whole number or lies outside years 1..9999 as UnreadableFirstSeen.
TDateTime StoredFirstSeen(const TStatement& row, int col);

// Fills the profile fields from the first `fieldCount` columns of ProfileFieldList.
void ReadProfileColumns(const TStatement& row, TSNUserData& user, int fieldCount);

// A connection from the columns profile1_id, profile2_id, reaction, first_seen, source, id;
// the kinds are left for the caller. `friendshipId` receives the id.
TFriendship ReadFriendshipColumns(const TStatement& row, int32_t& friendshipId);

// Adds the kind whose stored code this is; unknown codes add nothing.
void IncludeStoredKind(TFriendshipTypeFlags& kinds, int64_t code);

// The SQL condition on Friendship_Type selecting the kinds; empty when no kind has a code.
std::string KindCondition(TFriendshipTypeFlags kinds);

}  // namespace kvr
