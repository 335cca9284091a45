// Connection reads: the whole network, ego networks, connection kinds and details, friend
// lists and counts.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "casedb/datenbank.h"
#include "casedb/datenbank_internal.h"
#include "casedb/profile_cache.h"
#include "casedb/profile_rows.h"
#include "casedb/write_guard.h"
#include "common/errors.h"

namespace kvr {

namespace {

// The ego-network reads take the empty kind set as FTFriend .. FTQuote.
constexpr TFriendshipTypeFlags EgoDefaultKinds = TFriendshipTypeFlags::FromByte(63);

// Packs the smaller ID into the high 32 bits and the larger into the low 32 bits, so (5,3) and
// (3,5) both give (3<<32)|5. The cast through uint32_t keeps a negative ID from sign-extending
// into the high half.
uint64_t UnorderedPairKey(int32_t a, int32_t b) {
  if (a > b) std::swap(a, b);
  return (static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32) | static_cast<uint32_t>(b);
}

// Packs the IDs in the given order, so (5,3) and (3,5) are two different keys and each direction
// of a pair counts on its own.
uint64_t OrderedPairKey(int32_t a, int32_t b) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32) | static_cast<uint32_t>(b);
}

// Compares the endpoints in stored order, the reaction value, both kind fields, first-seen, source
// and all six reaction counters. An edge from a second ego network is dropped as a repeat only
// when all of these match.
bool SameInEveryField(const TFriendship& a, const TFriendship& b) {
  const TReactionCount& ra = a.Info.ReactionCounts;
  const TReactionCount& rb = b.Info.ReactionCounts;
  return a.ID1 == b.ID1 && a.ID2 == b.ID2 && a.ReactionValue == b.ReactionValue &&
         a.FriendshipType == b.FriendshipType && a.Info.FirstSeen == b.Info.FirstSeen &&
         a.Info.Source == b.Info.Source && a.Info.FriendshipType == b.Info.FriendshipType &&
         ra.Like == rb.Like && ra.Love == rb.Love && ra.Haha == rb.Haha && ra.Wow == rb.Wow &&
         ra.Sad == rb.Sad && ra.Angry == rb.Angry;
}

// Rows whose first column is not a stored integer are skipped. Finish must run after the last Add
// so that the map handed out is sorted and merged.
void LoadKindMap(TStatement& stmt, TKindMap& kinds) {
  while (stmt.Step()) {
    if (const auto friendshipId = StoredInteger(stmt, 0))
      kinds.Add(*friendshipId, stmt.ColumnInt64(1));
  }
  kinds.Finish();
}

constexpr std::string_view AllKindsSql =
    "SELECT Friendship_id, friendship_type FROM RZ_FriendshipTypes;";

}  // namespace

// ---- Connection kinds ----------------------------------------------------------------------

void TKindMap::Add(int64_t friendshipId, int64_t code) {
  // Each stored row becomes its own entry holding just its one code; Finish later folds the
  // entries of one connection together.
  TFriendshipTypeFlags kinds;
  IncludeStoredKind(kinds, code);
  FEntries.emplace_back(friendshipId, kinds);
}

