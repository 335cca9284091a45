// Case-level records that are not collected content: case values and flag names, the audit
// protocol, the stored report, the history of viewed profiles, sub-networks, and search.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "casedb/datenbank.h"
#include "casedb/datenbank_internal.h"
#include "casedb/write_guard.h"
#include "common/json.h"

namespace kvr {

namespace {

// Case values are key/value rows of RZ_Project, one row per key.
void StoreProjectValue(TDatenbank& db, const std::string& key, const std::string& value) {
  if (db.GetTableValue("SELECT count(option) FROM RZ_Project WHERE option = ?;", {key}) == 0)
    db.ExecSQL("INSERT INTO RZ_Project (option, text) VALUES (?, ?)", {key, value});
  else
    db.ExecSQL("UPDATE RZ_Project SET text = ?  WHERE option = ?;", {value, key});
}

std::string FlagKey(int flagId) { return "flag" + std::to_string(flagId); }

TProtocolEvent NowEvent(TProtokolType type, const std::string& text, uint32_t referId) {
  TProtocolEvent event;
  const int64_t now = NowLocalUnix();
  event.Timestamp_Unix = static_cast<uint32_t>(now);
  event.Timestamp = UnixToDateTime(now);
  event.ProtcolType = type;
  event.text = text;
  event.refer_id = referId;
  return event;
}

void AddUseraction(TDatenbank& db, const TSNUserData& target, tUserActionType type) {
  tUseraction action;
  action.target = target;
  action.actionType = type;
  db.AddProtocol_Useraction(action);
}

std::string LikePattern(const std::string& text) { return "%" + text + "%"; }

// A case value that is not stored, or stored empty, reads "..".
std::string OrDots(std::string value) { return value.empty() ? ".." : value; }

}  // namespace

// ---- Case values ----------------------------------------------------------------------------

void TDatenbank::SetProjectData(const std::string& AProjectname, const std::string& AExaminerName,
                                const std::string& ACaseNr, const std::string& guid) {
  StoreProjectValue(*this, "projectname", AProjectname);
  StoreProjectValue(*this, "examiner", AExaminerName);
  StoreProjectValue(*this, "casenr", ACaseNr);
  StoreProjectValue(*this, "guid", guid);
}

std::string TDatenbank::GetProjectname() {
  return OrDots(GetTableString("SELECT text FROM RZ_Project WHERE option = 'projectname';"));
}

std::string TDatenbank::GetExaminer() {
  return OrDots(GetTableString("SELECT text FROM RZ_Project WHERE option = 'examiner';"));
}

std::string TDatenbank::GetCaseNr() {
  return OrDots(GetTableString("SELECT text FROM RZ_Project WHERE option = 'casenr';"));
}

std::string TDatenbank::GetGUID() {
  return GetTableString("SELECT text FROM RZ_Project WHERE option = 'guid';");
}

void TDatenbank::SetOptions_FacerecognitionFile(bool FileIsOK) {
  StoreProjectValue(*this, "FacerecognitionFile", FileIsOK ? "1" : "0");
}

bool TDatenbank::GetOptions_FacerecognitionFile() {
  return GetTableString("SELECT text FROM RZ_Project WHERE option = 'FacerecognitionFile';") == "1";
}

void TDatenbank::SetFlagname(int FlagID, const std::string& Text) {
  StoreProjectValue(*this, FlagKey(FlagID), Text);
}

// A flag that was never named is called "Flag <n>"; a stored empty name stays empty.
std::string TDatenbank::GetFlagname(int FlagID) {
  const std::string key = FlagKey(FlagID);
  if (GetTableValue("SELECT count(option) FROM RZ_Project WHERE option = ?;", {key}) == 0)
    return "Flag " + std::to_string(FlagID);
  return GetTableString("SELECT text FROM RZ_Project WHERE option = ?;", {key});
}

// ---- Protocol -------------------------------------------------------------------------------

// A protocol entry that cannot be written is lost without notice.
void TDatenbank::AddProtocolItem(const TProtocolEvent& InputEvent) {
  Guarded([&] {
    ExecSQL(
        "INSERT INTO RZ_Protocol (timestamp, protocol_type, ref_id, text) VALUES (?, ?, ?, ?);",
        {int64_t{InputEvent.Timestamp_Unix}, int64_t{static_cast<uint8_t>(InputEvent.ProtcolType)},
         int64_t{InputEvent.refer_id}, InputEvent.text});
  });
}

void TDatenbank::AddProtocol_Friendship(const std::string& DestProfileIDNumber,
                                        const std::string& Text) {
  const auto ref = static_cast<uint32_t>(GetProfileID(DestProfileIDNumber));
  AddProtocolItem(NowEvent(TProtokolType::ptAccount, Text, ref));
}

// An item that is not stored has the reference -1, kept as the unsigned 4294967295.
void TDatenbank::AddProtocol_Foto(const TSNFotoData& Foto, const std::string& Text) {
  const auto ref = static_cast<uint32_t>(GetFotoDBID(Foto.PhotoID));
  AddProtocolItem(NowEvent(TProtokolType::ptFoto, Text, ref));
}

void TDatenbank::AddProtocol_Post(const TSNPostingData& Post, const std::string& Text) {
  const auto ref = static_cast<uint32_t>(GetPostingDBID(Post.PostingID));
  AddProtocolItem(NowEvent(TProtokolType::ptPost, Text, ref));
}

// The entry text is {"info":...,"type":<ordinal>,"target":{profile}} in compact JSON.
void TDatenbank::AddProtocol_Useraction(const tUseraction& userAction) {
  TJSONObject action = TJSONObject::object();
  action["info"] = userAction.jsonString;
  action["type"] = static_cast<int>(userAction.actionType);
  action["target"] = userAction.target.toJSONObject();
  AddProtocolItem(NowEvent(TProtokolType::ptUseraction, ToCompactJson(action), 0));
}

void TDatenbank::AddProtocol_UseractionUser(const TSNUserData& target) {
  AddUseraction(*this, target, tUserActionType::uatUser);
}
void TDatenbank::AddProtocol_UseractionTimeline(const TSNUserData& target) {
  AddUseraction(*this, target, tUserActionType::uatTimeline);
}
void TDatenbank::AddProtocol_UseractionMedia(const TSNUserData& target) {
  AddUseraction(*this, target, tUserActionType::uatMedia);
}
void TDatenbank::AddProtocol_UseractionFriends(const TSNUserData& target) {
  AddUseraction(*this, target, tUserActionType::uatFriends);
}
void TDatenbank::AddProtocol_UseractionQuicksave(const TSNUserData& target) {
  AddUseraction(*this, target, tUserActionType::uatQuicksave);
}
void TDatenbank::AddProtocol_UseractionYoutube(const TSNUserData& target) {
  AddUseraction(*this, target, tUserActionType::uatYoutube);
}

namespace {

// Entries of one kind about one item, in table order. The reference is looked for as a
// signed number, so an item that is not stored (-1) finds nothing.
std::vector<TProtocolEvent> ReadProtocolRows(TStatement& rows, int32_t ref, TProtokolType type) {
  std::vector<TProtocolEvent> events;
  rows.Bind(1, int64_t{ref}).Bind(2, int64_t{static_cast<uint8_t>(type)});
  while (rows.Step()) {
    TProtocolEvent& event = events.emplace_back();
    event.Timestamp_Unix = static_cast<uint32_t>(rows.ColumnInt64(0));
    event.Timestamp = UnixToDateTime(rows.ColumnInt64(0));
    event.text = rows.ColumnText(1);
    event.ProtcolType = type;
    event.refer_id = static_cast<uint32_t>(ref);
  }
  return events;
}

constexpr const char* ProtocolQuery =
    "SELECT timestamp, text FROM RZ_Protocol WHERE (ref_id = ?) AND (protocol_type = ?);";

}  // namespace

std::vector<TProtocolEvent> TDatenbank::GetProtocol_User(const std::string& UserIDNumber) {
  const int32_t ref = GetProfileID(UserIDNumber);
  return ReadProtocolRows(*Prepare(ProtocolQuery), ref, TProtokolType::ptAccount);
}

std::vector<TProtocolEvent> TDatenbank::GetProtocol_Foto(uint32_t UniqueFotoID) {
  const int32_t ref = GetFotoDBID(UniqueFotoID);
  return ReadProtocolRows(*Prepare(ProtocolQuery), ref, TProtokolType::ptFoto);
}

std::vector<TProtocolEvent> TDatenbank::GetProtocol_Post(uint32_t UniquePostID) {
  const int32_t ref = GetPostingDBID(UniquePostID);
  return ReadProtocolRows(*Prepare(ProtocolQuery), ref, TProtokolType::ptPost);
}

// ---- Report ---------------------------------------------------------------------------------

TReportData TDatenbank::GetReport() {
  TReportData report{"{}", "{}"};
  auto stmt = Prepare("SELECT data, config FROM RZ_Reports;");
  if (stmt->Step()) {
    report.data_json = stmt->ColumnText(0);
    report.config_json = stmt->ColumnText(1);
  }
  return report;
}

// A case holds one report row: the first row is replaced, or one is added.
void TDatenbank::SetReport(const TReportData& data) {
  std::optional<int64_t> id;
  {
    auto stmt = Prepare("SELECT id FROM RZ_Reports;");
    if (stmt->Step()) id = stmt->ColumnInt64(0);
  }
  if (id)
    ExecSQL("UPDATE RZ_Reports SET data = ? , config = ? WHERE id = ?;",
            {data.data_json, data.config_json, *id});
  else
    ExecSQL("INSERT INTO RZ_Reports (data, config) VALUES(?, ?)",
            {data.data_json, data.config_json});
}

// ---- History of viewed profiles -------------------------------------------------------------

// Every viewing adds a row. A profile without address keeps the empty address.
void TDatenbank::AddHistoryProfile(const TSNUserData& UserData) {
  ExecSQL(
      "INSERT INTO RZ_History (profile_id, profile_id_name, name, url, timestamp) VALUES (?, ?, "
      "?, ?, ?);",
      {UserData.UserIDNumber, UserData.UserID, UserData.UserName, UserData.UserURL,
       NowLocalUnix()});
}

// Newest viewing first; only the stored fields are filled.
TSNUserList TDatenbank::GetHistoryProfilelist() {
  TSNUserList list;
  auto stmt = Prepare(
      "SELECT profile_id, profile_id_name, name, url, timestamp FROM RZ_History ORDER BY "
      "timestamp DESC");
  while (stmt->Step()) {
    TSNUserData& user = list.emplace_back();
    user.UserIDNumber = stmt->ColumnText(0);
    user.UserID = stmt->ColumnText(1);
    user.UserName = stmt->ColumnText(2);
    user.UserURL = stmt->ColumnText(3);
    user.History_timestamp = UnixToDateTime(stmt->ColumnInt64(4));
  }
  return list;
}

// ---- Sub-networks ---------------------------------------------------------------------------

// Members are stored under a savepoint, so the call works inside an open StartTransaction as
// well as on its own. Members inserted before a failing insert are kept; the failure is
// raised.
int32_t TDatenbank::AddSubnet(const std::string& name, const TSNUserArray& NetContent) {
  ExecSQL("INSERT INTO \"RZ_Subnet\" (\"name\")VALUES (?)", {name});
  const int64_t subnet = GetLastInsertRowID();
  ExecSQL("SAVEPOINT kvr_add_subnet;");
  try {
    for (const TSNUserData& member : NetContent)
      ExecSQL("INSERT INTO RZ_Subnetcontent (pid, subid) VALUES (?, ?);",
              {int64_t{member.DBID}, subnet});
  } catch (const EDatabaseError&) {
    ExecSQL("RELEASE SAVEPOINT kvr_add_subnet;");
    throw;
  }
  ExecSQL("RELEASE SAVEPOINT kvr_add_subnet;");
  return static_cast<int32_t>(subnet);
}

namespace {

struct TSubnetRow {
  int32_t id = 0;
  std::string name;
};

std::vector<TSubnetRow> ReadSubnetRows(TStatement& rows) {
  std::vector<TSubnetRow> result;
  while (rows.Step()) result.push_back({rows.ColumnInt(0), rows.ColumnText(1)});
  return result;
}

constexpr const char* SubnetMembersQuery =
    "SELECT [[FIELDS]] FROM RZ_Profiles where id in (SELECT pid FROM RZ_Subnetcontent WHERE "
    "subid = ?);";

}  // namespace

TNetworkArray TDatenbank::GetSubnet() {
  std::vector<TSubnetRow> rows;
  {
    auto stmt = Prepare("SELECT id, name FROM RZ_Subnet;");
    rows = ReadSubnetRows(*stmt);
  }
  TNetworkArray networks;
  for (const TSubnetRow& row : rows) {
    TNetwork& network = networks.emplace_back();
    network.subid = row.id;
    network.subname = row.name;
    network.Nodes = ReadProfileRows(SubnetMembersQuery, {int64_t{row.id}});
  }
  return networks;
}

// An id that no sub-network has gives an empty network.
TNetwork TDatenbank::GetSingleSubnet(int32_t SubID, bool GetNodes) {
  std::vector<TSubnetRow> rows;
  {
    auto stmt = Prepare("SELECT id, name FROM RZ_Subnet WHERE id = ?;");
    stmt->Bind(1, int64_t{SubID});
    rows = ReadSubnetRows(*stmt);
  }
  TNetwork network;
  for (const TSubnetRow& row : rows) {
    network.subid = row.id;
    network.subname = row.name;
    if (GetNodes) network.Nodes = ReadProfileRows(SubnetMembersQuery, {int64_t{row.id}});
  }
  return network;
}

void TDatenbank::SetSubnetName(int32_t id, const std::string& name) {
  ExecSQL("UPDATE RZ_Subnet SET name = ? WHERE id = ?;", {name, int64_t{id}});
}

void TDatenbank::DeleteSubnet(int32_t id) {
  ExecSQL("DELETE FROM RZ_Subnet  WHERE id = ?;", {int64_t{id}});
  ExecSQL("DELETE FROM RZ_Subnetcontent  WHERE subid = ?;", {int64_t{id}});
}

// ---- Search ---------------------------------------------------------------------------------

// The search text goes into LIKE patterns as it is, so "%" and "_" in it act as wildcards and
// only A-Z match without regard to case. Hits keep the order of the underlying read.
std::vector<TSearchResult> TDatenbank::search(const std::string& searchstring,
                                              TSearchResultType resultType) {
  std::vector<TSearchResult> hits;
  const std::string pattern = LikePattern(searchstring);
  auto addHit = [&](TSearchResultType type) -> TSearchResult& {
    TSearchResult& hit = hits.emplace_back();
    hit.searchItem = searchstring;
    hit.searchResultType = type;
    return hit;
  };
  switch (resultType) {
    case TSearchResultType::SRTPosting:
      // Posting hits are tagged as profile hits and carry the author as well.
      for (TSNPostingData& posting : GetPostings_byWhereStatement(
               "( title LIKE ? ) OR( content LIKE ? ) OR( location LIKE ? )", true, false, false,
               false, {pattern, pattern, pattern})) {
        TSearchResult& hit = addHit(TSearchResultType::SRTUser);
        hit.searchResultUseritem = posting.Userdata;
        hit.searchResultPostingitem = std::move(posting);
      }
      break;
    case TSearchResultType::SRTMedia:
      break;
    case TSearchResultType::SRTChat:
      for (TSNChatmessage& message : SearchChatmessages(searchstring))
        addHit(TSearchResultType::SRTChat).searchResultChatitem = std::move(message);
      break;
    case TSearchResultType::SRTUser:
      for (TSNUserData& user : SearchUser(searchstring,
                                          " OR (id in (SELECT RZ_Profiles_ID FROM "
                                          "RZ_Profiledetails WHERE detail_content LIKE ?))",
                                          {pattern}))
        addHit(TSearchResultType::SRTUser).searchResultUseritem = std::move(user);
      for (TSearchResult& hit : hits) {
        auto details = std::make_shared<std::vector<TSNUserdetails>>();
        GetUserdetails(*details, hit.searchResultUseritem.UserID, "");
        hit.searchResultUseritem.AccountDetails = std::move(details);
      }
      break;
    case TSearchResultType::SRTComment:
      for (TSNCommentData& comment : SearchComments(searchstring, false))
        addHit(TSearchResultType::SRTComment).searchResultCommentitem = std::move(comment);
      for (TSearchResult& hit : hits)
        GetPost(hit.searchResultCommentitem.PostingID, false, hit.searchResultPostingitem);
      break;
  }
  return hits;
}

}  // namespace kvr
