/*
 * Converts a location event to and from JSON and to plain text, and orders events by time. The
 * visit type decides which one of four connected records is written and read. VisitConnectedKey
 * supplies that key to both the writer and the reader, so they stay in step, and VisitTypeWord and
 * VisitTypeFromWord map the type to and from its stored name. Coordinates go out as decimal text
 * and must come back as numbers, while the timestamp travels as Unix-time text. getUniqueID,
 * CompareVisits and SortVisits work only from account numbers and times.
 */
#include "records/visit_data.h"

#include <algorithm>

#include "common/strutil.h"
#include "common/text_helpers.h"
#include "records/record_json.h"
#include "records/timestamp_format.h"

namespace kvr {

// SNVTVisit falls out of the switch, as does any value outside the four kinds, so both get
// "locationProfile".
const char* VisitConnectedKey(TSNVisitType type) {
  switch (type) {
    case TSNVisitType::SNVTPosting:
      return "connectedPosting";
    case TSNVisitType::SNVTMedia:
      return "connectedMedia";
    case TSNVisitType::SNVTChat:
      return "connectedChatmessage";
    case TSNVisitType::SNVTVisit:
      break;
  }
  return "locationProfile";
}

namespace {

std::string ProfileValues(const TSNUserData& user, std::string_view separator) {
  return user.UserName + std::string(separator) + user.UserID + std::string(separator) +
         user.UserIDNumber;
}

double ReadCoordinate(const TJSONObject& object, std::string_view key) {
  const auto value = ParseFloat(ReadText(object, key));
  // A missing or non-numeric coordinate throws TReadStop instead of defaulting to 0, so no field
  // after it in importJSON is assigned.
  if (!value) throw TReadStop{};
  return *value;
}

}  // namespace

// Matching is exact and case-sensitive, so "snvtposting" reads as SNVTVisit.
TSNVisitType VisitTypeFromWord(std::string_view word) {
  if (word == "SNVTPosting") return TSNVisitType::SNVTPosting;
  if (word == "SNVTMedia") return TSNVisitType::SNVTMedia;
  if (word == "SNVTChat") return TSNVisitType::SNVTChat;
  return TSNVisitType::SNVTVisit;
}

void VisitTypeToWord(TSNVisitType type, std::string& word) {
  switch (type) {
    case TSNVisitType::SNVTVisit:
      word = "SNVTVisit";
      return;
    case TSNVisitType::SNVTPosting:
      word = "SNVTPosting";
      return;
    case TSNVisitType::SNVTMedia:
      word = "SNVTMedia";
      return;
    case TSNVisitType::SNVTChat:
      word = "SNVTChat";
      return;
  }
}

std::string VisitTypeWord(TSNVisitType type) {
  std::string word;
  VisitTypeToWord(type, word);
  return word;
}

// The result is false only when both coordinates are exactly 0 and the time lies before the Unix
// epoch.
bool TSNVisitData::isValide() const {
  return latitude != 0 || longitude != 0 || DateTimeToUnix(timestamp) >= 0;
}

TJSONObject TSNVisitData::toJSONObject() const {
  TJSONObject object = TJSONObject::object();
  object["id"] = std::to_string(DBID);
  object["visitorProfile"] = visitorProfile.toJSONObject();
  object["visitType"] = VisitTypeWord(visitType);
  // importJSON looks the item up through the same key function, applied to the type it has just
  // read back.
  const char* connected = VisitConnectedKey(visitType);
  switch (visitType) {
    case TSNVisitType::SNVTPosting:
      object[connected] = connectedPosting.toJSONObject("");
      break;
    case TSNVisitType::SNVTMedia:
      object[connected] = connectedMedia.toJSONObject();
      break;
    case TSNVisitType::SNVTChat:
      object[connected] = connectedChatmessage.toJSONObject();
      break;
    default:
      object[connected] = locationProfile.toJSONObject();
      break;
  }
  object["latitude"] = FormatFloat(latitude);
  object["longitude"] = FormatFloat(longitude);
  object["address"] = address;
  object["origin"] = origin;
  object["timestamp"] = UnixTimeText(timestamp);
  return object;
}

std::string TSNVisitData::toJSON() const { return ToCompactJson(toJSONObject()); }

void TSNVisitData::importJSON(std::string_view aJSON) {
  ReadJsonText(aJSON, [this](const TJSONObject& value) {
    DBID = ReadInt32(value, "id");
    ReadNestedUser(ReadValue(value, "visitorProfile"), visitorProfile);
    // The type must be read before the connected item, because it selects the key to look up.
    visitType = VisitTypeFromWord(ReadText(value, "visitType"));
    const TJSONObject& connected = ReadValue(value, VisitConnectedKey(visitType));
    switch (visitType) {
      case TSNVisitType::SNVTPosting:
        ReadPostingValue(connected, connectedPosting);
        break;
      case TSNVisitType::SNVTMedia:
        ReadFotoValue(connected, connectedMedia);
        break;
      case TSNVisitType::SNVTChat:
        ReadChatmessageValue(connected, connectedChatmessage);
        break;
      case TSNVisitType::SNVTVisit:
        ReadNestedUser(connected, locationProfile);
        break;
    }
    // If latitude is bad, longitude, address, origin and timestamp keep the values they had before
    // the call.
    latitude = ReadCoordinate(value, "latitude");
    longitude = ReadCoordinate(value, "longitude");
    address = ReadText(value, "address");
    origin = ReadText(value, "origin");
    timestamp = ReadUnixTime(value, "timestamp");
  });
}

std::string TSNVisitData::toText(bool multiline) const {
  // The time is formatted once with the user's locale and used by both layouts.
  const std::string time = formatTimestampUTC(timestamp);
  if (multiline) {
    return "Visitor Profile:  " + ProfileValues(visitorProfile, ", ") + "\n" +
           "Location Profile: " + ProfileValues(locationProfile, ", ") + "\n" +
           "Latitude:         " + FormatFloat(latitude) + "\n" +   //
           "Longitude:        " + FormatFloat(longitude) + "\n" +  //
           "Address:          " + address + "\n" +                 //
           "Origin:           " + origin + "\n" +                  //
           "Timestamp:        " + time + "\n";
  }
  // The single-line form leaves out the origin and ends with a trailing comma.
  return ProfileValues(visitorProfile, ",") + "," + ProfileValues(locationProfile, ",") + "," +
         FormatFloat(latitude) + "," + FormatFloat(longitude) + "," + address + "," + time + ",";
}

// Only the two account numbers and the timestamp text feed the id; the result is not stored in
// uniqueID.
int32_t TSNVisitData::getUniqueID() const {
  return AbsSigned32(TextCRC32(visitorProfile.UserIDNumber + locationProfile.UserIDNumber +
                               UnixTimeText(timestamp)));
}

int CompareVisits(const TSNVisitData& a, const TSNVisitData& b) {
  // Both times cut to 32 bits and subtracted with 32-bit wrap-around.
  const auto first = static_cast<uint32_t>(DateTimeToUnix(a.timestamp));
  // Times 100 and 40 give 60, and a positive result means `a` is later; equal times give 0.
  const auto second = static_cast<uint32_t>(DateTimeToUnix(b.timestamp));
  return static_cast<int32_t>(first - second);
}

void SortVisits(TSNVisitList& list) {
  // Ordered by the full 64-bit seconds: the 32-bit difference wraps for visits more than
  // 68 years apart and is then no ordering at all. It agrees with CompareVisits otherwise.
  std::stable_sort(list.begin(), list.end(), [](const TSNVisitData& a, const TSNVisitData& b) {
    // stable_sort keeps visits with the same second in their input order.
    return DateTimeToUnix(a.timestamp) < DateTimeToUnix(b.timestamp);
  });
}

}  // namespace kvr
