// Profile reads: profile rows with their detail texts, single profiles and profile values,
// and the profile cache of a bulk read.

#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <utility>

#include "casedb/datenbank.h"
#include "casedb/profile_cache.h"
#include "casedb/profile_rows.h"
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
  TProfileCache loaded;
  {
    auto stmt = Prepare(WithProfileFields("SELECT [[FIELDS]] FROM RZ_Profiles;"));
    while (stmt->Step()) {
      const size_t index = loaded.profiles.size();
      // The keys are taken as stored, before the row readers convert the values.
      if (const auto id = StoredInteger(*stmt, 4)) loaded.indexById.emplace(*id, index);
      if (auto account = StoredText(*stmt, 0))
        loaded.indexByAccount.emplace(std::move(*account), index);
      if (auto handle = StoredText(*stmt, 1))
        loaded.indexByHandle.emplace(std::move(*handle), index);
      ReadProfileColumns(*stmt, loaded.profiles.emplace_back(), ProfileFieldCount);
    }
  }
  FillDetailTexts(loaded.profiles);
  cache.profiles = std::move(loaded.profiles);
  cache.indexById = std::move(loaded.indexById);
  cache.indexByAccount = std::move(loaded.indexByAccount);
  cache.indexByHandle = std::move(loaded.indexByHandle);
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
  if (BulkProfileCache()) return CachedProfiles().profiles;
  return ReadProfileRows("SELECT [[FIELDS]] FROM RZ_Profiles;");
}

TSNUserArray TDatenbank::GetProfileList() {
  return ReadProfileRows("SELECT [[FIELDS]] FROM RZ_Profiles ORDER BY profile_id_name ASC;");
}

TSNUserData TDatenbank::GetUser(int32_t DBID) {
  try {
    if (BulkProfileCache()) {
      const TProfileCache& cache = CachedProfiles();
      const auto it = cache.indexById.find(DBID);
      return it == cache.indexById.end() ? EmptyProfile() : cache.profiles[it->second];
    }
    auto rows = ReadProfileRows("SELECT [[FIELDS]] FROM RZ_Profiles WHERE id = ? ;",
                                {static_cast<int64_t>(DBID)});
    if (!rows.empty()) return std::move(rows.front());
  } catch (const EDatabaseError&) {
    // A profile that cannot be read is reported as not found.
  }
  return EmptyProfile();
}

TSNUserData TDatenbank::GetUser(const std::string& UserIDNumber) {
  try {
    if (BulkProfileCache()) {
      const TProfileCache& cache = CachedProfiles();
      const auto it = cache.indexByAccount.find(UserIDNumber);
      return it == cache.indexByAccount.end() ? EmptyProfile() : cache.profiles[it->second];
    }
    auto rows =
        ReadProfileRows("SELECT [[FIELDS]] FROM RZ_Profiles WHERE profile_id = ?;", {UserIDNumber});
    if (!rows.empty()) return std::move(rows.front());
  } catch (const EDatabaseError&) {
    // A profile that cannot be read is reported as not found.
  }
  return EmptyProfile();
}

int32_t TDatenbank::GetProfileID(const std::string& Profile_ID) {
  if (BulkProfileCache()) {
    // The first profile in table order whose account or handle is the key.
    const TProfileCache& cache = CachedProfiles();
    size_t first = cache.profiles.size();
    if (const auto it = cache.indexByAccount.find(Profile_ID); it != cache.indexByAccount.end())
      first = it->second;
    if (const auto it = cache.indexByHandle.find(Profile_ID); it != cache.indexByHandle.end())
      first = std::min(first, it->second);
    return first < cache.profiles.size() ? cache.profiles[first].DBID : 0;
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
    const TProfileCache& cache = CachedProfiles();
    const auto it = cache.indexByAccount.find(account);
    return it == cache.indexByAccount.end() ? 0 : cache.profiles[it->second].DBID;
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
    const TDetailEntryMap& entries = CachedDetailEntries();
    if (const auto it = entries.byProfileId.find(dbid); it != entries.byProfileId.end()) {
      for (const TCachedDetail& entry : it->second)
        if (DetailType.empty() || !entry.typeIsNull) Ergebnis.push_back(entry.detail);
    }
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
      entries.byProfileId[*profileId].push_back({ReadDetailEntry(*stmt), typeIsNull});
    }
  }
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
