/*
 * Reads comments, reactions and per-user activity statistics for postings and media items.
 * Comments on a posting are put into thread order: each top-level comment (answer_id 0) comes
 * first, then its answers depth first, and answers that loop or repeat are cut off by row id. When
 * InBulkRead() holds, the content cache answers the thread, answer, reaction and count lookups.
 * Otherwise SQL queries built from CommentSelect and ReactionSelect do the work, and FillComment
 * and ReadReactionList rely on the column order those strings fix. Reactions carry a root type, 0
 * for postings and 1 for media, and every query and cache filter keeps the two apart. Most readers
 * run under Guarded, so a database error gives back the list gathered up to that point.
 */
#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "casedb/content_cache.h"
#include "casedb/datenbank.h"
#include "casedb/datenbank_content.h"
#include "casedb/datenbank_internal.h"
#include "casedb/write_guard.h"

namespace kvr {

namespace {

// The column order here is the one FillComment reads by index, from 0 posting_id to 7 id. The
// caller appends the WHERE condition.
constexpr std::string_view CommentSelect =
    "SELECT posting_id, answer_id, timestamp, profile_id, content, comment_id, written_datetime, "
    "id FROM RZ_Comments WHERE ";
// Columns 0 to 2 are read in this order by ReadReactionList.
constexpr std::string_view ReactionSelect =
    "SELECT posting_id, profile_id, reaction_type FROM RZ_Reactions WHERE ";
// Newest first; ties newest stored first, so the order is the exact reverse of the answers'.
constexpr std::string_view NewestFirst = " ORDER BY timestamp DESC, id DESC";
// Answers are listed oldest first, with ties going to the lower id, so a conversation reads in the
// order it was written.
constexpr std::string_view OldestFirst = " ORDER BY timestamp ASC, id ASC";

// A comment with the row it came from, so a thread can place every row once.
struct TCommentRow {
  // The RZ_Comments id, or the cached rowId. AppendThread uses it to refuse placing a row twice.
  int64_t rowId = 0;
  TSNCommentData comment;
};
using TCommentRows = std::vector<TCommentRow>;

// The caller decides the Answer flag, not the row. CommentSelect rows that are answers read
// through ReadCommentList still come out marked false.
void FillComment(TDatenbank& db, const TStatement& row, bool answer, TSNCommentData& c) {
  c.PostingID = static_cast<uint32_t>(row.ColumnInt64(0));
  c.AnswerID = static_cast<uint32_t>(row.ColumnInt64(1));
  c.Answer = answer;
  // Timestamp goes through ContentTimestamp, while writtenTimestamp keeps the stored text as it
  // is.
  c.Timestamp = ContentTimestamp(row.ColumnInt64(2));
  c.Content = row.ColumnText(4);
  c.user = db.GetUser(row.ColumnInt(3));
  c.CommentID = static_cast<uint32_t>(row.ColumnInt64(5));
  c.writtenTimestamp = row.ColumnText(6);
}

TCommentRows ReadCommentRows(TDatenbank& db, TStatement& stmt, bool answer) {
  TCommentRows rows;
  while (stmt.Step()) {
    TCommentRow& row = rows.emplace_back();
    row.rowId = stmt.ColumnInt64(7);
    FillComment(db, stmt, answer, row.comment);
  }
  return rows;
}

// Fills the same fields as FillComment, but from a cached entry. Content and written time are
// looked up through the index, not held in the entry.
TCommentRow CachedCommentRow(TDatenbank& db, const TCommentIndex& index, const TCachedComment& c,
                             bool answer) {
  TCommentRow row;
  row.rowId = c.rowId;
  row.comment.PostingID = c.postingId;
  row.comment.AnswerID = c.answerId;
  row.comment.Answer = answer;
  row.comment.Timestamp = ContentTimestamp(c.timestamp);
  row.comment.Content = index.Content(c);
  row.comment.user = db.GetUser(c.profileId);
  row.comment.CommentID = c.commentId;
  row.comment.writtenTimestamp = index.Written(c);
  return row;
}

// An entry that is not answerMatchable never counts as an answer, whatever its answerId holds.
bool IsAnswerTo(const TCachedComment& c, uint32_t commentID) {
  return c.answerMatchable && c.answerId == commentID;
}

// Appends each top-level comment followed at once by its answers, each answer by its own,
// depth first. A stored row joins the thread once and a comment numbered 0 has no answers
// (answer_id 0 marks a top-level comment), so answer links that loop or repeat end.
void AppendThread(TSNCommentList& out, TCommentRows topLevel,
                  const std::function<TCommentRows(uint32_t commentID)>& answersOf) {
  // Row ids already written to out.
  std::unordered_set<int64_t> placed;
  // An explicit stack replaces recursion, so deep answer chains cannot overflow the call stack.
  // Each entry holds an answer list and the index of the next row to place.
  std::vector<std::pair<TCommentRows, size_t>> pending;  // answer lists being walked
  const auto place = [&](TCommentRow& row) {
    if (!placed.insert(row.rowId).second) return;
    const uint32_t commentID = row.comment.CommentID;
    out.push_back(std::move(row.comment));
    // The answers are fetched at once and pushed on top, so they are placed before the next
    // sibling of this comment.
    if (commentID != 0) pending.emplace_back(answersOf(commentID), 0);
  };
  // Trace: top comment T (id 5) has answers A (id 7) and B (id 0), and A has answer C. The output
  // is T, A, C, B. B is never expanded because it is numbered 0.
  for (TCommentRow& top : topLevel) {
    place(top);
    while (!pending.empty()) {
      auto& [rows, next] = pending.back();
      // A finished list is dropped, and the walk goes on in its parent's list.
      if (next == rows.size()) {
        pending.pop_back();
        continue;
      }
      // The row is moved into a local before place runs. place may push onto pending and
      // reallocate it, which would leave the rows and next references dangling.
      TCommentRow row = std::move(rows[next++]);
      place(row);
    }
  }
}

}  // namespace

// With sortByDate, the top-level comments come newest first, otherwise in id order. Answers always
// come oldest first.
TSNCommentList TDatenbank::GetComments(const TSNPostingData& aPost, bool sortByDate) {
  TSNCommentList result;
  Guarded([&] {
    if (InBulkRead()) {
      const TCommentIndex& index = ContentCacheIn(FContentCache, FSQLiteDB).Comments();
      // CommentThread gives entries already in thread order, each with its answer flag.
      for (const TThreadEntry& entry : CommentThread(index, aPost.PostingID, sortByDate))
        result.push_back(CachedCommentRow(*this, index, *entry.comment, entry.answer).comment);
      return;
    }
    // answer_id 0 selects the top-level comments only. Their answers come in through the callback
    // below.
    auto stmt = Prepare(std::string(CommentSelect) + "(posting_id = ?) AND (answer_id = 0)" +
                        std::string(sortByDate ? NewestFirst : " ORDER BY id"));
    stmt->Bind(1, aPost.PostingID);
    TCommentRows topLevel = ReadCommentRows(*this, *stmt, false);
    // One answers query is prepared for each placed comment with a nonzero id.
    AppendThread(result, std::move(topLevel), [&](uint32_t commentID) {
      auto answers = Prepare(std::string(CommentSelect) + "(posting_id = ?) AND (answer_id = ?)" +
                             std::string(OldestFirst));
      answers->Bind(1, aPost.PostingID).Bind(2, commentID);
      return ReadCommentRows(*this, *answers, true);
    });
  });
  return result;
}

// Only direct answers to aComment come back, not answers to those answers. All of them are marked
// as answers.
TSNCommentList TDatenbank::GetCommentAnswers(const TSNPostingData& aPost,
                                             const TSNCommentData& aComment) {
  TSNCommentList result;
  Guarded([&] {
    if (InBulkRead()) {
      const TCommentIndex& index = ContentCacheIn(FContentCache, FSQLiteDB).Comments();
      // The cache gives every comment of the posting, and the loop keeps the ones that answer
      // aComment in the order the cache holds them.
      for (const TCachedComment& c : index.Of(aPost.PostingID)) {
        if (IsAnswerTo(c, aComment.CommentID))
          result.push_back(CachedCommentRow(*this, index, c, true).comment);
      }
      return;
    }
    auto stmt = Prepare(std::string(CommentSelect) + "(posting_id = ?) AND (answer_id = ?)" +
                        std::string(OldestFirst));
    stmt->Bind(1, aPost.PostingID).Bind(2, aComment.CommentID);
    while (stmt->Step()) FillComment(*this, *stmt, true, result.emplace_back());
  });
  return result;
}

namespace {

// Every comment read this way is marked as top-level. After an error, the comments read so far are
// kept.
TSNCommentList ReadCommentList(TDatenbank& db, TStatement& stmt) {
  TSNCommentList result;
  Guarded([&] {
    while (stmt.Step()) FillComment(db, stmt, false, result.emplace_back());
  });
  return result;
}

}  // namespace

// All comments the profile wrote, on any posting, newest first.
TSNCommentList TDatenbank::GetComments(const TSNUserData& aUser) {
  auto stmt = Prepare(std::string(CommentSelect) + "(profile_id = ?)" + std::string(NewestFirst));
  stmt->Bind(1, aUser.DBID);
  return ReadCommentList(*this, *stmt);
}

TSNCommentList TDatenbank::SearchComments(const std::string& SearchItem, bool sortByDate) {
  auto stmt = Prepare(std::string(CommentSelect) + "(content LIKE ?)" +
                      std::string(sortByDate ? NewestFirst : " ORDER BY id"));
  // As in chat search, "%" and "_" in SearchItem act as wildcards.
  stmt->Bind(1, "%" + SearchItem + "%");
  return ReadCommentList(*this, *stmt);
}

// The comment with the lowest row id wins. If nothing matches, Result is left as it was. A found
// comment is always marked as an answer.
void TDatenbank::GetComment(uint32_t commentID, TSNCommentData& Result) {
  Guarded([&] {
    auto stmt = Prepare(std::string(CommentSelect) + "(comment_id = ?) ORDER BY id LIMIT 1");
    stmt->Bind(1, commentID);
    if (!stmt->Step()) return;
    FillComment(*this, *stmt, true, Result);
    Result.CommentID = commentID;
  });
}

std::vector<std::string> TDatenbank::GetCommentsStrings(const TSNPostingData& aPost) {
  std::vector<std::string> result;
  Guarded([&] {
    // Covers top-level comments and answers alike, newest first, without any thread order.
    auto stmt = Prepare("SELECT content FROM RZ_Comments WHERE (posting_id = ?)" +
                        std::string(NewestFirst));
    stmt->Bind(1, aPost.PostingID);
    while (stmt->Step()) result.push_back(stmt->ColumnText(0));
  });
  return result;
}

// Counts answers as well as top-level comments. The cache count is the number of entries it holds
// for the posting.
int32_t TDatenbank::GetCommentCount(const TSNPostingData& aPost) {
  if (InBulkRead()) {
    const TCommentIndex& index = ContentCacheIn(FContentCache, FSQLiteDB).Comments();
    return static_cast<int32_t>(index.Of(aPost.PostingID).size());
  }
  return static_cast<int32_t>(GetTableValue(
      "SELECT count(id) FROM RZ_Comments WHERE (posting_id = ?)", {int64_t{aPost.PostingID}}));
}

// ---- Reactions -------------------------------------------------------------------------------

TSNReactionType ReactionTypeFromStored(int64_t value) {
  // Stored values outside 0 to 255 become 255. For example, 300 and -1 both map to 255, while 3
  // stays 3.
  return static_cast<TSNReactionType>(value >= 0 && value <= 255 ? value : 255);
}

// For example, {4, 9} gives "[4,9]" and an empty span gives "[]". The chat reader binds this to
// json_each.
std::string RowIDsJson(std::span<const int64_t> ids) {
  std::string json = "[";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) json += ',';
    json += std::to_string(ids[i]);
  }
  return json + "]";
}

