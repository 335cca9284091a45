/*
 * Builds in-memory lookups over the case database's comment, reaction, media and chat tables, each
 * loaded on its first request and then kept in an optional member of TContentCache. Integer-keyed
 * lookups read (key, row id) pairs through queries filtered by "x = CAST(x AS INTEGER)" and sort
 * them into TRowIdByKey or TGroups for binary search. Text-keyed lookups hold only a hash per row
 * and confirm a hit by reading that row's text again through a prepared statement. Comments and
 * reactions are read in table order and sorted in memory when the rows allow it; otherwise they
 * are read again with SQLite doing the ordering. CommentThread then turns one posting's comments
 * into a depth-first thread.
 */
#include "casedb/content_cache.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "casedb/datenbank_content.h"
#include "casedb/statement.h"
#include "common/unicode.h"

namespace kvr {

// Keys are the values for which "column = bound integer" holds: the filter
// "x = CAST(x AS INTEGER)" keeps exactly the rows that such a comparison can match, with the
// column's own affinity, and the key is then the value as read.

namespace {

// The bytes as stored, with no UTF-8 check; an SQL NULL gives an empty view. sqlite3_column_bytes
// is called after sqlite3_column_text, so the length is that of the text form. The view points
// into the statement's buffer and is valid only until it steps or resets.
std::string_view RawText(const TStatement& row, int col) {
  const auto* text = sqlite3_column_text(row.Handle(), col);
  if (!text) return {};
  return std::string_view(reinterpret_cast<const char*>(text),
                          static_cast<size_t>(sqlite3_column_bytes(row.Handle(), col)));
}

// The first column of the first result row, or 0 when the query yields no row.
int64_t TStatementValue(sqlite3* db, const std::string& sql) {
  TStatement stmt(db, sql);
  return stmt.Step() ? stmt.ColumnInt64(0) : 0;
}

// (key, row id) pairs of a query, in its order.
std::vector<std::pair<int64_t, int64_t>> KeyAndRowPairs(sqlite3* db, std::string_view sql) {
  std::vector<std::pair<int64_t, int64_t>> pairs;
  TStatement stmt(db, sql);
  while (stmt.Step()) pairs.emplace_back(stmt.ColumnInt64(0), stmt.ColumnInt64(1));
  return pairs;
}

// Equal byte strings always hash equal, but different texts can collide, so a hash match is only a
// candidate.
uint64_t TextHash(std::string_view text) { return std::hash<std::string_view>{}(text); }

// The rows whose posting number is `key`, from rows ordered by it.
template <typename Row>
std::span<const Row> RowsOf(const std::vector<Row>& rows, uint32_t key) {
  // equal_range calls the comparator both as (key, row) and as (row, key); the constexpr branch
  // picks the comparison by which argument is the bare key. `rows` must already be ordered by
  // postingId.
  const auto [first, last] =
      std::equal_range(rows.begin(), rows.end(), key, [](const auto& a, const auto& b) {
        if constexpr (std::is_same_v<std::decay_t<decltype(a)>, uint32_t>) {
          return a < b.postingId;
        } else {
          return a.postingId < b;
        }
      });
  return std::span(rows).subspan(static_cast<size_t>(first - rows.begin()),
                                 static_cast<size_t>(last - first));
}

}  // namespace

std::span<const TCachedComment> TCommentIndex::Of(uint32_t postingID) const {
  // Keeps the last key and its span, so repeated calls for the same posting skip the binary
  // search.
  if (!FLast || FLast->first != postingID) FLast.emplace(postingID, RowsOf(rows, postingID));
  return FLast->second;
}

std::span<const TCachedReaction> TReactionIndex::Of(uint32_t itemID) const {
  if (!FLast || FLast->first != itemID) FLast.emplace(itemID, RowsOf(rows, itemID));
  return FLast->second;
}

TRowIdByKey::TRowIdByKey(std::vector<std::pair<int64_t, int64_t>> rows, bool keepLast)
    : FEntries(std::move(rows)) {
  // The input is in id order, and a stable sort keeps that order within a key, so "first" and
  // "last" mean lowest and highest row id. Example: [(5,1),(3,2),(5,4)] sorts to
  // [(3,2),(5,1),(5,4)]; keepLast keeps (5,4), else (5,1).
  std::stable_sort(FEntries.begin(), FEntries.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // Compacts in place: `kept` counts the distinct keys written so far, and a repeat of the
  // previous key either overwrites it or is skipped.
  size_t kept = 0;
  for (size_t i = 0; i < FEntries.size(); ++i) {
    if (kept > 0 && FEntries[kept - 1].first == FEntries[i].first) {
      if (keepLast) FEntries[kept - 1] = FEntries[i];
      continue;
    }
    FEntries[kept++] = FEntries[i];
  }
  FEntries.resize(kept);
  FEntries.shrink_to_fit();
}

std::optional<int64_t> TRowIdByKey::Find(int64_t key) const {
  const auto found = std::lower_bound(
      FEntries.begin(), FEntries.end(), key,
      [](const std::pair<int64_t, int64_t>& entry, int64_t k) { return entry.first < k; });
  // lower_bound gives the first entry whose key is not below `key`; anything else there means the
  // key is absent.
  if (found == FEntries.end() || found->first != key) return std::nullopt;
  return found->second;
}

// The confirming query reads the column of one id only while it is stored as text, so an integer
// or blob with the same bytes never matches.
TRowIdByText::TRowIdByText(sqlite3* db, std::string_view table, std::string_view column)
    : FConfirm(db, "SELECT " + std::string(column) + " FROM " + std::string(table) +
                       " WHERE id = ? AND typeof(" + std::string(column) + ") = 'text'") {
  // ORDER BY id together with the stable sort keeps entries of one hash in ascending id order, so
  // Find returns the lowest matching id.
  TStatement stmt(db, "SELECT " + std::string(column) + ", id FROM " + std::string(table) +
                          " WHERE typeof(" + std::string(column) + ") = 'text' ORDER BY id");
  while (stmt.Step()) FEntries.emplace_back(TextHash(RawText(stmt, 0)), stmt.ColumnInt64(1));
  // Within one hash the rows stay in id order.
  std::stable_sort(FEntries.begin(), FEntries.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  FEntries.shrink_to_fit();
}

std::optional<int64_t> TRowIdByText::Find(std::string_view text) const {
  const uint64_t hash = TextHash(text);
  auto candidate = std::lower_bound(
      FEntries.begin(), FEntries.end(), hash,
      [](const std::pair<uint64_t, int64_t>& entry, uint64_t h) { return entry.first < h; });
  // Tries each row with this hash in id order and compares its stored text byte for byte. Example:
  // if texts of rows 3 and 9 collide and `text` is row 9's, row 3 fails the comparison and 9 is
  // returned.
  for (; candidate != FEntries.end() && candidate->first == hash; ++candidate) {
    FConfirm.Bind(1, candidate->second);
    bool same = false;
    while (!same && FConfirm.Step()) same = RawText(FConfirm, 0) == text;
    // Resets before the next Bind, so the statement can be rebound for the following candidate.
    FConfirm.Reset();
    if (same) return candidate->second;
  }
  return std::nullopt;
}

std::vector<TThreadEntry> CommentThread(const TCommentIndex& index, uint32_t postingID,
                                        bool newestFirst) {
  std::vector<const TCachedComment*> topLevel;
  std::unordered_map<uint32_t, std::vector<const TCachedComment*>> answersByParent;
  for (const TCachedComment& c : index.Of(postingID)) {
    // Such rows are left out entirely, neither top-level nor answer.
    if (!c.answerMatchable) continue;  // "answer_id = n" holds for no comment number n
    if (c.answerId == 0) {
      topLevel.push_back(&c);
    } else {
      answersByParent[c.answerId].push_back(&c);
    }
  }
  if (newestFirst) {
    // The index orders a posting's rows by (timestamp, id), so reversing gives newest first.
    // Answer lists keep index order, so each comment's answers come oldest first.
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
    // A repeated row id sends the rows through the general path below, whose `placed` set drops
    // the repeats.
    if (std::adjacent_find(ids.begin(), ids.end()) == ids.end()) {
      for (const TCachedComment* c : topLevel) thread.push_back({c, false});
      return thread;
    }
  }
  std::unordered_set<int64_t> placed;
  // Answer lists being walked, with the next place in each.
  std::vector<std::pair<const std::vector<const TCachedComment*>*, size_t>> pending;
  // Skips a row id already placed, appends the row, then pushes its answer list onto `pending`.
  // The loop below always works on the last pushed list, which makes the order depth first.
  // Example: A (comment 1) with answers B (comment 2) and C, and D answering 2, gives A, B, D, C.
  const auto place = [&](const TCachedComment* c, bool answer) {
    if (!placed.insert(c->rowId).second) return;
    thread.push_back({c, answer});
    // answer_id 0 marks a top-level comment, so a comment numbered 0 has no answer list of its
    // own.
    if (c->commentId == 0) return;
    if (const auto found = answersByParent.find(c->commentId); found != answersByParent.end())
      pending.emplace_back(&found->second, 0);
  };
  for (const TCachedComment* top : topLevel) {
    place(top, false);
    // An explicit stack instead of recursion, so a long answer chain grows a vector rather than
    // the call stack.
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

namespace {

// Appends the column's text (malformed UTF-8 as U+FFFD, as ColumnText reads it); returns its
// length.
uint32_t AppendColumnText(const TStatement& row, int col, std::string& out) {
  // Valid text is appended as is; only malformed text goes through SanitizeUtf8. The returned
  // length is the growth of `out`, which may differ from the stored byte count after sanitizing.
  const std::string_view raw = RawText(row, col);
  const size_t before = out.size();
  if (IsValidUtf8(raw)) {
    out += raw;
  } else {
    out += SanitizeUtf8(raw);
  }
  return static_cast<uint32_t>(out.size() - before);
}

// Rows are read in table order and sorted here rather than by SQLite, which would sort them
// with their texts. That gives SQLite's order only when the table order is ascending id and
// the sort columns hold integers; the `check` column of each row says whether its values are
// integers. Otherwise the rows are read again in SQLite's order.
struct TOrderCheck {
  bool ordered = true;
  bool first = true;
  int64_t lastId = 0;

  void See(int64_t id, bool integers) {
    // `ordered` stays true only while every row's sort values are integers and ids strictly
    // increase; ids 1, 2, 2 clear it at the third row.
    if (!integers || (!first && id <= lastId)) ordered = false;
    first = false;
    lastId = id;
  }
};

}  // namespace

const TCommentIndex& TContentCache::Comments() {
  if (FComments) return *FComments;
  // Sized first, so the arrays are never copied while they grow.
  const std::string heldRows =
      " FROM RZ_Comments WHERE posting_id = CAST(posting_id AS INTEGER) "
      "AND CAST(posting_id AS INTEGER) BETWEEN 0 AND 4294967295";
  // Row count and total stored bytes of both texts; total() returns a floating value, hence
  // ColumnDouble. The aggregate always yields one row, so Step needs no check.
  TStatement size(FDb,
                  "SELECT count(*), total(length(CAST(content AS BLOB))) + "
                  "total(length(CAST(written_datetime AS BLOB)))" +
                      heldRows);
  size.Step();
  const std::string select =
      "SELECT posting_id, answer_id, timestamp, profile_id, content, comment_id, "
      "written_datetime, id, answer_id = CAST(answer_id AS INTEGER), "
      "typeof(timestamp) = 'integer' AND typeof(id) = 'integer'" +
      heldRows;
  // The first pass reads in table order and checks it; only when that check fails does the second
  // pass let SQLite order the rows.
  for (const bool sortHere : {true, false}) {
    TCommentIndex index;
    index.rows.reserve(static_cast<size_t>(size.ColumnInt64(0)));
    index.texts.reserve(static_cast<size_t>(size.ColumnDouble(1)));
    TOrderCheck check;
    TStatement stmt(
        FDb, sortHere ? select : select + " ORDER BY CAST(posting_id AS INTEGER), timestamp, id");
    while (stmt.Step()) {
      TCachedComment& row = index.rows.emplace_back();
      row.postingId = static_cast<uint32_t>(stmt.ColumnInt64(0));
      const int64_t answer = stmt.ColumnInt64(1);
      row.answerId = static_cast<uint32_t>(answer);
      // Matchable only when answer_id compares equal to an integer and that integer fits in
      // uint32_t.
      row.answerMatchable = stmt.ColumnInt64(8) != 0 && answer >= 0 && answer <= UINT32_MAX ? 1 : 0;
      row.timestamp = stmt.ColumnInt64(2);
      row.profileId = stmt.ColumnInt(3);
      row.commentId = static_cast<uint32_t>(stmt.ColumnInt64(5));
      row.rowId = stmt.ColumnInt64(7);
      // The content and written texts are appended back to back from this offset, which Content
      // and Written rely on.
      row.textOffset = index.texts.size();
      row.contentLength = AppendColumnText(stmt, 4, index.texts);
      row.writtenLength = AppendColumnText(stmt, 6, index.texts);
      if (sortHere) check.See(row.rowId, stmt.ColumnInt64(9) != 0);
    }
    // Drops this pass's rows and reads them again in SQLite's order.
    if (sortHere && !check.ordered) continue;
    // Rows read in ascending id order: the id decides between equal keys as a stable sort
    // would, so the sort needs no buffer of half the rows' size. Rows in order stay as they are.
    const auto before = [](const TCachedComment& a, const TCachedComment& b) {
      return a.postingId != b.postingId ? a.postingId < b.postingId : a.timestamp < b.timestamp;
    };
    // On this path ids ascend, so breaking ties by rowId matches the id step of the ORDER BY.
    // Example: (posting 1, time 5, id 2) comes before (posting 1, time 5, id 7). Integer
    // timestamps compare in C++ as SQLite compares them.
    if (sortHere && !std::is_sorted(index.rows.begin(), index.rows.end(), before)) {
      std::sort(index.rows.begin(), index.rows.end(),
                [&](const TCachedComment& a, const TCachedComment& b) {
                  return before(a, b) || (!before(b, a) && a.rowId < b.rowId);
                });
    }
    FComments = std::move(index);
    break;
  }
  return *FComments;
}

const TReactionIndex& TContentCache::Reactions() {
  if (FReactions) return *FReactions;
  const std::string heldRows =
      " FROM RZ_Reactions WHERE posting_id = CAST(posting_id AS INTEGER) "
      "AND CAST(posting_id AS INTEGER) BETWEEN 0 AND 4294967295 AND rootType IN (0, 1)";
  // Row count with the same filter as the reads, used to reserve the array.
  const auto count = static_cast<size_t>(TStatementValue(FDb, "SELECT count(*)" + heldRows));
  const std::string select =
      "SELECT posting_id, reaction_type, profile_id, rootType, "
      "reaction_type = CAST(reaction_type AS INTEGER), id, typeof(id) = 'integer'" +
      heldRows;
  for (const bool sortHere : {true, false}) {
    TReactionIndex index;
    index.rows.reserve(count);
    TOrderCheck check;
    // Ordering by posting, then id, which the first pass reproduces only when ids ascend in table
    // order.
    TStatement stmt(FDb, sortHere ? select : select + " ORDER BY CAST(posting_id AS INTEGER), id");
    while (stmt.Step()) {
      TCachedReaction& row = index.rows.emplace_back();
      // Read position, used as the sort's tie-break.
      row.sequence = static_cast<uint32_t>(index.rows.size() - 1);
      row.postingId = static_cast<uint32_t>(stmt.ColumnInt64(0));
      const int64_t type = stmt.ColumnInt64(1);
      row.type = ReactionTypeFromStored(type);
      // countedType stays at its default of -1 unless reaction_type compares equal to an integer
      // in 0..255.
      if (stmt.ColumnInt64(4) != 0 && type >= 0 && type <= 255)
        row.countedType = static_cast<int16_t>(type);
      row.profileId = stmt.ColumnInt(2);
      row.rootType = static_cast<uint8_t>(stmt.ColumnInt64(3));
      if (sortHere) check.See(stmt.ColumnInt64(5), stmt.ColumnInt64(6) != 0);
    }
    if (sortHere && !check.ordered) continue;
    // By posting, then in table order: the sequence decides between equal numbers as a
    // stable sort would, without its buffer of half the rows' size. Rows in order stay.
    const auto before = [](const TCachedReaction& a, const TCachedReaction& b) {
      return a.postingId < b.postingId;
    };
    if (sortHere && !std::is_sorted(index.rows.begin(), index.rows.end(), before)) {
      // `sequence` is 32 bits, so beyond UINT32_MAX rows it would wrap and stop ordering ties;
      // stable_sort takes over there.
      if (index.rows.size() <= UINT32_MAX) {
        std::sort(index.rows.begin(), index.rows.end(),
                  [&](const TCachedReaction& a, const TCachedReaction& b) {
                    return before(a, b) || (!before(b, a) && a.sequence < b.sequence);
                  });
      } else {
        std::stable_sort(index.rows.begin(), index.rows.end(), before);
      }
    }
    FReactions = std::move(index);
    break;
  }
  return *FReactions;
}

const TGroups<TCachedMediaKey>& TContentCache::MediaByOwner() {
  if (FMediaByOwner) return *FMediaByOwner;
  std::vector<std::pair<int64_t, TCachedMediaKey>> pairs;
  // SQLite orders the rows here; FromPairs sorts stably by owner, so each owner's media keep
  // (timestamp, id) order.
  TStatement stmt(FDb,
                  "SELECT RZ_Profiles_ID, id, timestamp, timestamp = CAST(timestamp AS INTEGER) "
                  "FROM RZ_Fotos WHERE RZ_Profiles_ID = CAST(RZ_Profiles_ID AS INTEGER) "
                  "ORDER BY CAST(RZ_Profiles_ID AS INTEGER), timestamp, id");
  while (stmt.Step()) {
    pairs.emplace_back(
        stmt.ColumnInt64(0),
        TCachedMediaKey{stmt.ColumnInt64(1), stmt.ColumnInt64(2), stmt.ColumnInt64(3) != 0});
  }
  FMediaByOwner = TGroups<TCachedMediaKey>::FromPairs(std::move(pairs));
  return *FMediaByOwner;
}

const TGroups<int64_t>& TContentCache::ChatBySender() {
  if (!FChatBySender) {
    // One group per sender_dbid, each in ascending row id order.
    FChatBySender = TGroups<int64_t>::FromPairs(
        KeyAndRowPairs(FDb,
                       "SELECT sender_dbid, id FROM RZ_Chatmessage "
                       "WHERE sender_dbid = CAST(sender_dbid AS INTEGER) ORDER BY id"));
  }
  return *FChatBySender;
}

const TRowIdByText& TContentCache::ChatByParentID() {
  // The constructor scans the whole column on the first call.
  if (!FChatByParentID) FChatByParentID.emplace(FDb, "RZ_Chatmessage", "chat_parent_id");
  return *FChatByParentID;
}

const TRowIdByText& TContentCache::ChatByNetworkID() {
  if (!FChatByNetworkID) FChatByNetworkID.emplace(FDb, "RZ_Chatmessage", "chat_unique_network_id");
  return *FChatByNetworkID;
}

const TRowIdByKey& TContentCache::ChatByUniqueID() {
  if (!FChatByUniqueID) {
    // Lowest row id per chat_unique_id.
    FChatByUniqueID.emplace(KeyAndRowPairs(FDb,
                                           "SELECT chat_unique_id, id FROM RZ_Chatmessage "
                                           "WHERE chat_unique_id = CAST(chat_unique_id AS INTEGER) "
                                           "ORDER BY id"),
                            false);
  }
  return *FChatByUniqueID;
}

const TRowIdByKey& TContentCache::PostingByNumber() {
  if (!FPostingByNumber) {
    // Highest row id per unique_postingid.
    FPostingByNumber.emplace(
        KeyAndRowPairs(FDb,
                       "SELECT unique_postingid, id FROM RZ_Postings "
                       "WHERE unique_postingid = CAST(unique_postingid AS INTEGER) "
                       "ORDER BY id"),
        true);
  }
  return *FPostingByNumber;
}

const TRowIdByKey& TContentCache::FotoByNumber() {
  if (!FFotoByNumber) {
    // Lowest row id per unique_fotoid.
    FFotoByNumber.emplace(KeyAndRowPairs(FDb,
                                         "SELECT unique_fotoid, id FROM RZ_Fotos "
                                         "WHERE unique_fotoid = CAST(unique_fotoid AS INTEGER) "
                                         "ORDER BY id"),
                          false);
  }
  return *FFotoByNumber;
}

}  // namespace kvr
