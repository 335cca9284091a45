#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/datetime.h"
#include "common/json.h"
#include "records/chatmessage.h"
#include "records/foto_data.h"
#include "records/posting_data.h"
#include "records/user_data.h"

namespace kvr {

enum class TSNVisitType : uint8_t { SNVTVisit = 0, SNVTPosting = 1, SNVTMedia = 2, SNVTChat = 3 };

// "SNVTPosting", "SNVTMedia", "SNVTChat" give their kinds; any other text SNVTVisit.
TSNVisitType VisitTypeFromWord(std::string_view word);
// The type's own name; a value outside 0..3 leaves `word` as it was.
void VisitTypeToWord(TSNVisitType type, std::string& word);
std::string VisitTypeWord(TSNVisitType type);
// The key under which a visit of this type carries its connected item; a value outside 0..3
// reads back as SNVTVisit, so it carries the location profile.
const char* VisitConnectedKey(TSNVisitType type);

// One location event of a case.
struct TSNVisitData {
  int32_t DBID = 0;
  int32_t uniqueID = 0;
  TSNUserData visitorProfile;
  TSNUserData locationProfile;
  TSNPostingData connectedPosting;
  TSNFotoData connectedMedia;
  TSNChatmessage connectedChatmessage;
  TSNVisitType visitType = TSNVisitType::SNVTVisit;
  double latitude = 0;
  double longitude = 0;
  std::string address;
  std::string origin;
  TDateTime timestamp = 0;

  bool isValide() const;
  // The key set the reader accepts, in its order; numbers as decimal text, coordinates with
  // "." (shortest text that reads back, at most 15 significant digits).
  TJSONObject toJSONObject() const;
  std::string toJSON() const;
  void importJSON(std::string_view aJSON);
  std::string toText(bool multiline) const;
  int32_t getUniqueID() const;
};

using TSNVisitList = std::vector<TSNVisitData>;

// The visit list's comparison: difference of the 32-bit Unix times, computed in 32 bits.
int CompareVisits(const TSNVisitData& a, const TSNVisitData& b);
// Sorts from the earliest to the latest visit (stable).
void SortVisits(TSNVisitList& list);

}  // namespace kvr
