#include <string>

#include "casedb/datenbank.h"
#include "casedb/datenbank_content.h"
#include "casedb/datenbank_internal.h"

namespace kvr {

namespace {

// Each visit starts from an empty record and gets only the connected item of its own kind.
void ReadVisit(TDatenbank& db, const TStatement& row, TSNVisitData& visit) {
  visit.DBID = row.ColumnInt(0);
  visit.uniqueID = row.ColumnInt(1);
  visit.visitType = VisitTypeFromWord(row.ColumnText(2));
  visit.visitorProfile = db.GetUser(row.ColumnText(3));
  switch (visit.visitType) {
    case TSNVisitType::SNVTVisit:
      visit.locationProfile = db.GetUser(row.ColumnText(4));
      break;
    case TSNVisitType::SNVTPosting:
      db.GetPost(static_cast<uint32_t>(row.ColumnInt64(8)), true, visit.connectedPosting);
      break;
    case TSNVisitType::SNVTMedia:
      db.GetFoto(row.ColumnInt64(9), visit.connectedMedia);
      break;
    case TSNVisitType::SNVTChat:
      // A message that no longer exists gives the empty network id, which is looked up too.
      db.GetChatmessage(db.GetChatNetworkID(static_cast<uint64_t>(row.ColumnInt64(10))),
                        visit.connectedChatmessage, false);
      break;
  }
  visit.address = row.ColumnText(7);
  visit.latitude = row.ColumnDouble(5);
  visit.longitude = row.ColumnDouble(6);
  visit.timestamp = UnixToDateTime(row.ColumnInt64(11));
}

TSNVisitList ReadVisits(TDatenbank& db, TStatement& stmt) {
  TSNVisitList visits;
  while (stmt.Step()) {
    TSNVisitData visit;
    ReadVisit(db, stmt, visit);
    visits.push_back(std::move(visit));
  }
  return visits;
}

}  // namespace

TSNVisitList TDatenbank::GetVisits() {
  auto stmt = Prepare(std::string(VisitSelect) + " ORDER BY id");
  return ReadVisits(*this, *stmt);
}

TSNVisitList TDatenbank::GetVisits(const TSNUserData& profile) {
  auto stmt = Prepare(std::string(VisitSelect) + " WHERE id_visitor = ? ORDER BY id");
  stmt->Bind(1, profile.UserIDNumber);
  return ReadVisits(*this, *stmt);
}

}  // namespace kvr
