// Profile reads: profile rows with their detail texts, single profiles and profile values,
// and the profile cache of a bulk read.

#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "casedb/datenbank.h"
#include "casedb/datenbank_internal.h"
#include "casedb/profile_cache.h"
#include "casedb/profile_rows.h"
#include "casedb/write_guard.h"
#include "common/errors.h"
#include "common/strutil.h"

namespace kvr {

namespace {

// The result of a profile read that found nothing.
TSNUserData EmptyProfile() {
  TSNUserData user;
  user.clear();
  return user;
}

std::string WithProfileFields(std::string_view sql) {
  return ReplaceAll(sql, "[[FIELDS]]", ProfileFieldList);
}

// The first stored "CurrentCity" and "Hometown" entry per profile, in one pass. With
// `profileIdsJson` (a JSON array of DBIDs) only those profiles are read, through the index.
void ReadDetailTexts(TStatement& stmt, TDetailTextMap& texts) {
  while (stmt.Step()) {
    const auto profileId = StoredInteger(stmt, 0);
    if (!profileId) continue;
    TDetailTexts& entry = texts[*profileId];
    const bool isCity = stmt.ColumnText(1) == "CurrentCity";
    bool& seen = isCity ? entry.hasCurrentCity : entry.hasHometown;
    if (seen) continue;
    seen = true;
    (isCity ? entry.currentCity : entry.hometown) = stmt.ColumnText(2);
  }
}

void ApplyDetailTexts(const TDetailTextMap& texts, TSNUserArray& profiles) {
  for (TSNUserData& user : profiles) {
    const auto it = texts.find(user.DBID);
    if (it == texts.end()) continue;
    user.User_CurrentCity = it->second.currentCity;
    user.User_Hometown = it->second.hometown;
  }
}

// Columns detail_content, detail_subcontent, timestamp, detail_type.
TSNUserdetails ReadDetailEntry(const TStatement& row) {
  TSNUserdetails detail;
  detail.DetailType = row.ColumnText(3);
  detail.DetailMainContent = row.ColumnText(0);
  detail.DetailSubContent = row.ColumnText(1);
  detail.Timestamp = static_cast<uint32_t>(row.ColumnInt64(2));  // the stored seconds
  return detail;
}

constexpr std::string_view DetailTextsSql =
    "SELECT RZ_Profiles_ID, detail_type, detail_content FROM RZ_Profiledetails "
    "WHERE detail_type IN ('CurrentCity', 'Hometown') ORDER BY id;";
constexpr std::string_view DetailTextsOfProfilesSql =
    "SELECT RZ_Profiles_ID, detail_type, detail_content FROM RZ_Profiledetails "
    "WHERE detail_type IN ('CurrentCity', 'Hometown') AND "
    "RZ_Profiles_ID IN (SELECT value FROM json_each(?)) ORDER BY id;";

}  // namespace

// ---- Bulk read cache ---------------------------------------------------------------------

TProfileCache* TDatenbank::BulkProfileCache() {
  if (!FBulkRead) return nullptr;
  if (!FProfileCache) FProfileCache = std::make_unique<TProfileCache>();
  return FProfileCache.get();
}

const TProfileCache& TDatenbank::CachedProfiles() {
  TProfileCache& cache = *BulkProfileCache();
  if (cache.profilesLoaded) return cache;
  // The detail texts first, so that each profile is stored whole as it is read. They are
  // kept only when they were cached already: the profiles hold them from now on.
  TDetailTextMap loadedTexts;
  if (!cache.detailTexts) {
    auto stmt = Prepare(DetailTextsSql);
    ReadDetailTexts(*stmt, loadedTexts);
  }
  const TDetailTextMap& texts = cache.detailTexts ? *cache.detailTexts : loadedTexts;
  TProfileStore store;
  {
    auto stmt = Prepare(WithProfileFields("SELECT [[FIELDS]] FROM RZ_Profiles;"));
    TSNUserData user;
    while (stmt->Step()) {
      // The keys are taken as stored, before the row readers convert the values.
      const std::optional<int64_t> id = StoredInteger(*stmt, 4);
      const std::optional<std::string> account = StoredText(*stmt, 0);
      const std::optional<std::string> handle = StoredText(*stmt, 1);
      ReadProfileColumns(*stmt, user, ProfileFieldCount);
      const auto detail = texts.find(user.DBID);
      user.User_CurrentCity = detail == texts.end() ? std::string() : detail->second.currentCity;
      user.User_Hometown = detail == texts.end() ? std::string() : detail->second.hometown;
      store.Add(user, id, account ? std::optional<std::string_view>(*account) : std::nullopt,
                handle ? std::optional<std::string_view>(*handle) : std::nullopt);
    }
  }
  store.Finish();
  cache.profiles = std::move(store);
  cache.profilesLoaded = true;
  return cache;
}

void TDatenbank::FillDetailTexts(TSNUserArray& profiles) {
  if (profiles.empty()) return;
  if (TProfileCache* cache = BulkProfileCache()) {
    if (!cache->detailTexts) {
      TDetailTextMap texts;
      auto stmt = Prepare(DetailTextsSql);
      ReadDetailTexts(*stmt, texts);
      cache->detailTexts = std::move(texts);
    }
    ApplyDetailTexts(*cache->detailTexts, profiles);
    return;
  }
  std::string ids = "[";
  for (const TSNUserData& user : profiles) {
    if (ids.size() > 1) ids += ',';
    ids += std::to_string(user.DBID);
  }
  ids += ']';
  TDetailTextMap texts;
  auto stmt = Prepare(DetailTextsOfProfilesSql);
  stmt->Bind(1, ids);
  ReadDetailTexts(*stmt, texts);
  ApplyDetailTexts(texts, profiles);
}

// ---- Profile rows ----------------------------------------------------------------------------

TSNUserArray TDatenbank::ReadProfileRows(std::string_view sqlWithFieldsPlaceholder,
                                         const TSqlParams& params) {
  TSNUserArray result;
  {
    auto stmt = Prepare(WithProfileFields(sqlWithFieldsPlaceholder));
    stmt->BindAll(params);
    while (stmt->Step()) ReadProfileColumns(*stmt, result.emplace_back(), ProfileFieldCount);
  }
  FillDetailTexts(result);
  return result;
}

TSNUserArray TDatenbank::GetNetwork_Nodes() {
  if (BulkProfileCache()) {
    const TProfileStore& store = CachedProfiles().profiles;
    TSNUserArray profiles;
    profiles.reserve(store.Size());
    for (size_t i = 0; i < store.Size(); ++i) profiles.push_back(store.Get(i));
    return profiles;
  }
  return ReadProfileRows("SELECT [[FIELDS]] FROM RZ_Profiles;");
}

TSNUserArray TDatenbank::GetProfileList() {
  return ReadProfileRows("SELECT [[FIELDS]] FROM RZ_Profiles ORDER BY profile_id_name ASC;");
}

TSNUserData TDatenbank::GetUser(int32_t DBID) {
  std::optional<TSNUserData> found;
  Guarded([&] {
    if (BulkProfileCache()) {
      const TProfileStore& store = CachedProfiles().profiles;
      const size_t index = store.FindById(DBID);
      if (index != store.Size()) found = store.Get(index);
      return;
    }
    auto rows = ReadProfileRows("SELECT [[FIELDS]] FROM RZ_Profiles WHERE id = ? ;",
                                {static_cast<int64_t>(DBID)});
    if (!rows.empty()) found = std::move(rows.front());
  });
  return found ? std::move(*found) : EmptyProfile();
}

TSNUserData TDatenbank::GetUser(const std::string& UserIDNumber) {
  std::optional<TSNUserData> found;
  Guarded([&] {
    if (BulkProfileCache()) {
      const TProfileStore& store = CachedProfiles().profiles;
      const size_t index = store.FindByAccount(UserIDNumber);
      if (index != store.Size()) found = store.Get(index);
      return;
    }
    auto rows =
        ReadProfileRows("SELECT [[FIELDS]] FROM RZ_Profiles WHERE profile_id = ?;", {UserIDNumber});
    if (!rows.empty()) found = std::move(rows.front());
  });
  return found ? std::move(*found) : EmptyProfile();
}

int32_t TDatenbank::GetProfileID(const std::string& Profile_ID) {
  if (BulkProfileCache()) {
    // The first profile in table order whose account or handle is the key.
    const TProfileStore& store = CachedProfiles().profiles;
    const size_t first = std::min(store.FindByAccount(Profile_ID), store.FindByHandle(Profile_ID));
    return first < store.Size() ? store.DBID(first) : 0;
  }
  return ClampToInt32(
      GetTableValue("SELECT id FROM RZ_Profiles WHERE (profile_id = ?1) OR (profile_id_name = ?1);",
                    {Profile_ID}));
}

bool TDatenbank::ProfileExists(const std::string& Profile_ID) {
  return GetProfileID(Profile_ID) > 0;
}

int32_t TDatenbank::GetAccountDBID(const std::string& account) {
  if (BulkProfileCache()) {
    const TProfileStore& store = CachedProfiles().profiles;
    const size_t index = store.FindByAccount(account);
    return index == store.Size() ? 0 : store.DBID(index);
  }
  return ClampToInt32(GetTableValue("SELECT id FROM RZ_Profiles WHERE profile_id = ?;", {account}));
}

// ---- Profile values ----------------------------------------------------------------------------

std::string TDatenbank::GetProfileDetails(const std::string& ProfileID) {
  return GetTableString("SELECT profile_details FROM RZ_Profiles  WHERE profile_id = ?;",
                        {ProfileID});
}

std::string TDatenbank::GetProfileNotes(const std::string& ProfileID) {
  return GetTableString("SELECT profile_notes FROM RZ_Profiles  WHERE profile_id = ?;",
                        {ProfileID});
}

bool TDatenbank::GetProfileFlag(int FlagID, const std::string& ProfileID) {
  // Only the five flag columns exist; another number names no flag.
  if (FlagID < 1 || FlagID > 5) return false;
  auto stmt =
      Prepare("SELECT flag" + std::to_string(FlagID) + " FROM RZ_Profiles  WHERE profile_id = ?;");
  stmt->Bind(1, ProfileID);
  return stmt->Step() && StoredIsOne(*stmt, 0);
}

void TDatenbank::GetUserdetails(TSNUserdetailsList& Ergebnis, const std::string& UserID,
                                const std::string& DetailType) {
  const int32_t dbid = GetProfileID(UserID);
  // The export asks for every type ("%") of every profile: a bulk read serves that from all
  // entries read in one pass. "%" matches every entry whose type is not NULL.
  if ((DetailType.empty() || DetailType == "%") && BulkProfileCache()) {
    CachedDetailEntries().AppendTo(dbid, DetailType.empty(), Ergebnis);
    return;
  }
  // LIKE keeps "%" and "_" as wildcards and ignores the case of ASCII letters. The entries
  // come in table order, whichever index the query runs on.
  auto stmt =
      Prepare(DetailType.empty()
                  ? "SELECT detail_content, detail_subcontent, timestamp, detail_type "
                    "FROM RZ_Profiledetails WHERE (RZ_Profiles_ID = ?2) ORDER BY id;"
                  : "SELECT detail_content, detail_subcontent, timestamp, detail_type "
                    "FROM RZ_Profiledetails WHERE (detail_type LIKE ?1) AND (RZ_Profiles_ID = ?2) "
                    "ORDER BY id;");
  if (!DetailType.empty()) stmt->Bind(1, DetailType);
  stmt->Bind(2, dbid);
  while (stmt->Step()) Ergebnis.push_back(ReadDetailEntry(*stmt));
}

const TDetailEntryMap& TDatenbank::CachedDetailEntries() {
  TProfileCache& cache = *BulkProfileCache();
  if (cache.detailEntries) return *cache.detailEntries;
  TDetailEntryMap entries;
  {
    auto stmt = Prepare(
        "SELECT detail_content, detail_subcontent, timestamp, detail_type, RZ_Profiles_ID "
        "FROM RZ_Profiledetails ORDER BY id;");
    while (stmt->Step()) {
      const auto profileId = StoredInteger(*stmt, 4);
      if (!profileId) continue;
      const bool typeIsNull = stmt->IsNull(3);
      entries.Add(*profileId, ReadDetailEntry(*stmt), typeIsNull);
    }
  }
  entries.Finish();
  cache.detailEntries = std::move(entries);
  return *cache.detailEntries;
}

TSNUserArray TDatenbank::SearchUser(const std::string& SearchString,
                                    const std::string& AdditionalWhereClause,
                                    const TSqlParams& clauseParams) {
  const std::string sql = WithProfileFields(
      "SELECT [[FIELDS]] FROM RZ_Profiles WHERE (profile_id LIKE ?1) OR "
      "(profile_id_name LIKE ?1) OR (name LIKE ?1)" +
      AdditionalWhereClause);
  TSNUserArray result;
  {
    auto stmt = Prepare(sql);
    stmt->Bind(1, "%" + SearchString + "%");
    // The clause's values go to the last parameters of the statement, numbered or not; more
    // values than parameters fail on binding.
    const int count = sqlite3_bind_parameter_count(stmt->Handle());
    stmt->BindAll(clauseParams, std::max(2, count - static_cast<int>(clauseParams.size()) + 1));
    while (stmt->Step()) ReadProfileColumns(*stmt, result.emplace_back(), ProfileFieldCount);
  }
  FillDetailTexts(result);
  return result;
}

}  // namespace kvr
