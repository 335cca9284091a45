#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "casedb/statement.h"
#include "records/posting_data.h"

struct sqlite3;

namespace kvr {

// One RZ_Comments row as the comment reads use it; its texts (content, then
// written_datetime) live in the index's arena. Only rows whose posting_id can equal a posting
// number (0..2^32-1) are held.
struct TCachedComment {
  int64_t rowId = 0;
  int64_t timestamp = 0;  // seconds as stored
  uint64_t textOffset : 63 = 0;
  uint64_t answerMatchable : 1 = 0;  // "answer_id = n" can hold for a comment number n
  uint32_t postingId = 0;
  uint32_t answerId = 0;  // as the record holds it
  uint32_t commentId = 0;
  int32_t profileId = 0;
  uint32_t contentLength = 0;
  uint32_t writtenLength = 0;
};

// Comments of every posting, by posting number; within a posting ordered by (timestamp, id)
// ascending, as SQLite orders the column values.
struct TCommentIndex {
  std::vector<TCachedComment> rows;
  std::string texts;

  std::string_view Content(const TCachedComment& row) const {
    return std::string_view(texts).substr(row.textOffset, row.contentLength);
  }
  std::string_view Written(const TCachedComment& row) const {
    return std::string_view(texts).substr(row.textOffset + row.contentLength, row.writtenLength);
  }
  // The comments of one posting, in the index's order.
  std::span<const TCachedComment> Of(uint32_t postingID) const;

 private:
  // A posting is asked for several times in a row.
  mutable std::optional<std::pair<uint32_t, std::span<const TCachedComment>>> FLast;
};

// One place in the thread of a posting's comments.
struct TThreadEntry {
  const TCachedComment* comment;
  bool answer;  // placed as an answer, not as a top-level comment
};

// The comments of a posting in the order of a thread: each top-level comment (answer_id 0),
// newest first or else in row order, followed at once by its answers, each answer by its own,
// depth first, the answers of one comment oldest first. A row is placed once and a comment
// numbered 0 has no answers, so answer links that loop or repeat end.
std::vector<TThreadEntry> CommentThread(const TCommentIndex& index, uint32_t postingID,
                                        bool newestFirst);

// One RZ_Reactions row whose rootType is 0 or 1 (no read asks for another root type) and
// whose posting_id can equal an item number.
struct TCachedReaction {
  uint32_t postingId = 0;
  int32_t profileId = 0;
  int16_t countedType = -1;  // 0..255 when "reaction_type = n" holds for that n, else -1
  TSNReactionType type = TSNReactionType::SNRTLike;  // as the reads present it
  uint8_t rootType = 0;
  uint32_t sequence = 0;  // place in the table's order, for sorting without a buffer
};
static_assert(sizeof(TCachedReaction) == 16, "the sequence takes what was padding");

// Reactions by posting or media number, in id order.
struct TReactionIndex {
  std::vector<TCachedReaction> rows;

  // The reactions on one posting or media number, of every root type.
  std::span<const TCachedReaction> Of(uint32_t itemID) const;

 private:
  mutable std::optional<std::pair<uint32_t, std::span<const TCachedReaction>>> FLast;
};

struct TCachedMediaKey {
  int64_t rowId = 0;
  int64_t timestamp = 0;
  bool timestampIsInteger = false;  // only then can "timestamp = s" hold
};

// Values grouped by an integer key, each group in the order the values were added.
template <typename T>
class TGroups {
 public:
  // The group of `key`; empty when there is none.
  std::span<const T> Of(int64_t key) const {
    const auto found = std::lower_bound(FKeys.begin(), FKeys.end(), key);
    if (found == FKeys.end() || *found != key) return {};
    const auto group = static_cast<size_t>(found - FKeys.begin());
    return std::span(FValues).subspan(FStarts[group], FStarts[group + 1] - FStarts[group]);
  }
  // Pairs of key and value; the order of the values of one key is kept.
  static TGroups FromPairs(std::vector<std::pair<int64_t, T>> pairs) {
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    TGroups groups;
    groups.FValues.reserve(pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
      if (i == 0 || pairs[i].first != pairs[i - 1].first) {
        groups.FKeys.push_back(pairs[i].first);
        groups.FStarts.push_back(static_cast<uint32_t>(i));
      }
      groups.FValues.push_back(std::move(pairs[i].second));
    }
    groups.FStarts.push_back(static_cast<uint32_t>(pairs.size()));
    return groups;
  }

