#pragma once

// Helpers shared by the content reads: postings, comments, reactions, media, chat messages
// and visits.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "casedb/statement.h"
#include "common/datetime.h"
#include "records/chatmessage.h"
#include "records/posting_data.h"

namespace kvr {

class TDatenbank;

// Full posting select list (column positions as in BuildPosting).
inline constexpr std::string_view PostingSelectFull =
    "SELECT unique_postingid, RZ_Profiles_ID, profile_id1, profile_id2, timestamp, posting_url, "
    "location, title, image_filename, quoted_RZ_Profiles_ID, quited_profile_id1, "
    "quoted_profile_id2, sourcecode, content, css, style_id, unique_postingid_network, "
    "video_url, video_filename, comments, likes, tags, quoted_content FROM RZ_Postings";
// The light list reads the six content columns as NULL (empty text, 0).
inline constexpr std::string_view PostingSelectLight =
    "SELECT unique_postingid, RZ_Profiles_ID, profile_id1, profile_id2, timestamp, posting_url, "
    "location, title, image_filename, quoted_RZ_Profiles_ID, quited_profile_id1, "
    "quoted_profile_id2, NULL, NULL, NULL, style_id, unique_postingid_network, "
    "video_url, video_filename, NULL, NULL, tags, NULL FROM RZ_Postings";

inline constexpr std::string_view MediaSelect =
    "SELECT unique_fotoid, RZ_Profiles_ID, profile_id1, profile_id2, timestamp, foto_url, "
    "location, title, filename, album, sourcecode, profile_dbid_publisher, tags, "
    "timestamp_error, video_url, video_filename FROM RZ_Fotos";

inline constexpr std::string_view ChatSelect =
    "SELECT id, chat_unique_id, group_profile_dbid, sender_dbid, message, image, video, date, "
    "chat_url, link_url, image_url, video_url, chat_type, chat_unique_network_id, "
    "chat_parent_id FROM RZ_Chatmessage";

inline constexpr std::string_view VisitSelect =
    "SELECT id, kvr1_id, visit_type, id_visitor, id_location, \"location.latitude\", "
    "\"location.longitude\", \"location.address\", id_connected_posting, id_connected_media, "
    "id_connected_chat, timestamp FROM RZ_Visits";

// How a posting row becomes a posting; the reads differ in these points only.
struct TPostingReadOptions {
  bool authorByAccount = false;  // author from profile_id2 instead of RZ_Profiles_ID
  bool imageFiles = true;
  bool counts = true;  // CommentCount and ReactionCount
  bool comments = true;
  bool reactions = true;
  // Fall-back counts from the comments/likes texts as strict decimal numbers; otherwise the
  // column's value read as a number.
  bool strictCounts = false;
};

// Fills `posting` (cleared first) from the current row of a posting select. Filling in place
// lets a list read keep a posting that failed half way.
void BuildPosting(TDatenbank& db, const TStatement& row, const TPostingReadOptions& options,
                  TSNPostingData& posting);

// Steps through the rows of a posting select, appending one posting per row; a posting that
// fails half way is appended before the failure goes on.
void AppendPostingRows(TDatenbank& db, TStatement& stmt, const TPostingReadOptions& options,
                       TSNPostingList& Ergebnis);

// image_filename as a delimited list: "|" separates, blanks and control characters also end
// an item, a double-quoted item may hold both ("" stands for one quote).
TSNImageList SplitImageFilenames(std::string_view text);

// A stored reaction_type: 0..5 give their kinds; any other value keeps a raw value outside
// 0..5 (255 when it does not fit a byte), so no kind is invented for it.
TSNReactionType ReactionTypeFromStored(int64_t value);

// Stored seconds of a posting, comment or media item as the reads present them.
TDateTime ContentTimestamp(int64_t seconds);

// Names of a chat message's media in the package: the chat's account and the checksum of the
// stored name (empty when nothing is stored).
void SetLocalMediaNames(TSNChatmessage& msg);

// A JSON array of row ids, bound to "id IN (SELECT value FROM json_each(?))".
std::string RowIDsJson(std::span<const int64_t> ids);

}  // namespace kvr
