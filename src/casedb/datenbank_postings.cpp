/*
 * Reads postings from RZ_Postings into TSNPostingData. The posting reads prepare a posting select
 * and pass its rows to AppendPostingRows, or step one row in GetPost, and BuildPosting fills one
 * posting per row. As TPostingReadOptions asks, BuildPosting also fetches author and quoted
 * profiles, counts, comments and reactions through other TDatenbank reads. Stored times go through
 * ContentTimestamp, which applies the network-dependent correction of AdjustTimestamp, and image
 * lists go through SplitImageFilenames. Smaller helpers give posting existence, row IDs, counts,
 * posting authors and style sheets.
 */
#include <sqlite3.h>

#include <string>

#include "casedb/content_cache.h"
#include "casedb/datenbank.h"
#include "casedb/datenbank_content.h"
#include "casedb/datenbank_internal.h"
#include "casedb/write_guard.h"
#include "common/errors.h"
#include "common/network_naming.h"
#include "common/strutil.h"

namespace kvr {

// With no current network, a stored 2017 noon becomes 03:00 while a 2019 time stays unchanged. VK
// times gain one hour, and every other network is left as stored.
TDateTime TDatenbank::AdjustTimestamp(TDateTime value) {
  switch (static_cast<TCurrentNetwork>(CurrentNetwork())) {
    case TCurrentNetwork::None:
      // Cases collected up to 2018 stored these times 9 hours late; stored cases rely on the
      // read-side correction.
      return YearOf(value) <= 2018 ? IncMinute(value, -540) : value;
    case TCurrentNetwork::VK:
      return IncMinute(value, 60);
    default:
      return value;
  }
}

// Unix seconds are converted first and then corrected, so every posting time read here passes
// through AdjustTimestamp.
TDateTime ContentTimestamp(int64_t seconds) {
  return TDatenbank::AdjustTimestamp(UnixToDateTime(seconds));
}

// Splits a "|"-separated list and trims blanks, meaning any byte up to space, around each item. A
// quoted item may hold "|" and blanks, with "" standing for one quote mark. Unquoted items also
// end at a blank, so "a b" gives two items. Example: ` a | "b""c" |` gives a, b"c and an empty
// item. Empty text gives an empty list.
TSNImageList SplitImageFilenames(std::string_view text) {
  // A NUL ends the text, as it ends the stored string for the list parser.
  text = text.substr(0, text.find('\0'));
  const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  TSNImageList items;
  size_t pos = 0;
  while (pos < text.size() && isBlank(text[pos])) ++pos;
  while (pos < text.size()) {
    std::string item;
    if (text[pos] == '"') {
      ++pos;
      while (pos < text.size()) {
        if (text[pos] == '"') {
          // A doubled quote inside quotes is one literal quote mark; a quote with no closing
          // partner takes the rest of the text.
          if (pos + 1 < text.size() && text[pos + 1] == '"') {
            item += '"';
            pos += 2;
            continue;
          }
          ++pos;
          break;
        }
        item += text[pos++];
      }
    } else {
      const size_t start = pos;
      while (pos < text.size() && !isBlank(text[pos]) && text[pos] != '|') ++pos;
      item.assign(text.substr(start, pos - start));
    }
    items.push_back(std::move(item));
    while (pos < text.size() && isBlank(text[pos])) ++pos;
    if (pos < text.size() && text[pos] == '|') {
      if (pos + 1 == text.size()) items.emplace_back();  // a final "|" ends with an empty item
      ++pos;
      while (pos < text.size() && isBlank(text[pos])) ++pos;
    }
  }
  return items;
}

namespace {

// In strict mode the column's text is parsed, and text that does not parse gives 0. Otherwise the
// integer value is truncated to 32 bits.
int32_t FallbackCount(const TStatement& row, int col, bool strict) {
  if (strict) return ParseInt32(row.ColumnText(col)).value_or(0);
  return static_cast<int32_t>(row.ColumnInt64(col));
}

}  // namespace

void BuildPosting(TDatenbank& db, const TStatement& row, const TPostingReadOptions& options,
                  TSNPostingData& p) {
  // Clearing first means that fields the options skip keep their cleared values.
  p.clear();
  p.PostingID = static_cast<uint32_t>(row.ColumnInt64(0));
  // The author is looked up by the account text in column 3 or by the DBID in column 1. GetUser
  // returns an empty profile when none is found.
  p.Userdata =
      options.authorByAccount ? db.GetUser(row.ColumnText(3)) : db.GetUser(row.ColumnInt(1));
  p.Timestamp = ContentTimestamp(row.ColumnInt64(4));
  p.PostingURL = row.ColumnText(5);
  p.Location = row.ColumnText(6);
  p.Title = row.ColumnText(7);
  if (options.imageFiles) p.ImageFiles = SplitImageFilenames(row.ColumnText(8));
  p.QuotedUser.UserID = row.ColumnText(10);
  p.QuotedUser.UserIDNumber = row.ColumnText(11);
  // The whole quoted profile replaces the two fields, an empty one when the account is unknown.
  if (!p.QuotedUser.UserIDNumber.empty()) p.QuotedUser = db.GetUser(p.QuotedUser.UserIDNumber);
  p.Sourcecode = row.ColumnText(12);
  p.Text = row.ColumnText(13);
  p.Stylesheet = row.ColumnText(14);
  p.StyleID = row.ColumnInt(15);
  p.PostingID_Network = row.ColumnText(16);
  p.Video.VideoURL = row.ColumnText(17);
  p.Video.VideoFilename = row.ColumnText(18);
  p.FremdText = row.ColumnText(22);
  p.ClearTextForSearch = p.FremdText;
  // The stored comment and reaction rows are counted first. Columns 19 and 20 are used only when
  // that count is 0. Example: with no reaction rows and column 20 holding "4", strict mode gives
  // 4.
  if (options.counts) {
    p.CommentCount = db.GetCommentCount(p);
    if (p.CommentCount == 0) p.CommentCount = FallbackCount(row, 19, options.strictCounts);
    p.ReactionCount = db.GetReactionCount(p);
    if (p.ReactionCount == 0) p.ReactionCount = FallbackCount(row, 20, options.strictCounts);
  }
  p.JsonToTag(row.ColumnText(21));
  if (options.comments) p.comments = db.GetComments(p, true);
  if (options.reactions) p.reactions = db.GetReactions(p);
}

void AppendPostingRows(TDatenbank& db, TStatement& stmt, const TPostingReadOptions& options,
                       TSNPostingList& Ergebnis) {
  while (stmt.Step()) {
    TSNPostingData posting;
    try {
      BuildPosting(db, stmt, options, posting);
    } catch (...) {
      Ergebnis.push_back(std::move(posting));
      throw;
    }
    Ergebnis.push_back(std::move(posting));
  }
}

TSNPostingData TDatenbank::ReadPostingRow(const TStatement& row, bool GetContent) {
  TPostingReadOptions options;
  options.imageFiles = GetContent;
  TSNPostingData posting;
  BuildPosting(*this, row, options, posting);
  return posting;
}

void TDatenbank::GetPostings(TSNPostingList& Ergebnis, const std::string& UserID, bool GetContent) {
  const int32_t d = GetProfileID(UserID);
  if (d == 0) return;  // no such profile: no postings
  // The full or light select is chosen by GetContent, and postings come oldest first with ties in
  // row order.
  auto stmt = Prepare(std::string(GetContent ? PostingSelectFull : PostingSelectLight) +
                      " WHERE (RZ_Profiles_ID = ?) ORDER BY timestamp ASC, id ASC");
  stmt->Bind(1, d);
  TPostingReadOptions options;
  options.imageFiles = GetContent;
  AppendPostingRows(*this, *stmt, options, Ergebnis);
}

void TDatenbank::GetLinkedPostings(TSNPostingList& Ergebnis, const TSNUserData& LinkedUser,
                                   bool GetContent) {
  auto stmt = Prepare(std::string(GetContent ? PostingSelectFull : PostingSelectLight) +
                      " WHERE (quoted_profile_id2 = ?) ORDER BY timestamp ASC, id ASC");
  // Matches postings whose quoted account number is the linked user's account number.
  stmt->Bind(1, LinkedUser.UserIDNumber);
  TPostingReadOptions options;
  options.imageFiles = GetContent;
  AppendPostingRows(*this, *stmt, options, Ergebnis);
}

void TDatenbank::GetPostings(TSNPostingList& Ergebnis, bool SortByTime) {
  // Newest first when sorting by time, otherwise in row order; the counts fall back to the parsed
  // column text.
  auto stmt = Prepare(std::string(PostingSelectFull) +
                      (SortByTime ? " ORDER BY timestamp DESC, id DESC" : " ORDER BY id"));
  TPostingReadOptions options;
  options.strictCounts = true;
  AppendPostingRows(*this, *stmt, options, Ergebnis);
}

TSNPostingList TDatenbank::GetPostings_byWhereStatement(const std::string& WHEREStatement,
                                                        bool SortByTime, bool AddComments,
                                                        bool AddReactions, bool AddImagefiles,
                                                        const TSqlParams& params) {
  // WHEREStatement is pasted into the SQL text as given, and its values are bound from params.
  auto stmt = Prepare(std::string(PostingSelectFull) + " WHERE (" + WHEREStatement + ") " +
                      (SortByTime ? " ORDER BY timestamp DESC, id DESC" : " ORDER BY id"));
  stmt->BindAll(params);
  TPostingReadOptions options;
  options.imageFiles = AddImagefiles;
  options.comments = AddComments;
  options.reactions = AddReactions;
  options.strictCounts = true;
  TSNPostingList result;
  AppendPostingRows(*this, *stmt, options, result);
  return result;
}

void TDatenbank::GetPost(uint32_t PostID, bool ReactionsAndComments, TSNPostingData& Result) {
  // When several rows carry the number, the last one is the posting.
  std::optional<TCachedStatement> stmt;
  if (InBulkRead()) {
    // In a bulk read the content cache maps the posting number to a row id. A number without a row
    // leaves Result unchanged.
    const auto& byNumber = ContentCacheIn(FContentCache, FSQLiteDB).PostingByNumber();
    const auto row = byNumber.Find(PostID);
    if (!row) return;
    stmt.emplace(Prepare(std::string(PostingSelectFull) + " WHERE id = ?"));
    (*stmt)->Bind(1, *row);
  } else {
    stmt.emplace(Prepare(std::string(PostingSelectFull) +
                         " WHERE unique_postingid = ? ORDER BY id DESC LIMIT 1"));
    (*stmt)->Bind(1, PostID);
  }
  // No row found leaves Result unchanged.
  if (!(*stmt)->Step()) return;
  TPostingReadOptions options;
  options.authorByAccount = true;
  options.comments = ReactionsAndComments;
  options.reactions = ReactionsAndComments;
  TSNPostingData posting;
  BuildPosting(*this, **stmt, options, posting);
  // Result is assigned only after BuildPosting returns, so an exception leaves it unchanged.
  Result = std::move(posting);
}

void TDatenbank::GetPostingUser(TSNUserList& Ergebnis) {
  for (auto& author : ReadProfileRows("SELECT [[FIELDS]] FROM RZ_Profiles WHERE id IN "
                                      "(SELECT RZ_Profiles_ID FROM RZ_Postings)")) {
    Ergebnis.push_back(std::move(author));
  }
  for (auto& quoted : ReadProfileRows(
           "SELECT [[FIELDS]] FROM RZ_Profiles WHERE profile_id IN "
           "(SELECT quoted_profile_id2 FROM RZ_Postings WHERE NOT (quoted_profile_id2 = ''))")) {
    // Quoted profiles are added only when they are not already among the authors.
    if (IndexOfSNUserData(Ergebnis, quoted) < 0) Ergebnis.push_back(std::move(quoted));
  }
}

bool TDatenbank::PostingExists(uint32_t PostingID) {
  return GetTableValue("SELECT count(id) FROM RZ_Postings WHERE unique_postingid = ?",
                       {int64_t{PostingID}}) > 0;
}

// Returns -1 when no posting has the number; otherwise the lowest row id among the rows that carry
// it.
int32_t TDatenbank::GetPostingDBID(uint32_t PostingID) {
  if (!PostingExists(PostingID)) return -1;
  return static_cast<int32_t>(
      GetTableValue("SELECT id FROM RZ_Postings WHERE unique_postingid = ? ORDER BY id LIMIT 1",
                    {int64_t{PostingID}}));
}

int32_t TDatenbank::GetPostingCount(const std::string& UserID) {
  return Guarded(int32_t{0}, [&] {
    // UserID is compared with both profile columns, so a posting counts when either column
    // matches.
    return static_cast<int32_t>(GetTableValue(
        "SELECT count(id) FROM RZ_Postings WHERE (profile_id1 = ?1) OR (profile_id2 = ?1)",
        {UserID}));
  });
}

std::string TDatenbank::GetPostingCSS(int32_t StyleID) {
  return Guarded(std::string(), [&] {
    // When several styles share the id, the first in row order is returned.
    return GetTableString("SELECT css FROM RZ_Styles WHERE id = ? ORDER BY id LIMIT 1",
                          {int64_t{StyleID}});
  });
}

std::string TDatenbank::GetAllPostingCSS() {
  std::string css;
  auto stmt = Prepare("SELECT css FROM RZ_Styles ORDER BY id");
  while (stmt->Step()) css += stmt->ColumnText(0);
  return css;
}

}  // namespace kvr