void TKindMap::Finish() {
  // The stable sort puts the entries of one connection next to each other in insertion order,
  // which the compaction below needs. Example: (7,Friend),(3,Quote),(7,Comment) sorts to
  // (3,Quote),(7,Friend),(7,Comment).
  std::stable_sort(FEntries.begin(), FEntries.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  size_t kept = 0;
  for (size_t i = 0; i < FEntries.size(); ++i) {
    // A repeated ID ORs its bits into the last kept entry, so (7,Friend),(7,Comment) becomes the
    // single entry (7,Friend|Comment). Any other entry moves down to position kept.
    if (kept > 0 && FEntries[kept - 1].first == FEntries[i].first) {
      FEntries[kept - 1].second = TFriendshipTypeFlags::FromByte(FEntries[kept - 1].second.Bits() |
                                                                 FEntries[i].second.Bits());
      continue;
    }
    FEntries[kept++] = FEntries[i];
  }
  // Drops the tail left behind by merged entries and releases its capacity.
  FEntries.resize(kept);
  FEntries.shrink_to_fit();
}

// In a bulk read the map is built once, stored in the profile cache, and the returned reference
// points into the cache. Outside a bulk read the map is moved into the caller's scratch and the
// reference points there, so scratch must outlive every use of the result.
const TKindMap& TDatenbank::FriendshipKinds(TKindMap& scratch) {
  TProfileCache* cache = BulkProfileCache();
  if (cache && cache->kinds) return *cache->kinds;
  TKindMap kinds;
  {
    auto stmt = Prepare(AllKindsSql);
    LoadKindMap(*stmt, kinds);
  }
  // The assignment yields a reference to scratch, which is what the caller gets back.
  if (!cache) return scratch = std::move(kinds);
  cache->kinds = std::move(kinds);
  return *cache->kinds;
}

// In a bulk read this answers from the all-connections map in the cache. Otherwise it queries only
// this connection's kind rows and ORs their codes together.
TFriendshipTypeFlags TDatenbank::GetFriendshipTypes(int32_t FriendshipDBID) {
  if (BulkProfileCache()) {
    // A cache exists here, so FriendshipKinds returns the cached map and this scratch stays empty.
    TKindMap unused;
    return FriendshipKinds(unused).Lookup(FriendshipDBID);
  }
  auto stmt = Prepare("SELECT friendship_type FROM RZ_FriendshipTypes WHERE Friendship_id = ?;");
  stmt->Bind(1, FriendshipDBID);
  TFriendshipTypeFlags kinds;
  bool hasRows = false;
  while (stmt->Step()) {
    hasRows = true;
    IncludeStoredKind(kinds, stmt->ColumnInt64(0));
  }
  // On the query path, a connection without any kind row is reported as a friend connection.
  return hasRows ? kinds : TFriendshipTypeFlags{TFriendshipType::FTFriend};
}

// ---- Whole network ---------------------------------------------------------------------------

TNetwork TDatenbank::GetNetwork(bool GetEdges) {
  // Nodes are always read; edges only when GetEdges is set. Subid 0 with the name "Maindata" marks
  // the whole case rather than a subnetwork.
  TNetwork network;
  network.Nodes = GetNetwork_Nodes();
  if (GetEdges) network.Edges = GetNetwork_Edges();
  network.subid = 0;
  network.subname = "Maindata";
  return network;
}

TFriendshipArray TDatenbank::GetNetwork_Edges() {
  TFriendshipArray edges;
  // The row count of the same table that ForEachNetworkEdge reads is used to reserve room for
  // every edge up front.
  edges.reserve(static_cast<size_t>(GetTableValue("SELECT count(*) FROM RZ_Friendship;")));
  ForEachNetworkEdge([&](const TFriendship& edge) { edges.push_back(edge); });
  return edges;
}

void TDatenbank::ForEachNetworkEdge(const std::function<void(const TFriendship&)>& onEdge) {
  // The kinds of all connections in one pass instead of one query per connection. A bulk read
  // keeps them only when it has them already: the whole network is read once.
  TKindMap scratch;
  TProfileCache* cache = BulkProfileCache();
  // The reference binds either to the cached map or to the local scratch; comparing addresses
  // below tells whether scratch still has to be loaded.
  const TKindMap& kinds = cache && cache->kinds ? *cache->kinds : scratch;
  if (&kinds == &scratch) {
    auto all = Prepare(AllKindsSql);
    LoadKindMap(*all, scratch);
  }
  auto stmt = Prepare(
      "SELECT profile1_id, profile2_id, reaction, first_seen, source, id  FROM RZ_Friendship;");
  // ReadFriendshipColumns sets this to the row's id column, which is the key for the kind lookup.
  int32_t friendshipId = 0;
  // One edge object is reused for every row. The callback gets a reference that is overwritten on
  // the next row, so a callback that keeps an edge must copy it, as GetNetwork_Edges does.
  TFriendship edge;
  while (stmt->Step()) {
    edge = ReadFriendshipColumns(*stmt, friendshipId);
    edge.FriendshipType = kinds.Lookup(friendshipId);
    onEdge(edge);
  }
}

// Gives the same result as GetNetwork_Edges(), the edges of the whole case.
TFriendshipArray TDatenbank::GetEgoNetwork() { return GetNetwork_Edges(); }

// Collects each listed profile's ego edges with no exclusion and an empty kind set, which the ego
// read takes as the default kinds.
TFriendshipArray TDatenbank::GetNetwork_Edges(const TSNUserList& UserList) {
  TFriendshipArray collected;
  // Connections already collected, grouped by their unordered pair.
  std::unordered_map<uint64_t, std::vector<size_t>> byPair;
  for (const TSNUserData& user : UserList) {
    // Runs once per profile; GetEgoNetwork_Edges also calls it for every row it reads.
    ProcessMessages();
    for (TFriendship& edge : GetEgoNetwork_Edges(user.UserIDNumber, "", {})) {
      // The unordered key puts A-B and B-A in the same bucket. A linear scan of that bucket drops
      // the edge only when an identical one was already collected, so two differing connections of
      // one pair both stay. Example: row (3,5) found from profile 3 and again from profile 5 is
      // kept once.
      auto& candidates = byPair[UnorderedPairKey(edge.ID1, edge.ID2)];
      bool known = false;
      for (size_t index : candidates) known = known || SameInEveryField(collected[index], edge);
      if (known) continue;
      // The index is recorded before the push, so it is the position the new edge takes.
      candidates.push_back(collected.size());
      collected.push_back(std::move(edge));
    }
  }
  return collected;
}

TFriendshipArray TDatenbank::GetNetwork_Edges(std::span<const TSNUserData> UserList) {
  // All connections of the profiles; of several for the same pair the first one stays.
  TFriendshipArray unique;
  std::unordered_set<uint64_t> pairs;
  for (const TSNUserData& user : UserList) {
    ProcessMessages();
    for (TFriendship& edge : GetEgoNetwork_Edges(user.UserIDNumber, "", {})) {
      // The unordered key drops a connection stored as (5,3) once (3,5) was taken, even when their
      // reactions or kinds differ.
      if (pairs.insert(UnorderedPairKey(edge.ID1, edge.ID2)).second)
        unique.push_back(std::move(edge));
    }
  }
  return unique;
}

void TDatenbank::ListSNDataRemoveDuplicates(TFriendshipArray& list) {
  // Keeps the first connection of each ordered pair, in list order.
  std::unordered_set<uint64_t> seen;
  size_t kept = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    // With the ordered key, (3,5) and (5,3) are different and both are kept.
    if (!seen.insert(OrderedPairKey(list[i].ID1, list[i].ID2)).second) continue;
    // Compacts in place and keeps list order; the move is skipped when the element is already at
    // its place.
    if (kept != i) list[kept] = std::move(list[i]);
    ++kept;
  }
  list.resize(kept);
}