namespace {

// The stored reaction type goes through ReactionTypeFromStored, so a type out of range reads as
// 255.
TSNReactionData MakeReaction(TDatenbank& db, int64_t postingID, int32_t profileID,
                             int64_t reactionType) {
  TSNReactionData reaction;
  reaction.PostingID = static_cast<uint32_t>(postingID);
  reaction.user = db.GetUser(profileID);
  reaction.ReactionType = ReactionTypeFromStored(reactionType);
  return reaction;
}

// After an error, the reactions read so far are returned.
TSNReactionList ReadReactionList(TDatenbank& db, TStatement& stmt) {
  TSNReactionList result;
  Guarded([&] {
    while (stmt.Step()) {
      result.push_back(
          MakeReaction(db, stmt.ColumnInt64(0), stmt.ColumnInt(1), stmt.ColumnInt64(2)));
    }
  });
  return result;
}

// Reactions of a posting (root 0) or media item (root 1) from the bulk cache.
TSNReactionList CachedItemReactions(TDatenbank& db, const TReactionIndex& index, uint32_t itemID,
                                    uint8_t rootType) {
  TSNReactionList result;
  for (const TCachedReaction& r : index.Of(itemID)) {
    // Postings and media items can share a numeric id, so the root type has to be checked as well.
    if (r.rootType != rootType) continue;
    TSNReactionData& reaction = result.emplace_back();
    reaction.PostingID = r.postingId;
    reaction.user = db.GetUser(r.profileId);
    reaction.ReactionType = r.type;
  }
  return result;
}

}  // namespace

