#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "records/posting_data.h"

struct sqlite3;

namespace kvr {

// One RZ_Comments row as the comment reads use it; its texts (content, then
// written_datetime) live in the index's arena. Only rows whose posting_id can equal a posting
// number (0..2^32-1) are held.
struct TCachedComment {
  int64_t rowId = 0;
  int64_t timestamp = 0;  // seconds as stored
  uint64_t textOffset = 0;
  uint32_t postingId = 0;
  uint32_t answerId = 0;  // as the record holds it
  uint32_t commentId = 0;
  int32_t profileId = 0;
  uint32_t contentLength = 0;
  uint32_t writtenLength = 0;
  bool answerMatchable = false;  // "answer_id = n" can hold for a comment number n
};

// Comments of every posting, grouped by posting number; within a posting ordered by
// (timestamp, id) ascending, as SQLite orders the column values.
struct TCommentIndex {
  std::vector<TCachedComment> rows;
  std::unordered_map<uint32_t, std::pair<uint32_t, uint32_t>> rangeByPosting;  // [begin, end)
  std::string texts;

  std::string_view Content(const TCachedComment& row) const {
    return std::string_view(texts).substr(row.textOffset, row.contentLength);
  }
  std::string_view Written(const TCachedComment& row) const {
    return std::string_view(texts).substr(row.textOffset + row.contentLength, row.writtenLength);
  }
  // The comments of one posting, in the index's order.
  std::span<const TCachedComment> Of(uint32_t postingID) const;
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
  TSNReactionType type = TSNReactionType::SNRTLike;  // as the reads present it
  int16_t countedType = -1;  // 0..255 when "reaction_type = n" holds for that n, else -1
  uint8_t rootType = 0;
};

// Reactions grouped by posting or media number, in id order.
struct TReactionIndex {
  std::vector<TCachedReaction> rows;
  std::unordered_map<uint32_t, std::pair<uint32_t, uint32_t>> rangeByPosting;

  // The reactions on one posting or media number, of every root type.
  std::span<const TCachedReaction> Of(uint32_t itemID) const;
};

struct TCachedMediaKey {
  int64_t rowId = 0;
  int64_t timestamp = 0;
  bool timestampIsInteger = false;  // only then can "timestamp = s" hold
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
  const std::unordered_map<int64_t, std::vector<TCachedMediaKey>>& MediaByOwner();
  // RZ_Chatmessage row ids by sender_dbid, in id order.
  const std::unordered_map<int64_t, std::vector<int64_t>>& ChatBySender();
  // First (lowest) RZ_Chatmessage row id per chat_parent_id / chat_unique_network_id text,
  // keyed by the stored bytes.
  const std::unordered_map<std::string, int64_t>& ChatByParentID();
  const std::unordered_map<std::string, int64_t>& ChatByNetworkID();
  // First RZ_Chatmessage row id per chat_unique_id.
  const std::unordered_map<int64_t, int64_t>& ChatByUniqueID();
  // Last RZ_Postings row id per unique_postingid; first RZ_Fotos row id per unique_fotoid.
  const std::unordered_map<int64_t, int64_t>& PostingByNumber();
  const std::unordered_map<int64_t, int64_t>& FotoByNumber();

 private:
  sqlite3* FDb;
  std::optional<TCommentIndex> FComments;
  std::optional<TReactionIndex> FReactions;
  std::optional<std::unordered_map<int64_t, std::vector<TCachedMediaKey>>> FMediaByOwner;
  std::optional<std::unordered_map<int64_t, std::vector<int64_t>>> FChatBySender;
  std::optional<std::unordered_map<std::string, int64_t>> FChatByParentID;
  std::optional<std::unordered_map<std::string, int64_t>> FChatByNetworkID;
  std::optional<std::unordered_map<int64_t, int64_t>> FChatByUniqueID;
  std::optional<std::unordered_map<int64_t, int64_t>> FPostingByNumber;
  std::optional<std::unordered_map<int64_t, int64_t>> FFotoByNumber;
};

// The cache held in `slot`, created on first use.
inline TContentCache& ContentCacheIn(std::unique_ptr<TContentCache>& slot, sqlite3* db) {
  if (!slot) slot = std::make_unique<TContentCache>(db);
  return *slot;
}

}  // namespace kvr