// ---- Ego networks ----------------------------------------------------------------------------

TSNUserArray TDatenbank::GetEgoNetwork_Nodes(const std::string& EgoCenterID,
                                             const std::string& ExcludeID,
                                             TFriendshipTypeFlags friendshipTypes) {
  // An empty kind set stands for the default kinds; a non-empty one is turned into SQL as given.
  const std::string condition =
      KindCondition(friendshipTypes.Empty() ? EgoDefaultKinds : friendshipTypes);
  if (condition.empty()) return {};  // only kinds without a stored code: nothing qualifies
  const int32_t center = GetProfileID(EgoCenterID);
  std::optional<int32_t> excluded;
  if (!ExcludeID.empty()) excluded = GetProfileID(ExcludeID);

  // A connection qualifies when at least one of its kind rows matches the condition.
  const std::string kindFilter =
      "(id in (SELECT friendship_id FROM RZ_FriendshipTypes WHERE (" + condition + " )))";
  // Selects the center profile itself plus each profile on either side of a qualifying connection
  // to it; ?1 is bound once and used three times. Since rows come from RZ_Profiles, each profile
  // appears at most once.
  auto stmt = Prepare(
      "SELECT profile_id, profile_id_name, name, url, id, profile_type, friend_count, "
      "profile_notes, flag1, flag2, flag3, flag4, flag5, profile_details FROM RZ_Profiles "
      "WHERE (id = ?1) OR (id in (SELECT profile1_id FROM RZ_Friendship WHERE "
      "(profile2_id = ?1) AND " +
      kindFilter + ")) OR (id in (SELECT profile2_id FROM RZ_Friendship WHERE " +
      "(profile1_id = ?1) AND " + kindFilter + "));");
  stmt->Bind(1, center);
  TSNUserArray nodes;
  while (stmt->Step()) {
    TSNUserData user;
    // Reads only the short field set. Unlike ReadProfileRows, this does not fill the city and
    // hometown detail texts.
    ReadProfileColumns(*stmt, user, ShortProfileFieldCount);
    // The exclusion is applied after reading and compares DBIDs; it drops the center too when the
    // center is the excluded profile.
    if (excluded && user.DBID == *excluded) continue;
    nodes.push_back(std::move(user));
  }
  return nodes;
}

