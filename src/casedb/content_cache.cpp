#include "casedb/content_cache.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "casedb/datenbank_content.h"
#include "casedb/statement.h"

namespace kvr {

// Keys are the values for which "column = bound integer" holds: the filter
// "x = CAST(x AS INTEGER)" keeps exactly the rows that such a comparison can match, with the
// column's own affinity, and the key is then the value as read.

namespace {

std::string_view RawText(const TStatement& row, int col) {
  const auto* text = sqlite3_column_text(row.Handle(), col);
  if (!text) return {};
  return std::string_view(reinterpret_cast<const char*>(text),
                          static_cast<size_t>(sqlite3_column_bytes(row.Handle(), col)));
}

template <typename Row, typename KeyOf>
std::unordered_map<uint32_t, std::pair<uint32_t, uint32_t>> RangesOf(const std::vector<Row>& rows,
                                                                     KeyOf keyOf) {
  std::unordered_map<uint32_t, std::pair<uint32_t, uint32_t>> ranges;
  uint32_t begin = 0;
  for (uint32_t i = 1; i <= rows.size(); ++i) {
    if (i == rows.size() || keyOf(rows[i]) != keyOf(rows[begin])) {
      ranges.emplace(keyOf(rows[begin]), std::make_pair(begin, i));
      begin = i;
    }
  }
  return ranges;
}

int64_t TStatementValue(sqlite3* db, const std::string& sql) {
  TStatement stmt(db, sql);
  return stmt.Step() ? stmt.ColumnInt64(0) : 0;
}

// First (or, with keepLast, last) row id per integer key, in id order.
std::unordered_map<int64_t, int64_t> RowIdByInteger(sqlite3* db, std::string_view sql,
                                                    bool keepLast) {
  std::unordered_map<int64_t, int64_t> result;
  TStatement stmt(db, sql);
  while (stmt.Step()) {
    if (keepLast) {
      result[stmt.ColumnInt64(0)] = stmt.ColumnInt64(1);
    } else {
      result.try_emplace(stmt.ColumnInt64(0), stmt.ColumnInt64(1));
    }
  }
  return result;
}

// First row id per stored text, keyed by the bytes as stored (the reads compare them so).
std::unordered_map<std::string, int64_t> RowIdByText(sqlite3* db, std::string_view sql) {
  std::unordered_map<std::string, int64_t> result;
  TStatement stmt(db, sql);
  while (stmt.Step()) result.try_emplace(std::string(RawText(stmt, 0)), stmt.ColumnInt64(1));
  return result;
}

template <typename Row>
std::span<const Row> RangeOf(
    const std::vector<Row>& rows,
    const std::unordered_map<uint32_t, std::pair<uint32_t, uint32_t>>& ranges, uint32_t key) {
  const auto found = ranges.find(key);
  if (found == ranges.end()) return {};
  return std::span(rows).subspan(found->second.first, found->second.second - found->second.first);
}

}  // namespace

std::span<const TCachedComment> TCommentIndex::Of(uint32_t postingID) const {
  return RangeOf(rows, rangeByPosting, postingID);
}

std::span<const TCachedReaction> TReactionIndex::Of(uint32_t itemID) const {
  return RangeOf(rows, rangeByPosting, itemID);
}

std::vector<TThreadEntry> CommentThread(const TCommentIndex& index, uint32_t postingID,
                                        bool newestFirst) {
  std::vector<const TCachedComment*> topLevel;
  std::unordered_map<uint32_t, std::vector<const TCachedComment*>> answersByParent;
  for (const TCachedComment& c : index.Of(postingID)) {
    if (!c.answerMatchable) continue;  // "answer_id = n" holds for no comment number n
    if (c.answerId == 0) {
      topLevel.push_back(&c);
    } else {
      answersByParent[c.answerId].push_back(&c);
    }
  }
  if (newestFirst) {
    std::reverse(topLevel.begin(), topLevel.end());
  } else {
    std::sort(topLevel.begin(), topLevel.end(),
              [](const TCachedComment* a, const TCachedComment* b) { return a->rowId < b->rowId; });
  }
  std::vector<TThreadEntry> thread;
  thread.reserve(topLevel.size());
  if (answersByParent.empty()) {
    // No answers: every top-level row in order, unless a row id repeats.
    std::vector<int64_t> ids;
    ids.reserve(topLevel.size());
    for (const TCachedComment* c : topLevel) ids.push_back(c->rowId);
    std::sort(ids.begin(), ids.end());
    if (std::adjacent_find(ids.begin(), ids.end()) == ids.end()) {
      for (const TCachedComment* c : topLevel) thread.push_back({c, false});
      return thread;
    }
  }
  std::unordered_set<int64_t> placed;
  // Answer lists being walked, with the next place in each.
  std::vector<std::pair<const std::vector<const TCachedComment*>*, size_t>> pending;
  const auto place = [&](const TCachedComment* c, bool answer) {
    if (!placed.insert(c->rowId).second) return;
    thread.push_back({c, answer});
    if (c->commentId == 0) return;
    if (const auto found = answersByParent.find(c->commentId); found != answersByParent.end())
      pending.emplace_back(&found->second, 0);
  };
  for (const TCachedComment* top : topLevel) {
    place(top, false);
    while (!pending.empty()) {
      auto& [answers, next] = pending.back();
      if (next == answers->size()) {
        pending.pop_back();
        continue;
      }
      place((*answers)[next++], true);
    }
  }
  return thread;
}

const TCommentIndex& TContentCache::Comments() {
  if (FComments) return *FComments;
  TCommentIndex index;
  // Sized first, so the arrays are never copied while they grow.
  const std::string_view heldRows =
      " FROM RZ_Comments WHERE posting_id = CAST(posting_id AS INTEGER) "
      "AND CAST(posting_id AS INTEGER) BETWEEN 0 AND 4294967295";
  {
    TStatement size(FDb,
                    "SELECT count(*), total(length(CAST(content AS BLOB))) + "
                    "total(length(CAST(written_datetime AS BLOB)))" +
                        std::string(heldRows));
    size.Step();
    index.rows.reserve(static_cast<size_t>(size.ColumnInt64(0)));
    index.texts.reserve(static_cast<size_t>(size.ColumnDouble(1)));
  }
  TStatement stmt(FDb,
                  "SELECT posting_id, answer_id, timestamp, profile_id, content, comment_id, "
                  "written_datetime, id, answer_id = CAST(answer_id AS INTEGER)" +
                      std::string(heldRows) +
                      " ORDER BY CAST(posting_id AS INTEGER), timestamp, id");
  while (stmt.Step()) {
    TCachedComment& row = index.rows.emplace_back();
    row.postingId = static_cast<uint32_t>(stmt.ColumnInt64(0));
    const int64_t answer = stmt.ColumnInt64(1);
    row.answerId = static_cast<uint32_t>(answer);
    row.answerMatchable = stmt.ColumnInt64(8) != 0 && answer >= 0 && answer <= UINT32_MAX;
    row.timestamp = stmt.ColumnInt64(2);
    row.profileId = stmt.ColumnInt(3);
    row.commentId = static_cast<uint32_t>(stmt.ColumnInt64(5));
    row.rowId = stmt.ColumnInt64(7);
    row.textOffset = index.texts.size();
    const std::string content = stmt.ColumnText(4);
    const std::string written = stmt.ColumnText(6);
    row.contentLength = static_cast<uint32_t>(content.size());
    row.writtenLength = static_cast<uint32_t>(written.size());
    index.texts += content;
    index.texts += written;
  }
  index.rangeByPosting = RangesOf(index.rows, [](const TCachedComment& c) { return c.postingId; });
  FComments = std::move(index);
  return *FComments;
}

const TReactionIndex& TContentCache::Reactions() {
  if (FReactions) return *FReactions;
  TReactionIndex index;
  const std::string_view heldRows =
      " FROM RZ_Reactions WHERE posting_id = CAST(posting_id AS INTEGER) "
      "AND CAST(posting_id AS INTEGER) BETWEEN 0 AND 4294967295 AND rootType IN (0, 1)";
  index.rows.reserve(
      static_cast<size_t>(TStatementValue(FDb, "SELECT count(*)" + std::string(heldRows))));
  TStatement stmt(FDb,
                  "SELECT posting_id, reaction_type, profile_id, rootType, "
                  "reaction_type = CAST(reaction_type AS INTEGER)" +
                      std::string(heldRows) + " ORDER BY CAST(posting_id AS INTEGER), id");
  while (stmt.Step()) {
    TCachedReaction& row = index.rows.emplace_back();
    row.postingId = static_cast<uint32_t>(stmt.ColumnInt64(0));
    const int64_t type = stmt.ColumnInt64(1);
    row.type = ReactionTypeFromStored(type);
    if (stmt.ColumnInt64(4) != 0 && type >= 0 && type <= 255)
      row.countedType = static_cast<int16_t>(type);
    row.profileId = stmt.ColumnInt(2);
    row.rootType = static_cast<uint8_t>(stmt.ColumnInt64(3));
  }
  index.rangeByPosting = RangesOf(index.rows, [](const TCachedReaction& r) { return r.postingId; });
  FReactions = std::move(index);
  return *FReactions;
}

const std::unordered_map<int64_t, std::vector<TCachedMediaKey>>& TContentCache::MediaByOwner() {
  if (FMediaByOwner) return *FMediaByOwner;
  std::unordered_map<int64_t, std::vector<TCachedMediaKey>> byOwner;
  TStatement stmt(FDb,
                  "SELECT RZ_Profiles_ID, id, timestamp, timestamp = CAST(timestamp AS INTEGER) "
                  "FROM RZ_Fotos WHERE RZ_Profiles_ID = CAST(RZ_Profiles_ID AS INTEGER) "
                  "ORDER BY CAST(RZ_Profiles_ID AS INTEGER), timestamp, id");
  while (stmt.Step()) {
    byOwner[stmt.ColumnInt64(0)].push_back(
        {stmt.ColumnInt64(1), stmt.ColumnInt64(2), stmt.ColumnInt64(3) != 0});
  }
  FMediaByOwner = std::move(byOwner);
  return *FMediaByOwner;
}

const std::unordered_map<int64_t, std::vector<int64_t>>& TContentCache::ChatBySender() {
  if (FChatBySender) return *FChatBySender;
  std::unordered_map<int64_t, std::vector<int64_t>> bySender;
  TStatement stmt(FDb,
                  "SELECT sender_dbid, id FROM RZ_Chatmessage "
                  "WHERE sender_dbid = CAST(sender_dbid AS INTEGER) ORDER BY id");
  while (stmt.Step()) bySender[stmt.ColumnInt64(0)].push_back(stmt.ColumnInt64(1));
  FChatBySender = std::move(bySender);
  return *FChatBySender;
}

const std::unordered_map<std::string, int64_t>& TContentCache::ChatByParentID() {
  if (!FChatByParentID) {
    FChatByParentID = RowIdByText(FDb,
                                  "SELECT chat_parent_id, id FROM RZ_Chatmessage "
                                  "WHERE typeof(chat_parent_id) = 'text' ORDER BY id");
  }
  return *FChatByParentID;
}

const std::unordered_map<std::string, int64_t>& TContentCache::ChatByNetworkID() {
  if (!FChatByNetworkID) {
    FChatByNetworkID = RowIdByText(FDb,
                                   "SELECT chat_unique_network_id, id FROM RZ_Chatmessage "
                                   "WHERE typeof(chat_unique_network_id) = 'text' ORDER BY id");
  }
  return *FChatByNetworkID;
}

const std::unordered_map<int64_t, int64_t>& TContentCache::ChatByUniqueID() {
  if (!FChatByUniqueID) {
    FChatByUniqueID = RowIdByInteger(FDb,
                                     "SELECT chat_unique_id, id FROM RZ_Chatmessage "
                                     "WHERE chat_unique_id = CAST(chat_unique_id AS INTEGER) "
                                     "ORDER BY id",
                                     false);
  }
  return *FChatByUniqueID;
}

const std::unordered_map<int64_t, int64_t>& TContentCache::PostingByNumber() {
  if (!FPostingByNumber) {
    FPostingByNumber = RowIdByInteger(FDb,
                                      "SELECT unique_postingid, id FROM RZ_Postings "
                                      "WHERE unique_postingid = CAST(unique_postingid AS INTEGER) "
                                      "ORDER BY id",
                                      true);
  }
  return *FPostingByNumber;
}

const std::unordered_map<int64_t, int64_t>& TContentCache::FotoByNumber() {
  if (!FFotoByNumber) {
    FFotoByNumber = RowIdByInteger(FDb,
                                   "SELECT unique_fotoid, id FROM RZ_Fotos "
                                   "WHERE unique_fotoid = CAST(unique_fotoid AS INTEGER) "
                                   "ORDER BY id",
                                   false);
  }
  return *FFotoByNumber;
}

}  // namespace kvr