// A database error gives an empty list.
TSNReactionList TDatenbank::GetReactions(const TSNPostingData& aPost) {
  return Guarded(TSNReactionList{}, [&] {
    if (InBulkRead()) {
      return CachedItemReactions(*this, ContentCacheIn(FContentCache, FSQLiteDB).Reactions(),
                                 aPost.PostingID, 0);
    }
    auto stmt =
        Prepare(std::string(ReactionSelect) + "(posting_id = ?) AND (rootType = 0) ORDER BY id");
    stmt->Bind(1, aPost.PostingID);
    return ReadReactionList(*this, *stmt);
  });
}

TSNReactionList TDatenbank::GetReactions(const TSNFotoData& aImage) {
  return Guarded(TSNReactionList{}, [&] {
    if (InBulkRead()) {
      return CachedItemReactions(*this, ContentCacheIn(FContentCache, FSQLiteDB).Reactions(),
                                 aImage.PhotoID, 1);
    }
    auto stmt =
        Prepare(std::string(ReactionSelect) + "(posting_id = ?) AND (rootType = 1) ORDER BY id");
    stmt->Bind(1, aImage.PhotoID);
    return ReadReactionList(*this, *stmt);
  });
}

// The reactions this profile gave on postings, as opposed to the reactions it received.
TSNReactionList TDatenbank::GetReactionsPostings(const TSNUserData& aUser) {
  return Guarded(TSNReactionList{}, [&] {
    auto stmt =
        Prepare(std::string(ReactionSelect) + "(profile_id = ?) AND (rootType = 0) ORDER BY id");
    stmt->Bind(1, aUser.DBID);
    return ReadReactionList(*this, *stmt);
  });
}