TFriendshipArray TDatenbank::GetEgoNetwork_Edges(const std::string& EgoCenterID,
                                                 const std::string& ExcludeID,
                                                 TFriendshipTypeFlags friendshipTypes) {
  const std::string condition =
      KindCondition(friendshipTypes.Empty() ? EgoDefaultKinds : friendshipTypes);
  if (condition.empty()) return {};
  const int32_t center = GetProfileID(EgoCenterID);
  std::optional<int32_t> excluded;
  if (!ExcludeID.empty()) excluded = GetProfileID(ExcludeID);

  // The join gives one row per matching kind; the grouping folds them into one per pair.
  auto stmt = Prepare(
      "SELECT FS.profile1_id, FS.profile2_id, FS.reaction, FS.first_seen, FS.source, FS.id "
      "FROM RZ_Friendship as FS INNER JOIN RZ_FriendshipTypes AS FT ON FS.id = "
      "FT.friendship_id WHERE ((FS.profile2_id = ?1) OR (FS.profile1_id = ?1)) AND (" +
      condition + ") GROUP BY FS.profile1_id, FS.profile2_id");
  stmt->Bind(1, center);
  TFriendshipArray edges;
  int32_t friendshipId = 0;
  while (stmt->Step()) {
    ProcessMessages();
    TFriendship edge = ReadFriendshipColumns(*stmt, friendshipId);
    // Drops any connection that touches the excluded profile, on either side.
    if (excluded && (edge.ID1 == *excluded || edge.ID2 == *excluded)) continue;
    // The kinds are read again in full, so an edge carries all of its kinds and not only the
    // matching ones. Example: a Friend|Quote connection found by a Quote filter returns
    // Friend|Quote.
    edge.FriendshipType = GetFriendshipTypes(friendshipId);
    edges.push_back(std::move(edge));
  }
  return edges;
}

