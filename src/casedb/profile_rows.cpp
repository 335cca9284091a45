/*
 * Turns SQLite column values of profile and connection rows into records without failing on odd
 * stored types. Each helper checks the stored type first and falls back to a fixed value.
 * ReadProfileColumns and ReadFriendshipColumns depend on the column positions of their queries.
 */
#include "casedb/profile_rows.h"

#include <sqlite3.h>

#include <cmath>
#include <limits>

#include "common/strutil.h"

namespace kvr {

namespace {

// Seconds of 0001-01-01 and 9999-12-31 23:59:59, the range a TDateTime can name.
constexpr int64_t FirstRepresentableSecond = -62135596800;
constexpr int64_t LastRepresentableSecond = 253402300799;

// A date outside the range a TDateTime can name reads as UnreadableFirstSeen instead of being
// converted.
TDateTime SecondsToFirstSeen(int64_t seconds) {
  if (seconds < FirstRepresentableSecond || seconds > LastRepresentableSecond)
    return UnreadableFirstSeen;
  return UnixToDateTime(seconds);
}

}  // namespace

// For example, 3000000000 becomes 2147483647 rather than a wrapped negative id.
int32_t ClampToInt32(int64_t value) {
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

std::optional<int64_t> StoredInteger(const TStatement& row, int col) {
  // This checks the stored type, not the column affinity, so a text value such as "5" gives no
  // value.
  if (sqlite3_column_type(row.Handle(), col) != SQLITE_INTEGER) return std::nullopt;
  return row.ColumnInt64(col);
}

std::optional<std::string> StoredText(const TStatement& row, int col) {
  if (sqlite3_column_type(row.Handle(), col) != SQLITE_TEXT) return std::nullopt;
  const auto* text = sqlite3_column_text(row.Handle(), col);
  const int length = sqlite3_column_bytes(row.Handle(), col);
  // The length comes from sqlite3_column_bytes, so embedded zero bytes are kept; unlike
  // ColumnText, no UTF-8 repair is done.
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
}

bool StoredIsOne(const TStatement& row, int col) {
  switch (sqlite3_column_type(row.Handle(), col)) {
    case SQLITE_INTEGER:
      return row.ColumnInt64(col) == 1;
    case SQLITE_FLOAT:
      return row.ColumnDouble(col) == 1.0;
    case SQLITE_TEXT:
      // A text that does not parse as an integer never equals 1.
      return ParseInt64(row.ColumnText(col)) == 1;
    default:
      return false;
  }
}

TDateTime StoredFirstSeen(const TStatement& row, int col) {
  switch (sqlite3_column_type(row.Handle(), col)) {
    case SQLITE_NULL:
      return UnixToDateTime(0);
    case SQLITE_INTEGER:
      return SecondsToFirstSeen(row.ColumnInt64(col));
    case SQLITE_FLOAT: {
      const double value = row.ColumnDouble(col);
      // A real must be whole and at most 1e15 in size before the cast, so 1.5 or infinity read as
      // unreadable and the int64 cast never overflows.
      if (!std::isfinite(value) || value != std::trunc(value) || std::fabs(value) > 1e15)
        return UnreadableFirstSeen;
      return SecondsToFirstSeen(static_cast<int64_t>(value));
    }
    case SQLITE_TEXT:
      if (const auto seconds = ParseInt64(row.ColumnText(col))) return SecondsToFirstSeen(*seconds);
      return UnreadableFirstSeen;
    default:
      return UnreadableFirstSeen;
  }
}

void ReadProfileColumns(const TStatement& row, TSNUserData& user, int fieldCount) {
  // Column 0 (profile_id) fills UserIDNumber and column 1 (profile_id_name) fills UserID,
  // following ProfileFieldList.
  user.UserName = row.ColumnText(2);
  user.UserID = row.ColumnText(1);
  user.UserIDNumber = row.ColumnText(0);
  user.UserURL = row.ColumnText(3);
  user.DBID = ClampToInt32(row.ColumnInt64(4));
  const int64_t profileType = row.ColumnInt64(5);
  // Types above 2 read as 0; smaller values, including negative ones, are kept after clamping.
  user.ProfileType = profileType > 2 ? 0 : ClampToInt32(profileType);
  user.EdgeCount = ClampToInt32(row.ColumnInt64(6));
  user.Note = row.ColumnText(7);
  for (int flag = 0; flag < 5; ++flag) user.FlagArray[flag] = StoredIsOne(row, 8 + flag);
  user.ProfileDetails = row.ColumnText(13);
  // Short reads stop after profile_details and leave FriendsLoaded, phone and Accesshash as the
  // record already had them.
  if (fieldCount < ProfileFieldCount) return;
  user.FriendsLoaded = StoredIsOne(row, 14);
  user.phone = row.ColumnText(15);
  user.Accesshash = row.ColumnText(16);
}

TFriendship ReadFriendshipColumns(const TStatement& row, int32_t& friendshipId) {
  TFriendship friendship;
  friendship.ID1 = ClampToInt32(row.ColumnInt64(0));
  friendship.ID2 = ClampToInt32(row.ColumnInt64(1));
  friendship.ReactionValue = ClampToInt32(row.ColumnInt64(2));
  friendship.Info.Source = row.ColumnText(4);
  friendship.Info.FirstSeen = StoredFirstSeen(row, 3);
  friendshipId = ClampToInt32(row.ColumnInt64(5));
  return friendship;
}

void IncludeStoredKind(TFriendshipTypeFlags& kinds, int64_t code) {
  switch (code) {
    case 0:
      kinds.Include(TFriendshipType::FTFriend);
      break;
    case 1:
      kinds.Include(TFriendshipType::FTFollower);
      break;
    case 2:
      kinds.Include(TFriendshipType::FTReaction);
      break;
    case 3:
      kinds.Include(TFriendshipType::FTComment);
      break;
    case 4:
      kinds.Include(TFriendshipType::FTUserentry);
      break;
    default:
      break;
  }
}

std::string KindCondition(TFriendshipTypeFlags kinds) {
  std::string condition;
  // Each set bit is one kind ordinal. Ordinals above FTPagelikes and kinds without a stored code
  // add no term. Two kinds with codes a and b give "(Friendship_Type = a) OR (Friendship_Type = b)
  // " with a trailing space.
  for (unsigned ordinal = 0; ordinal < 8; ++ordinal) {
    if (!(kinds.Bits() & (1u << ordinal))) continue;
    if (ordinal > static_cast<unsigned>(TFriendshipType::FTPagelikes)) continue;  // no kind
    const auto code = FriendshipKindCode(static_cast<TFriendshipType>(ordinal));
    if (!code) continue;
    if (!condition.empty()) condition += " OR ";
    condition += "(Friendship_Type = " + std::to_string(*code) + ") ";
  }
  return condition;
}

}  // namespace kvr
