#include "common/json.h"
#include "common/strutil.h"
#include "records/posting_data.h"

namespace kvr {

std::string UnixTimeText(TDateTime value) { return std::to_string(DateTimeToUnix(value)); }

std::string TagsToJson(const std::vector<std::string>& tags) {
  TJSONObject array = TJSONObject::array();
  for (const auto& tag : tags) array.push_back(tag);
  return ToCompactJson(array);
}

std::vector<std::string> JsonToTags(std::string_view tagJson) {
  std::vector<std::string> tags;
  try {
    const TJSONObject parsed = ParseJson(tagJson);
    if (!parsed.is_array()) return {};
    for (const auto& item : parsed) {
      // A non-string element reads as its JSON text, as the object model's text value does.
      tags.push_back(item.is_string() ? item.get<std::string>() : ToCompactJson(item));
    }
  } catch (const std::exception&) {
    return {};
  }
  return tags;
}

}  // namespace kvr