// The reactions this profile gave on media items.
TSNReactionList TDatenbank::GetReactionsMedia(const TSNUserData& aUser) {
  return Guarded(TSNReactionList{}, [&] {
    auto stmt =
        Prepare(std::string(ReactionSelect) + "(profile_id = ?) AND (rootType = 1) ORDER BY id");
    stmt->Bind(1, aUser.DBID);
    return ReadReactionList(*this, *stmt);
  });
}

namespace {

// Reactions on one item, of one type when `reactionType` is given.
int32_t CountReactions(TDatenbank& db, std::unique_ptr<TContentCache>& cache, sqlite3* handle,
                       uint32_t itemID, uint8_t rootType, std::optional<int64_t> reactionType) {
  // In the cache the requested type is compared with countedType. The SQL branch below compares
  // with the stored reaction_type.
  if (db.InBulkRead()) {
    int32_t count = 0;
    for (const TCachedReaction& r : ContentCacheIn(cache, handle).Reactions().Of(itemID)) {
      if (r.rootType != rootType) continue;
      if (reactionType && r.countedType != *reactionType) continue;
      ++count;
    }
    return count;
  }
  // With a type given, only reactions of that type on the item are counted. Without one, all of
  // them are.
  if (reactionType) {
    return static_cast<int32_t>(
        db.GetTableValue("SELECT count(id) FROM RZ_Reactions "
                         "WHERE (posting_id = ?) AND (reaction_type = ?) AND (rootType = ?)",
                         {int64_t{itemID}, *reactionType, int64_t{rootType}}));
  }
  return static_cast<int32_t>(db.GetTableValue(
      "SELECT count(id) FROM RZ_Reactions WHERE (posting_id = ?) AND (rootType = ?)",
      {int64_t{itemID}, int64_t{rootType}}));
}

}  // namespace