// The first level is read with the requested kinds. Each first-level neighbour's own ego network
// is then read with the default kinds and the root excluded, and the two levels are merged.
TNetwork TDatenbank::GetEgoNetworkLev2(const std::string& Root_UserID,
                                       TFriendshipTypeFlags friendshipTypes) {
  TNetwork network;
  network.subid = 0;
  network.Nodes = GetEgoNetwork_Nodes(Root_UserID, "", friendshipTypes);
  network.Edges = GetEgoNetwork_Edges(Root_UserID, "", friendshipTypes);
  const int32_t root = GetProfileID(Root_UserID);

  TSNUserArray secondNodes;
  TFriendshipArray secondEdges;
  for (const TSNUserData& first : network.Nodes) {
    // The center is among the first-level nodes, and its ego network is the first level itself.
    if (first.DBID == root) continue;
    for (TSNUserData& user : GetEgoNetwork_Nodes(first.UserID, Root_UserID, {}))
      if (user.DBID != root) secondNodes.push_back(std::move(user));
    for (TFriendship& edge : GetEgoNetwork_Edges(first.UserID, Root_UserID, {}))
      if (edge.ID1 != root && edge.ID2 != root) secondEdges.push_back(std::move(edge));
  }

  // First-level nodes win. A second-level node is added only when its DBID is new, and the set
  // also drops repeats among the second-level nodes.
  std::unordered_set<int32_t> nodeIds;
  for (const TSNUserData& user : network.Nodes) nodeIds.insert(user.DBID);
  for (TSNUserData& user : secondNodes)
    if (nodeIds.insert(user.DBID).second) network.Nodes.push_back(std::move(user));

  // Edges are merged by unordered pair, with first-level edges taking precedence. Example:
  // neighbours A and B that are connected both report (A,B), and the edge is kept once.
  std::unordered_set<uint64_t> pairs;
  for (const TFriendship& edge : network.Edges) pairs.insert(UnorderedPairKey(edge.ID1, edge.ID2));
  for (TFriendship& edge : secondEdges)
    if (pairs.insert(UnorderedPairKey(edge.ID1, edge.ID2)).second)
      network.Edges.push_back(std::move(edge));
  return network;
}

// ---- Connection details and counts ----------------------------------------------------------

TFriendshipInfo TDatenbank::GetFriendshipInfo(int32_t DBID1, int32_t DBID2) {
  TFriendshipInfo info;
  // Clear sets the starting values that a pair without any connection row returns.
  info.Clear();
  {
    auto stmt = Prepare(
        "SELECT first_seen, source, id  FROM RZ_Friendship WHERE ((?1 = profile1_id) AND "
        "(?2 = profile2_id)) OR ((?2 = profile1_id) AND (?1 = profile2_id));");
    // Both orders are bound, so the connection is found whichever profile is stored first.
    stmt->Bind(1, DBID1).Bind(2, DBID2);
    while (stmt->Step()) {  // the last connection found wins
      info.Source = stmt->ColumnText(1);
      info.FirstSeen = StoredFirstSeen(*stmt, 0);
      // When Guarded gives false instead of the lambda's true, FirstSeen is set to
      // UnreadableFirstSeen while Source keeps the value read.
      const bool kindsRead = Guarded(false, [&] {
        info.FriendshipType = GetFriendshipTypes(ClampToInt32(stmt->ColumnInt64(2)));
        return true;
      });
      if (!kindsRead) info.FirstSeen = UnreadableFirstSeen;
    }
  }
  // Reactions of the second profile on the first profile's postings and media.
  auto count = Prepare(
      "SELECT count(*) FROM RZ_Reactions WHERE ((posting_id IN (SELECT unique_postingid FROM "
      "RZ_Postings WHERE rz_Profiles_ID = ?1)) or (posting_id IN (SELECT unique_fotoid FROM "
      "RZ_Fotos WHERE rz_Profiles_ID = ?1))) AND (reaction_type = ?2) AND (profile_id = ?3)");
  // Reaction type 0 fills Like and type 5 fills Angry; the array index is the reaction_type value.
  int32_t* counters[] = {&info.ReactionCounts.Like, &info.ReactionCounts.Love,
                         &info.ReactionCounts.Haha, &info.ReactionCounts.Wow,
                         &info.ReactionCounts.Sad,  &info.ReactionCounts.Angry};
  for (int type = 0; type < 6; ++type) {
    // The statement is prepared once and run six times: the parameters are bound again on each
    // pass and Reset readies it for the next one.
    count->Bind(1, DBID1).Bind(2, type).Bind(3, DBID2);
    *counters[type] = count->Step() ? ClampToInt32(count->ColumnInt64(0)) : 0;
    count->Reset();
  }
  return info;
}

