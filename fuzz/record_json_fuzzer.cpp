// The records' JSON readers on arbitrary text. A reader never raises and keeps what it read;
// what a record writes must be JSON, and read back it must give the same text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/errors.h"
#include "common/json.h"
#include "fuzz_support.h"
#include "records/chatmessage.h"
#include "records/contact_data.h"
#include "records/foto_data.h"
#include "records/posting_data.h"
#include "records/user_data.h"
#include "records/visit_data.h"

namespace {

using kvr::fuzz::Fail;

void CheckIsJson(const std::string& text, const char* record) {
  try {
    (void)kvr::ParseJson(text);
  } catch (const kvr::TJSONObject::exception& e) {
    Fail(std::string(record) + " wrote text that is no JSON: " + e.what());
  }
}

template <typename TRecord>
std::string ReadAndWrite(std::string_view text) {
  TRecord record;
  record.importJSON(text);
  return record.toJSON();
}

// Reads `text` into a fresh record and writes it, twice more on what was written. A value the
// reader refuses (a date before 1902) may change once, to what a new record holds; after that
// what is written must read back unchanged.
template <typename TRecord>
void ReadWriteRead(std::string_view text, const char* record) {
  const std::string first = ReadAndWrite<TRecord>(text);
  CheckIsJson(first, record);
  const std::string second = ReadAndWrite<TRecord>(first);
  CheckIsJson(second, record);
  if (ReadAndWrite<TRecord>(second) != second)
    Fail(std::string(record) + " does not read back what it wrote: " + second);
}

void ReadContacts(std::string_view text) {
  kvr::TJSONObject value;
  try {
    value = kvr::ParseJson(text);
  } catch (const kvr::TJSONObject::exception&) {
    return;
  }
  // These readers raise on a missing key or a value of the wrong kind, and only so.
  try {
    kvr::TSNContactData contacts;
    contacts.fromJSONObject(value);
    CheckIsJson(kvr::ToCompactJson(contacts.toJSONObject()), "contact data");
  } catch (const kvr::EKVRError&) {
  }
  try {
    kvr::TSNContactInfo contact;
    contact.fromJSONObject(value);
    CheckIsJson(kvr::ToCompactJson(contact.toJSONObject()), "contact");
  } catch (const kvr::EKVRError&) {
  }
  try {
    kvr::TtypeStats stats;
    stats.fromJSONObject(value);
    CheckIsJson(kvr::ToCompactJson(stats.toJSONObject()), "contact counts");
  } catch (const kvr::EKVRError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ReadWriteRead<kvr::TSNUserData>(text, "profile");
  ReadWriteRead<kvr::TSNPostingData>(text, "posting");
  ReadWriteRead<kvr::TSNCommentData>(text, "comment");
  ReadWriteRead<kvr::TSNReactionData>(text, "reaction");
  ReadWriteRead<kvr::TSNFotoData>(text, "media item");
  ReadWriteRead<kvr::TSNChatmessage>(text, "chat message");
  ReadWriteRead<kvr::TSNVisitData>(text, "visit");
  ReadContacts(text);

  const std::vector<std::string> tags = kvr::JsonToTags(text);
  const std::string tagText = kvr::TagsToJson(tags);
  CheckIsJson(tagText, "tag list");
  if (kvr::JsonToTags(tagText) != tags) Fail("tags do not read back: " + tagText);
  return 0;
}
