/*
 * Writes a benchmark case's profiles, connections and content into an open bulk database through
 * prepared inserts, and writes the media files the rows name into the media folder. Callers run
 * WriteProfiles, WriteConnections and WriteContent in that order. Profile row ids are index + 1,
 * and the running totals in FCounts feed the ids of connections, reactions, comments, photos and
 * chat messages. Each stage seeds its own generator per profile from the case seed, the profile
 * index and a stage constant, so a stage's draws for a profile do not depend on the other stages.
 */
#include "bench_case_writer.h"

#include <algorithm>
#include <fstream>

#include "casedb/casedb_types.h"
#include "common/text_helpers.h"
#include "common/unicode.h"
#include "records/posting_data.h"

namespace kvr::bench {

namespace {

// Span of connection first_seen times, ending at the collection time.
constexpr int64_t TwoYears = 2 * 365 * SecondsPerDay;

// Friendship type by a roll of 0..99: friend 45, follower 25, reaction 10, comment 8, user entry
// 5, quote 5 and page likes 2 percent.
TFriendshipType PrimaryKind(TCaseRandom& random) {
  const uint32_t roll = random.Below(100);
  if (roll < 45) return TFriendshipType::FTFriend;
  if (roll < 70) return TFriendshipType::FTFollower;
  if (roll < 80) return TFriendshipType::FTReaction;
  if (roll < 88) return TFriendshipType::FTComment;
  if (roll < 93) return TFriendshipType::FTUserentry;
  if (roll < 98) return TFriendshipType::FTQuote;
  return TFriendshipType::FTPagelikes;
}

}  // namespace

// Keeps references to db and shape, so both must outlive the writer. The six content inserts are
// prepared here once and reused for every row.
TBenchCaseWriter::TBenchCaseWriter(TBulkDatabase& db, const TBenchShape& shape,
                                   std::filesystem::path mediaFolder, int64_t collected)
    : FDb(db),
      FShape(shape),
      FContent(shape.network, shape.seed),
      FMediaFolder(std::move(mediaFolder)),
      FCollected(collected),
      FMediaPlan(shape),
      FPostingInsert(db,
                     "INSERT INTO RZ_Postings (unique_postingid, RZ_Profiles_ID, profile_id1, "
                     "profile_id2, timestamp, posting_url, location, title, image_filename, "
                     "quoted_RZ_Profiles_ID, quited_profile_id1, quoted_profile_id2, sourcecode, "
                     "content, css, style_id, unique_postingid_network, video_url, "
                     "video_filename, comments, likes, tags, quoted_content) "
                     "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
      FCommentInsert(db,
                     "INSERT INTO RZ_Comments (posting_id, answer_id, timestamp, profile_id, "
                     "content, written_datetime, comment_id) VALUES (?,?,?,?,?,?,?)"),
      FReactionInsert(db,
                      "INSERT INTO RZ_Reactions (id, profile_id, posting_id, reaction_type, "
                      "rootType) VALUES (?,?,?,?,?)"),
      FFotoInsert(db,
                  "INSERT INTO RZ_Fotos (unique_fotoid, RZ_Profiles_ID, profile_id1, profile_id2, "
                  "timestamp, foto_url, location, title, filename, album, "
                  "profile_dbid_publisher, timestamp_error, tags, video_url, video_filename, "
                  "sourcecode) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
      FChatInsert(db,
                  "INSERT INTO RZ_Chatmessage (chat_unique_id, group_profile_dbid, sender_dbid, "
                  "chat_type, chat_parent_id, chat_unique_network_id, message, image, chat_url, "
                  "link_url, image_url, video_url, video, date) "
                  "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
      FVisitInsert(db,
                   "INSERT INTO RZ_Visits (kvr1_id, visit_type, id_visitor, id_location, "
                   "timestamp, \"location.latitude\", \"location.longitude\", "
                   "\"location.address\", id_connected_posting, id_connected_media, "
                   "id_connected_chat) VALUES (?,?,?,?,?,?,?,?,?,?,?)"),
      FTagsJson(TagsToJson({"wichtig", "Beweis \"A\"", "Ü-Wagen"})) {}

// Returns a profile 1 to 40 places after index, wrapping around, and never index itself unless
// there is only one profile. With 100 profiles, index 98 yields 99 or 0..38.
int TBenchCaseWriter::Neighbour(int index, TCaseRandom& random) const {
  const int count = FShape.profiles;
  if (count <= 1) return index;
  const auto span = static_cast<uint32_t>(std::min(count - 1, 40));
  return (index + 1 + static_cast<int>(random.Below(span))) % count;
}

// kind fills the top four bits and index + 1 the rest, so kinds stay apart only while index + 1 is
// below 2^28. The seed-derived XOR makes ids differ between seeds.
uint32_t TBenchCaseWriter::ItemId(uint32_t kind, uint32_t index) const {
  return Scramble32((kind << 28) | (index + 1)) ^ static_cast<uint32_t>(MixSeed(FShape.seed, kind));
}

// Writes the generated bytes of the file and records its name and size. Throws EKVRError if the
// write fails.
void TBenchCaseWriter::AddMediaFile(const std::string& name) {
  if (!FMediaNames.insert(AsciiLower(name)).second) return;  // one file per name
  const std::filesystem::path path = FMediaFolder / name;
  const std::string bytes = BenchMediaBytes(name, BenchMediaSize(name, FShape), FShape.seed);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw EKVRError("cannot write media file \"" + path.string() + "\"");
  FMediaFiles.push_back(name);
  FCounts.mediaBytes += static_cast<int64_t>(bytes.size());
}

// ---- Profiles and connections --------------------------------------------------------------

void TBenchCaseWriter::WriteProfiles() {
  // flag3 to flag5 are always 0.
  TInsert profile(FDb,
                  "INSERT INTO RZ_Profiles (id, profile_id, profile_id_name, name, url, "
                  "friends_loaded, friends_have_to_load, profile_type, profile_notes, "
                  "profile_details, flag1, flag2, flag3, flag4, flag5, phone, telegram_hash) "
                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0, 0, ?, ?)");
  TInsert detail(FDb,
                 "INSERT INTO RZ_Profiledetails (RZ_Profiles_ID, detail_type, detail_content, "
                 "detail_subcontent, timestamp) VALUES (?, ?, ?, ?, ?)");
  constexpr int64_t Month = 30 * SecondsPerDay;
  for (int i = 0; i < FShape.profiles; ++i) {
    const TSNUserData user = FContent.Profile(i);
    const int64_t id = i + 1;
    // friends_loaded is set for every third profile, friends_have_to_load for every fourth, flag1
    // for every ninth and flag2 where i % 10 == 3.
    profile(id)(user.UserIDNumber)(user.UserID)(user.UserName)(user.UserURL)(i % 3 == 0)(
        i % 4 == 0)(user.ProfileType)(user.Note)(user.ProfileDetails)(i % 9 == 0)(i % 10 == 3)(
        user.phone)(user.Accesshash)
        .Run();
    ++FCounts.profiles;
    // Each profile has its own stream, so its details do not depend on other profiles.
    TCaseRandom random(MixSeed(FShape.seed, static_cast<uint64_t>(i), 0x44455441));
    // A time within the month before collection.
    const auto when = [&] {
      return FCollected - Month + static_cast<int64_t>(random.Below(Month));
    };
    // Every profile gets a current city and a hometown; every fifth one also gets a work entry.
    detail(id)("CurrentCity")(TCaseContent::City(random))("")(when()).Run();
    detail(id)("Hometown")(TCaseContent::City(random))(
        "seit " + std::to_string(1980 + random.Below(40)))(when())
        .Run();
    FCounts.details += 2;
    if (i % 5 == 0) {
      detail(id)("Work")("Bäckerei \"Zum Löwen\" GmbH")("Verkäufer/in")(when()).Run();
      ++FCounts.details;
    }
  }
}

// Profile i is linked to i + d for distinct offsets d <= (profiles - 1) / 2, mostly near ones,
// so every pair is stored at most once.
void TBenchCaseWriter::WriteConnections() {
  const int count = FShape.profiles;
  // With fewer than 3 profiles maxOffset would be 0, so no connections are written.
  if (count < 3) return;
  const auto maxOffset = static_cast<uint32_t>((count - 1) / 2);
  // perProfile never exceeds maxOffset, so the search for a new distinct offset below always ends.
  const uint32_t perProfile =
      std::min(maxOffset, static_cast<uint32_t>(FShape.connectionsPerProfile));
  TInsert connection(FDb,
                     "INSERT INTO RZ_Friendship (id, profile1_id, profile2_id, reaction, "
                     "first_seen, source) VALUES (?, ?, ?, ?, ?, ?)");
  TInsert kind(FDb,
               "INSERT INTO RZ_FriendshipTypes (Friendship_id, Friendship_type) VALUES (?, ?)");
  std::vector<uint32_t> offsets;
  for (int i = 0; i < count; ++i) {
    TCaseRandom random(MixSeed(FShape.seed, static_cast<uint64_t>(i), 0x46524E44));
    offsets.clear();
    while (offsets.size() < perProfile) {
      // Every second offset is drawn from the 25 nearest; a repeat is redrawn from the full range.
      const bool near = offsets.size() % 2 == 0;
      uint32_t d = 1 + random.Below(near ? std::min<uint32_t>(maxOffset, 25) : maxOffset);
      while (std::find(offsets.begin(), offsets.end(), d) != offsets.end())
        d = 1 + random.Below(maxOffset);
      offsets.push_back(d);
    }
    for (uint32_t d : offsets) {
      int64_t a = i + 1;
      // Wraps around: with 10 profiles, profile 8 and offset 4 link row ids 9 and 3.
      int64_t b =
          static_cast<int64_t>((static_cast<uint32_t>(i) + d) % static_cast<uint32_t>(count)) + 1;
      // One link in three is stored the other way round.
      if (random.OneIn(3)) std::swap(a, b);
      const int64_t id = ++FCounts.connections;
      const int64_t reactions = random.OneIn(3) ? random.Below(6) : 0;
      // first_seen lies in the two years before collection, spread by the connection id.
      connection(id)(a)(b)(reactions)(FCollected - TwoYears + (id * 7919) % TwoYears)(
          TCaseContent::ConnectionSource(random))
          .Run();
      // A kind without a code is not stored. One connection in eight also gets a second kind, but
      // only if it differs from the first.
      const std::optional<int> first = FriendshipKindCode(PrimaryKind(random));
      if (first) {
        kind(id)(*first).Run();
        ++FCounts.connectionKinds;
      }
      if (random.OneIn(8)) {
        const std::optional<int> second = FriendshipKindCode(PrimaryKind(random));
        if (second && second != first) {
          kind(id)(*second).Run();
          ++FCounts.connectionKinds;
        }
      }
    }
  }
}

// ---- Content -------------------------------------------------------------------------------

void TBenchCaseWriter::WriteContent() {
  // Media are planned in profile order, since TMediaPlan continues where the last profile stopped.
  // Postings come before the album, whose first item takes the first posting's time.
  for (int i = 0; i < FShape.profiles; ++i) {
    TCaseRandom random(MixSeed(FShape.seed, static_cast<uint64_t>(i), 0x434F4E54));
    const TSNUserData owner = FContent.Profile(i);
    const TProfileMedia media = FMediaPlan.Next(i);
    if (media.picture) AddMediaFile(owner.filename());
    const std::vector<TPosting> postings = WritePostings(i, owner, media, random);
    WriteAlbum(i, owner, media, postings, random);
    WriteChat(i, owner, media, random);
    WriteVisits(i, owner, random);
  }
}

}  // namespace kvr::bench