// Counts the reactions of ID2 on ID1's postings only, without the media that GetFriendshipInfo
// includes. When that count is 0, the stored reaction column of the connection is returned, in
// either direction.
int32_t TDatenbank::GetFriendshipReactionCount(int32_t ID1, int32_t ID2) {
  const int64_t reactions = GetTableValue(
      "SELECT count(*) FROM RZ_Reactions WHERE posting_id IN (SELECT unique_postingid FROM "
      "RZ_Postings WHERE rz_Profiles_ID = ?1) AND (profile_id = ?2)",
      {static_cast<int64_t>(ID1), static_cast<int64_t>(ID2)});
  if (reactions != 0) return ClampToInt32(reactions);
  return ClampToInt32(GetTableValue(
      "SELECT reaction FROM RZ_Friendship WHERE ((?1 = profile1_id) AND (?2 = profile2_id)) OR "
      "((?2 = profile1_id) AND (?1 = profile2_id));",
      {static_cast<int64_t>(ID1), static_cast<int64_t>(ID2)}));
}

// Counts profiles, so a friend linked through several connections counts once. The root is looked
// up by account number only, not by handle.
int32_t TDatenbank::GetUserFriendCount(const std::string& UserIDNumber) {
  return Guarded(int32_t{0}, [&] {
    const int32_t root = GetAccountDBID(UserIDNumber);
    return ClampToInt32(
        GetTableValue("SELECT count(id) FROM RZ_Profiles WHERE ((id in (SELECT profile1_id FROM "
                      "RZ_Friendship WHERE profile2_id = ?1)) OR (id in (SELECT profile2_id FROM "
                      "RZ_Friendship WHERE profile1_id = ?1)));",
                      {static_cast<int64_t>(root)}));
  });
}

int32_t TDatenbank::GetUserFriendCountType(const std::string& UserIDNumber,
                                           TFriendshipType FriendshipType) {
  // A kind without a stored code (page likes) has no connections to count.
  const auto code = FriendshipKindCode(FriendshipType);
  if (!code) return 0;
  // The join gives one row per connection with the kind, so this counts connections rather than
  // profiles.
  return Guarded(int32_t{0}, [&] {
    const int32_t root = GetAccountDBID(UserIDNumber);
    return ClampToInt32(GetTableValue(
        "SELECT count(p.id) FROM RZ_Friendship as p INNER JOIN RZ_FriendshipTypes as t ON "
        "p.id = t.friendship_id WHERE ((p.id in (SELECT id FROM RZ_Friendship WHERE "
        "profile2_id = ?1)) OR (p.id in (SELECT id FROM RZ_Friendship WHERE profile1_id = ?1))) "
        "AND (t.friendship_type = ?2); ",
        {static_cast<int64_t>(root), static_cast<int64_t>(*code)}));
  });
}

// ---- Friend lists ------------------------------------------------------------------------------

TSNUserArray TDatenbank::GetUserFriends(const std::string& RootID) {
  // The root is looked up by account number, and every connection kind counts. ReadProfileRows
  // fills in the field list and the detail texts.
  return ReadProfileRows(
      "SELECT [[FIELDS]] FROM RZ_Profiles WHERE ((id in (SELECT profile1_id FROM RZ_Friendship "
      "WHERE profile2_id = ?1)) OR (id in (SELECT profile2_id FROM RZ_Friendship WHERE "
      "profile1_id = ?1)));",
      {static_cast<int64_t>(GetAccountDBID(RootID))});
}

