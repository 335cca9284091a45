/*
 * Reads chat messages from RZ_Chatmessage into TSNChatmessage values. The messages can be listed
 * by group or sender, walked as reply threads, searched, or looked up by their ids. Each reader
 * fills a row through FillChatmessage, so every query built on ChatSelect must give its columns in
 * the order that function reads them. While InBulkRead() holds, lookups by sender, parent id,
 * network id or unique id first ask the content cache for row ids, and the final read is by id.
 * Parent and reply links are network-id strings, and "-1" means no parent.
 */
#include <algorithm>
#include <string>
#include <unordered_set>

#include "casedb/content_cache.h"
#include "casedb/datenbank.h"
#include "casedb/datenbank_content.h"
#include "casedb/datenbank_internal.h"
#include "casedb/write_guard.h"
#include "common/errors.h"
#include "common/text_helpers.h"
#include "common/unicode.h"

namespace kvr {

namespace {

// The chat_parent_id text of a message that replies to nothing.
constexpr std::string_view NoParent = "-1";

// The column order is fixed: 0 id, 1 unique id, 2 group profile, 3 sender profile, up to 14 parent
// id. The group and sender are resolved with one GetUser call each per row.
void FillChatmessage(TDatenbank& db, const TStatement& row, TSNChatmessage& msg) {
  msg.DBID = row.ColumnInt(0);
  msg.UniqueID = static_cast<uint64_t>(row.ColumnInt64(1));
  msg.Chatgroup = db.GetUser(row.ColumnInt(2));
  msg.SenderUser = db.GetUser(row.ColumnInt(3));
  msg.text = row.ColumnText(4);
  msg.imagefile = row.ColumnText(5);
  msg.videofile = row.ColumnText(6);
  msg.timestamp = UnixToDateTime(row.ColumnInt64(7));
  msg.chat_url = row.ColumnText(8);
  msg.link_url = row.ColumnText(9);
  msg.image_url = row.ColumnText(10);
  msg.video_url = row.ColumnText(11);
  msg.chatType = row.ColumnText(12);
  msg.UniqueIDNetwork = row.ColumnText(13);
  msg.chat_parent_id = row.ColumnText(14);
}

// Network ids count as the same when they differ only in ASCII case.
bool SameNetworkID(const TSNChatmessage& a, const TSNChatmessage& b) {
  return EqualsIgnoreAsciiCase(a.UniqueIDNetwork, b.UniqueIDNetwork);
}

}  // namespace

// Needs Chatgroup filled first. For example, group "123" and a stored image whose TextCRC32 is 42
// give "123_42.jpg". A message with no stored file gets an empty local name.
void SetLocalMediaNames(TSNChatmessage& msg) {
  const auto localName = [&](const std::string& stored, const char* extension) {
    if (stored.empty()) return std::string();
    return msg.Chatgroup.UserIDNumber + "_" + std::to_string(TextCRC32(stored)) + extension;
  };
  msg.imagefileLocal = localName(msg.imagefile, ".jpg");
  msg.videofileLocal = localName(msg.videofile, ".mp4");
}

void TDatenbank::GetChatmessages(TSNChatmessageList& Ergebnis, TSNChatmessageType ChatmessageType,
                                 const std::string& ID, bool HandleProcessmessages,
                                 bool SortByTime) {
  // The output list is emptied first, so an early return below still leaves a valid, empty result.
  Ergebnis.clear();
  const int32_t d = GetProfileID(ID);
  const bool bySender = ChatmessageType == TSNChatmessageType::SNCUser;
  // The time order breaks ties by newest id first, so messages with the same date keep a stable
  // order.
  const std::string order = SortByTime ? " ORDER BY date DESC, id DESC" : " ORDER BY id";
  // Only tells whether at least one reply exists: LIMIT 1 stops the count at the first match.
  const auto hasReply = [&](const std::string& networkID) {
    if (InBulkRead())
      return ContentCacheIn(FContentCache, FSQLiteDB).ChatByParentID().Find(networkID).has_value();
    return GetTableValue(
               "SELECT count(*) FROM (SELECT 1 FROM RZ_Chatmessage "
               "WHERE chat_parent_id = ? LIMIT 1)",
               {networkID}) > 0;
  };
  std::optional<TCachedStatement> stmt;
  if (bySender && InBulkRead()) {
    // No index leads with sender_dbid: the rows come by id from the bulk cache.
    const auto& bySenderIndex = ContentCacheIn(FContentCache, FSQLiteDB).ChatBySender();
    const auto ids = bySenderIndex.Of(d);
    // A sender with no messages in the cache gives an empty list without running a query.
    if (ids.empty()) return;
    // The cached row ids go in as one JSON array, for example "[4,9]", and json_each expands it
    // back into the IN list.
    stmt.emplace(
        Prepare(std::string(ChatSelect) + " WHERE id IN (SELECT value FROM json_each(?))" + order));
    (*stmt)->Bind(1, RowIDsJson(ids));
  } else {
    stmt.emplace(Prepare(
        std::string(ChatSelect) +
        (bySender ? " WHERE (sender_dbid = ?)" : " WHERE (group_profile_dbid = ?)") + order));
    (*stmt)->Bind(1, d);
  }
  while ((*stmt)->Step()) {
    if (HandleProcessmessages) ProcessMessages();
    TSNChatmessage msg;
    try {
      FillChatmessage(*this, **stmt, msg);
      // A stored "0" means no video. It is cleared before the local names are made, so no ".mp4"
      // name is built for it.
      if (msg.videofile == "0") msg.videofile.clear();
      SetLocalMediaNames(msg);
      // A message that names a parent is always part of a conversation. Top-level messages read by
      // group keep the default flag.
      if (msg.chat_parent_id != NoParent) {
        msg.hasConversation = true;
      } else if (bySender) {
        // A private message starts a conversation when another message names it as parent.
        msg.hasConversation = hasReply(msg.UniqueIDNetwork);
      }
    } catch (...) {
      // The message filled so far is still handed out before the error is raised again, so the
      // caller sees every row read up to the failure.
      Ergebnis.push_back(std::move(msg));
      throw;
    }
    Ergebnis.push_back(std::move(msg));
  }
}

// Appends every message by id to the list without clearing it. Unlike the filtered read, it leaves
// local names and hasConversation unset and keeps a video of "0".
void TDatenbank::GetChatmessages(TSNChatmessageList& Ergebnis) {
  auto stmt = Prepare(std::string(ChatSelect) + " ORDER BY id");
  while (stmt->Step()) FillChatmessage(*this, *stmt, Ergebnis.emplace_back());
}

void TDatenbank::GetChatmessagesByParentID(TSNChatmessageList& Ergebnis,
                                           const std::string& ParentID) {
  Ergebnis.clear();
  // Only the direct replies to ParentID, oldest id first.
  auto stmt = Prepare(std::string(ChatSelect) + " WHERE chat_parent_id = ? ORDER BY id");
  stmt->Bind(1, ParentID);
  while (stmt->Step()) {
    TSNChatmessage& msg = Ergebnis.emplace_back();
    FillChatmessage(*this, *stmt, msg);
    SetLocalMediaNames(msg);
    // The flag holds only when ParentID itself is not "-1".
    msg.hasConversation = msg.chat_parent_id != NoParent;
  }
}

// With SearchForParentID the key is a parent id, and the result is the first message that replies
// to it. If nothing matches, it returns false and leaves ChatData untouched.
bool TDatenbank::GetChatmessage(const std::string& NetworkID, TSNChatmessage& ChatData,
                                bool SearchForParentID) {
  std::optional<TCachedStatement> stmt;
  if (InBulkRead()) {
    auto& cache = ContentCacheIn(FContentCache, FSQLiteDB);
    // Both cache indexes map one key to a single row id.
    const auto& byText = SearchForParentID ? cache.ChatByParentID() : cache.ChatByNetworkID();
    const auto row = byText.Find(NetworkID);
    if (!row) return false;
    stmt.emplace(Prepare(std::string(ChatSelect) + " WHERE id = ?"));
    (*stmt)->Bind(1, *row);
  } else {
    // If several rows match, the one with the lowest id wins, so the answer stays the same from
    // one call to the next.
    stmt.emplace(Prepare(std::string(ChatSelect) +
                         (SearchForParentID ? " WHERE (chat_parent_id = ?)"
                                            : " WHERE (chat_unique_network_id = ?)") +
                         " ORDER BY id LIMIT 1"));
    (*stmt)->Bind(1, NetworkID);
  }
  if (!(*stmt)->Step()) return false;
  FillChatmessage(*this, **stmt, ChatData);
  SetLocalMediaNames(ChatData);
  return true;
}

// Trace: root R has a parent P, and a reply chain R→A→B. Following replies gives [B, A, R]. Adding
// parents then gives [P, B, A, R]. Other direct replies of a top-level root are appended at the
// end.
void TDatenbank::GetChatmessagesThread(TSNChatmessageList& Ergebnis,
                                       const TSNChatmessage& rootChatmessage) {
  Ergebnis.clear();
  Ergebnis.push_back(rootChatmessage);
  // A chain whose links return to a message already placed ends there.
  std::unordered_set<int32_t> visited{rootChatmessage.DBID};
  const auto walk = [&](bool towardsReplies) {
    TSNChatmessage current = rootChatmessage;
    for (;;) {
      // Walking up stops at a top-level message. Walking down stops when a message has no reply.
      if (!towardsReplies && current.chat_parent_id == NoParent) break;
      const std::string key = towardsReplies ? current.UniqueIDNetwork : current.chat_parent_id;
      if (!GetChatmessage(key, current, towardsReplies)) break;
      // DBIDs already placed end the chain, so parent links that form a loop cannot run forever.
      if (!visited.insert(current.DBID).second) break;
      Ergebnis.insert(Ergebnis.begin(), current);
    }
  };
  walk(true);   // one reply per level, each put in front
  walk(false);  // the parents, each put in front
  // Only a top-level root also gets all of its direct replies. The downward walk had followed just
  // the first reply at each level.
  if (rootChatmessage.chat_parent_id == NoParent) {
    TSNChatmessageList replies;
    GetChatmessagesByParentID(replies, rootChatmessage.UniqueIDNetwork);
    for (TSNChatmessage& reply : replies) {
      const bool listed =
          std::any_of(Ergebnis.begin(), Ergebnis.end(),
                      [&](const TSNChatmessage& m) { return SameNetworkID(m, reply); });
      // The network-id check keeps out the reply the downward walk already placed.
      if (!listed) Ergebnis.push_back(std::move(reply));
    }
  }
}

TSNChatmessageList TDatenbank::SearchChatmessages(const std::string& SearchString) {
  TSNChatmessageList result;
  auto stmt = Prepare(std::string(ChatSelect) + " WHERE message LIKE ? ORDER BY id");
  // The search text is used inside LIKE as it is, so "%" and "_" typed by the user act as
  // wildcards.
  stmt->Bind(1, "%" + SearchString + "%");
  while (stmt->Step()) FillChatmessage(*this, *stmt, result.emplace_back());
  return result;
}

int32_t TDatenbank::GetChatDBID(uint64_t ChatID) {
  // A database error gives -1 here instead of raising.
  return Guarded(int32_t{-1}, [&] {
    return static_cast<int32_t>(
        GetTableValue("SELECT id FROM RZ_Chatmessage WHERE chat_unique_id = ? ORDER BY id LIMIT 1",
                      {static_cast<int64_t>(ChatID)}));
  });
}

std::string TDatenbank::GetChatNetworkID(uint64_t ChatID) {
  return Guarded(std::string(), [&]() -> std::string {
    if (InBulkRead()) {
      const auto& byUniqueID = ContentCacheIn(FContentCache, FSQLiteDB).ChatByUniqueID();
      const auto row = byUniqueID.Find(static_cast<int64_t>(ChatID));
      // A unique id the cache does not know gives the empty string, the same value used for an
      // error.
      if (!row) return {};
      return GetTableString("SELECT chat_unique_network_id FROM RZ_Chatmessage WHERE id = ?",
                            {*row});
    }
    return GetTableString(
        "SELECT chat_unique_network_id FROM RZ_Chatmessage WHERE chat_unique_id = ? "
        "ORDER BY id LIMIT 1",
        {static_cast<int64_t>(ChatID)});
  });
}

std::string TDatenbank::GetChatNetworkIDByDBID(uint64_t DBID) {
  return Guarded(std::string(), [&] {
    // The unsigned DBID is passed on as a signed 64-bit value.
    return GetTableString("SELECT chat_unique_network_id FROM RZ_Chatmessage WHERE id = ?",
                          {static_cast<int64_t>(DBID)});
  });
}

// Appends to Ergebnis without clearing it. Each profile that appears at least once as a group (or
// sender) is listed once.
void TDatenbank::GetChatgroup(TSNUserList& Ergebnis, bool GroupBased) {
  const std::string column = GroupBased ? "group_profile_dbid" : "sender_dbid";
  for (auto& profile : ReadProfileRows("SELECT [[FIELDS]] FROM RZ_Profiles WHERE id IN (SELECT " +
                                       column + " FROM RZ_Chatmessage)")) {
    Ergebnis.push_back(std::move(profile));
  }
  // Messages per group (or sender), counted in one pass.
  std::unordered_map<int64_t, int32_t> counts;
  // The CAST comparison keeps only rows whose column is integer-valued. Grouping on the integer
  // form lets values stored as text and as numbers fall together. count(sender_dbid) skips rows
  // with no sender.
  auto stmt =
      Prepare("SELECT " + column + ", count(sender_dbid) FROM RZ_Chatmessage WHERE " + column +
              " = CAST(" + column + " AS INTEGER) GROUP BY CAST(" + column + " AS INTEGER)");
  while (stmt->Step()) counts[stmt->ColumnInt64(0)] = stmt->ColumnInt(1);
  for (TSNUserData& profile : Ergebnis) {
    const auto found = counts.find(profile.DBID);
    // A listed profile with no counted row gets 0.
    profile.Statistic_count = found == counts.end() ? 0 : found->second;
  }
}

}  // namespace kvr