// Counts every reaction on the posting, of any type.
int32_t TDatenbank::GetReactionCount(const TSNPostingData& aPost) {
  return CountReactions(*this, FContentCache, FSQLiteDB, aPost.PostingID, 0, std::nullopt);
}

// The enum value is passed on as the stored number to match.
int32_t TDatenbank::GetReactionCount(const TSNPostingData& aPost, TSNReactionType ReactionType) {
  return CountReactions(*this, FContentCache, FSQLiteDB, aPost.PostingID, 0,
                        static_cast<int64_t>(ReactionType));
}

// Media items use root type 1.
int32_t TDatenbank::GetReactionCount(const TSNFotoData& aImage) {
  return CountReactions(*this, FContentCache, FSQLiteDB, aImage.PhotoID, 1, std::nullopt);
}

// Counts reactions of one type on a media item.
int32_t TDatenbank::GetReactionCount(const TSNFotoData& aImage, TSNReactionType ReactionType) {
  return CountReactions(*this, FContentCache, FSQLiteDB, aImage.PhotoID, 1,
                        static_cast<int64_t>(ReactionType));
}

// ---- Statistics ------------------------------------------------------------------------------

namespace {

// Every other profile that commented on (or reacted to) the user's postings, the most active
// first, ties by profile id.
std::string StatisticsQuery(std::string_view table) {
  // ?1 is bound once and used twice: it picks the user's own postings, and it leaves out the
  // user's own entries on them. The join with RZ_Profiles drops rows whose profile is not stored.
  return "SELECT C.profile_id, count(C.id) FROM " + std::string(table) +
         " AS C, RZ_Profiles AS P "
         "WHERE (C.posting_id IN (SELECT unique_postingid FROM RZ_Postings "
         "WHERE RZ_Profiles_ID = ?1)) AND (C.profile_id != ?1) AND (C.profile_id = P.id) "
         "GROUP BY C.profile_id ORDER BY count(C.id) DESC, C.profile_id";
}

// Each row gives one profile and how many comments or reactions it left.
std::vector<TSNUserstatistics> ReadStatistics(TDatenbank& db, TStatement& stmt) {
  std::vector<TSNUserstatistics> result;
  while (stmt.Step()) {
    TSNUserstatistics& entry = result.emplace_back();
    // GetUser runs once per result row.
    entry.User = db.GetUser(stmt.ColumnInt(0));
    // The statistics read the profile columns up to friends_loaded only.
    entry.User.phone.clear();
    entry.User.Accesshash.clear();
    entry.Int = stmt.ColumnInt(1);
  }
  return result;
}

}  // namespace

// Counts the comments other profiles left on the user's postings.
std::vector<TSNUserstatistics> TDatenbank::GetCommentStatistics(const TSNUserData& User) {
  auto stmt = Prepare(StatisticsQuery("RZ_Comments"));
  stmt->Bind(1, User.DBID);
  return ReadStatistics(*this, *stmt);
}

// Counts the reactions other profiles left on the user's postings.
std::vector<TSNUserstatistics> TDatenbank::GetReactionStatistics(const TSNUserData& User) {
  auto stmt = Prepare(StatisticsQuery("RZ_Reactions"));
  stmt->Bind(1, User.DBID);
  return ReadStatistics(*this, *stmt);
}

}  // namespace kvr