// Appends to UserResult without clearing it first.
void TDatenbank::GetUserFriends(const std::string& RootID, TSNUserList& UserResult) {
  for (TSNUserData& user : GetUserFriends(RootID)) UserResult.push_back(std::move(user));
}

void TDatenbank::GetUserFriends(const TSNUserData& rootUser, TSNUserList& UserResult) {
  GetUserFriends(rootUser.UserIDNumber, UserResult);
}

void TDatenbank::GetUserFriends(const std::string& RootID, TSNUserList& UserResult,
                                TFriendshipTypeFlags friendshipTypes) {
  // No kind with a stored code requested: no connection qualifies.
  const std::string condition = KindCondition(friendshipTypes);
  if (condition.empty()) return;
  const std::string kindFilter =
      "(id in (SELECT friendship_id FROM RZ_FriendshipTypes WHERE (" + condition + " )))";
  auto friends = ReadProfileRows(
      "SELECT [[FIELDS]] FROM RZ_Profiles WHERE (id in (SELECT profile1_id FROM RZ_Friendship "
      "WHERE (profile2_id = ?1) AND " +
          kindFilter +
          ")) OR (id in (SELECT profile2_id FROM RZ_Friendship WHERE (profile1_id = ?1) AND " +
          kindFilter + "));",
      {static_cast<int64_t>(GetAccountDBID(RootID))});
  for (TSNUserData& user : friends) UserResult.push_back(std::move(user));
}

// Each friend costs one GetFriendshipInfo call, which runs the connection query and six reaction
// counts.
TSNContactData TDatenbank::GetUserContacts(const TSNUserData& rootUser) {
  TSNContactData result;
  result.user = rootUser;
  result.contacts = std::make_shared<TSNContactInfoList>();
  TSNUserList friends;
  GetUserFriends(rootUser.UserIDNumber, friends);
  for (TSNUserData& user : friends) {
    const TFriendshipInfo info = GetFriendshipInfo(rootUser.DBID, user.DBID);
    // When several connections link the pair, these are the kinds of the last one
    // GetFriendshipInfo read.
    const TFriendshipTypeFlags kinds = info.FriendshipType;
    result.contacts->push_back(TSNContactInfo{std::move(user), kinds});
    TtypeStats& stats = result.stats;
    using enum TFriendshipType;
    // A contact with several kinds raises several counters, so the stats can add up to more than
    // the number of contacts.
    if (kinds.Contains(FTFriend)) ++stats.Friend;
    if (kinds.Contains(FTFollower)) ++stats.Follower;
    if (kinds.Contains(FTReaction)) ++stats.Reaction;
    if (kinds.Contains(FTComment)) ++stats.Comment;
    if (kinds.Contains(FTUserentry)) ++stats.Userentry;
    if (kinds.Contains(FTQuote)) ++stats.Quote;
    if (kinds.Contains(FTPagelikes)) ++stats.Pagelikes;
  }
  return result;
}

TSNUserArray TDatenbank::GetUserListForFriednload(const std::string& RootID, bool Update) {
  // Both directions need a friend, follower or comment connection; the load flags then
  // filter the profiles found either way.
  const std::string kindFilter =
      "(id in (SELECT friendship_id FROM RZ_FriendshipTypes WHERE "
      "((Friendship_Type in (0,1,3)) )))";
  // With Update set, only profiles whose friends_loaded is still 0 are listed.
  return ReadProfileRows(
      "SELECT [[FIELDS]] FROM RZ_Profiles WHERE ((id in (SELECT profile1_id FROM RZ_Friendship "
      "WHERE (profile2_id = ?1) AND " +
          kindFilter +
          ")) OR (id in (SELECT profile2_id FROM RZ_Friendship WHERE (profile1_id = ?1) AND " +
          kindFilter + "))) AND (friends_have_to_load = 1)" +
          (Update ? " AND (friends_loaded = 0);" : ";"),
      {static_cast<int64_t>(GetAccountDBID(RootID))});
}

}  // namespace kvr