 private:
  std::vector<int64_t> FKeys;     // ascending
  std::vector<uint32_t> FStarts;  // the first value of each key, then the number of values
  std::vector<T> FValues;
};

// One row id per integer key, as a sorted list.
class TRowIdByKey {
 public:
  // Rows in id order: (key, row id); `keepLast` keeps the last row of each key, else the first.
  TRowIdByKey(std::vector<std::pair<int64_t, int64_t>> rows, bool keepLast);
  std::optional<int64_t> Find(int64_t key) const;

 private:
  std::vector<std::pair<int64_t, int64_t>> FEntries;  // by key
};

// The first row id (in id order) per stored text of one column, keyed by the exact stored
// bytes. Only a 64-bit hash of each text is held; a candidate row is confirmed by reading its
// text again.
class TRowIdByText {
 public:
  // `table` and `column` are fixed names of this program, never data.
  TRowIdByText(sqlite3* db, std::string_view table, std::string_view column);
  std::optional<int64_t> Find(std::string_view text) const;

 private:
  std::vector<std::pair<uint64_t, int64_t>> FEntries;  // (hash, row id), by hash then row id
  mutable TStatement FConfirm;
};

// Comments, reactions and the row ids of media and chat rows grouped by the columns the
// per-profile reads filter on, filled in one pass per table while a bulk read of TDatenbank
// is open. Each part is loaded on first use. The case's schema is never touched: lookups that
// need a full row fetch it by row id.
struct TContentCache {
  explicit TContentCache(sqlite3* db) : FDb(db) {}

  const TCommentIndex& Comments();
  const TReactionIndex& Reactions();
  // RZ_Fotos row ids by owner (RZ_Profiles_ID), in (timestamp, id) order.
  const TGroups<TCachedMediaKey>& MediaByOwner();
  // RZ_Chatmessage row ids by sender_dbid, in id order.
  const TGroups<int64_t>& ChatBySender();
  // First (lowest) RZ_Chatmessage row id per chat_parent_id / chat_unique_network_id text.
  const TRowIdByText& ChatByParentID();
  const TRowIdByText& ChatByNetworkID();
  // First RZ_Chatmessage row id per chat_unique_id.
  const TRowIdByKey& ChatByUniqueID();
  // Last RZ_Postings row id per unique_postingid; first RZ_Fotos row id per unique_fotoid.
  const TRowIdByKey& PostingByNumber();
  const TRowIdByKey& FotoByNumber();

 private:
  sqlite3* FDb;
  std::optional<TCommentIndex> FComments;
  std::optional<TReactionIndex> FReactions;
  std::optional<TGroups<TCachedMediaKey>> FMediaByOwner;
  std::optional<TGroups<int64_t>> FChatBySender;
  std::optional<TRowIdByText> FChatByParentID;
  std::optional<TRowIdByText> FChatByNetworkID;
  std::optional<TRowIdByKey> FChatByUniqueID;
  std::optional<TRowIdByKey> FPostingByNumber;
  std::optional<TRowIdByKey> FFotoByNumber;
};

// The cache held in `slot`, created on first use.
inline TContentCache& ContentCacheIn(std::unique_ptr<TContentCache>& slot, sqlite3* db) {
  if (!slot) slot = std::make_unique<TContentCache>(db);
  return *slot;
}

}  // namespace kvr
