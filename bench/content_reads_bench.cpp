// Builds a large case with plain SQL and times the per-profile content reads of the export:
// chat messages, postings with comment threads and reactions, the media of every posting, all
// media of the profile and the visits. Once profile by profile without a bulk read (a sample,
// extrapolated), once for every profile inside a bulk read.
//
//   kvr_content_bench [profiles] [postings] [sample] [folder]
//
// Defaults: 100000 profiles, 500000 postings, 200 sampled profiles, a temp folder.

#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_case.h"
#include "casedb/datenbank.h"
#include "casedb/statement.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// On Linux, ru_maxrss is given in KiB, so dividing by 1024 gives whole MiB, rounded down. It is
// the highest resident size of the process so far, not the current size.
long PeakRssMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// uordblks is the memory in use inside the malloc arenas and hblkhd is the memory in mmapped
// blocks. Their sum is the heap in use right now, which Measure compares before and after a read.
double HeapMiB() {
  const auto info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd) / (1024 * 1024);
}

// Runs one read that fills a part of the bulk caches and reports its time and heap growth.
template <typename Read>
void Measure(const char* what, Read read) {
  // The difference is taken in this process's heap, so a cache that a read loads shows up as
  // growth. Memory freed during the read lowers the figure.
  const double heapBefore = HeapMiB();
  const auto start = Clock::now();
  read();
  std::printf("  %-22s %6.2f s  %7.1f MiB\n", what, SecondsSince(start), HeapMiB() - heapBefore);
}

struct TCaseSize {
  int64_t profiles = 100000;
  int64_t postings = 500000;
};

// Deterministic spread of numbers over a range.
int64_t Spread(int64_t n, int64_t prime, int64_t range) { return 1 + (n * prime) % range; }

void BuildCase(kvr::TDatenbank& db, const TCaseSize& size) {
  kvr::bench::CreateUpgradedCase(db);
  db.StartTransaction();
  sqlite3* handle = db.Handle();
  const int64_t base2019 = 1559390400;  // 2019-06-01 12:00
  const int64_t base2018 = 1527854400;  // 2018-06-01 12:00
  const std::string html(500, 'x');
  {
    kvr::TStatement profile(handle,
                            "INSERT INTO RZ_Profiles (profile_id, profile_id_name, name, url, "
                            "profile_type) VALUES (?, ?, ?, ?, 0)");
    kvr::TStatement detail(handle,
                           "INSERT INTO RZ_Profiledetails (RZ_Profiles_ID, detail_type, "
                           "detail_content, detail_subcontent, timestamp) VALUES (?, ?, ?, '', 0)");
    // Profile ids run from 1 to size.profiles. The authors, senders and owners that Spread
    // produces (1 to range) therefore always name an existing profile.
    for (int64_t i = 1; i <= size.profiles; ++i) {
      profile.Bind(1, std::to_string(10000000 + i))
          .Bind(2, "user" + std::to_string(i))
          .Bind(3, "User " + std::to_string(i))
          .Bind(4, "https://net.example/user" + std::to_string(i));
      profile.Execute();
      profile.Reset();
      // Only every third profile gets a CurrentCity detail, so details come to size.profiles / 3
      // rows.
      if (i % 3 == 0) {
        detail.Bind(1, i).Bind(2, "CurrentCity").Bind(3, "City " + std::to_string(i % 97));
        detail.Execute();
        detail.Reset();
      }
    }
  }
  kvr::TStatement posting(
      handle,
      "INSERT INTO RZ_Postings (unique_postingid, RZ_Profiles_ID, profile_id1, profile_id2, "
      "timestamp, posting_url, location, title, image_filename, quoted_RZ_Profiles_ID, "
      "quited_profile_id1, quoted_profile_id2, sourcecode, content, quoted_content, css, "
      "style_id, unique_postingid_network, video_url, video_filename, comments, likes, tags) "
      "VALUES (?, ?, '', ?, ?, ?, '', ?, ?, 0, ?, ?, ?, ?, ?, '', 0, ?, ?, ?, '3', '5', '[]')");
  kvr::TStatement comment(handle,
                          "INSERT INTO RZ_Comments (posting_id, answer_id, timestamp, profile_id, "
                          "content, comment_id, written_datetime) VALUES (?, ?, ?, ?, ?, ?, '')");
  kvr::TStatement reaction(handle,
                           "INSERT INTO RZ_Reactions (posting_id, profile_id, reaction_type, "
                           "rootType) VALUES (?, ?, ?, ?)");
  kvr::TStatement foto(handle,
                       "INSERT INTO RZ_Fotos (unique_fotoid, RZ_Profiles_ID, profile_id1, "
                       "profile_id2, timestamp, foto_url, filename, location, title, album, "
                       "sourcecode, profile_dbid_publisher, timestamp_error, tags, video_url, "
                       "video_filename) VALUES (?, ?, '', ?, ?, ?, ?, '', 'photo', ?, 'text', 0, "
                       "0, '[]', '', '')");
  kvr::TStatement chat(
      handle,
      "INSERT INTO RZ_Chatmessage (chat_unique_id, group_profile_dbid, "
      "sender_dbid, message, image, video, date, chat_type, chat_parent_id, "
      "chat_unique_network_id) VALUES (?, ?, ?, ?, '', '0', ?, 'CTGroupchat', ?, ?)");
  kvr::TStatement visit(handle,
                        "INSERT INTO RZ_Visits (kvr1_id, visit_type, id_visitor, id_location, "
                        "timestamp, \"location.latitude\", \"location.longitude\", "
                        "\"location.address\", id_connected_posting, id_connected_media, "
                        "id_connected_chat) VALUES (?, ?, ?, ?, 0, 46.9, 7.4, 'Main St', ?, ?, ?)");
  int64_t commentNumber = 0;
  for (int64_t p = 1; p <= size.postings; ++p) {
    const int64_t author = Spread(p, 7919, size.profiles);
    // Every fourth posting falls in 2018 and the others in 2019, and each is shifted by p * 37
    // seconds. Posting 4, for example, gets base2018 + 148.
    const int64_t seconds = (p % 4 == 0 ? base2018 : base2019) + p * 37;
    const std::string n = std::to_string(p);
    posting.Bind(1, p)
        .Bind(2, author)
        .Bind(3, std::to_string(10000000 + author))
        .Bind(4, seconds)
        .Bind(5, "https://net.example/p/" + n)
        .Bind(6, "Posting " + n)
        .Bind(7, "p" + n + ".jpg")
        .Bind(8, p % 5 == 0 ? "user" + std::to_string(Spread(p, 31, size.profiles)) : "")
        .Bind(9, p % 5 == 0 ? std::to_string(10000000 + Spread(p, 31, size.profiles)) : "")
        .Bind(10, "<div><img src=\"https://cdn.example/" + n + ".jpg\">" + html + "</div>")
        .Bind(11, "Text of posting " + n)
        .Bind(12, "text of posting " + n)
        .Bind(13, "net" + n)
        .Bind(14, p % 10 == 0 ? "https://video.example/" + n : "")
        .Bind(15, p % 10 == 0 ? "v" + n + ".mp4" : "");
    posting.Execute();
    posting.Reset();
    // Two comments and one answer per posting, three reactions.
    for (int c = 0; c < 3; ++c) {
      ++commentNumber;
      // The first two comments of a posting are top-level (answer 0). The third answers
      // commentNumber - 2, which is the first comment of the same posting: if the counter stood at
      // 9 before the loop, comment 12 answers comment 10.
      comment.Bind(1, p)
          .Bind(2, c == 2 ? commentNumber - 2 : 0)
          .Bind(3, seconds + 60 * (c + 1))
          .Bind(4, Spread(commentNumber, 104729, size.profiles))
          .Bind(5, "Comment number " + std::to_string(commentNumber) + " on posting " + n)
          .Bind(6, commentNumber);
      comment.Execute();
      comment.Reset();
      // Reaction types 0, 1 and 2 are used, one for each pass of the comment loop. Root type 0
      // binds them to the posting.
      reaction.Bind(1, p).Bind(2, Spread(commentNumber, 7727, size.profiles)).Bind(3, c).Bind(4, 0);
      reaction.Execute();
      reaction.Reset();
    }
  }
  // Media items number twice the profiles. The even ones take the author and timestamp of a
  // posting chosen by Spread, so they can be matched to that posting. The odd ones get an owner of
  // their own and a second of 2019.
  for (int64_t f = 1; f <= size.profiles * 2; ++f) {
    // Every second item shares the owner and second of a posting.
    const int64_t p = Spread(f, 15485863, size.postings);
    const int64_t owner =
        f % 2 == 0 ? Spread(p, 7919, size.profiles) : Spread(f, 613, size.profiles);
    const int64_t seconds = f % 2 == 0 ? (p % 4 == 0 ? base2018 : base2019) + p * 37 : base2019 + f;
    // Media ids start at 5000001, which keeps them apart from posting ids as long as there are
    // fewer than five million postings.
    foto.Bind(1, 5000000 + f)
        .Bind(2, owner)
        .Bind(3, std::to_string(10000000 + owner))
        .Bind(4, seconds)
        .Bind(5, "https://cdn.example/f" + std::to_string(f))
        .Bind(6, "f" + std::to_string(f) + ".jpg")
        .Bind(7, "Album " + std::to_string(f % 3));
    foto.Execute();
    foto.Reset();
    // Each media item gets one reaction of type 1 with root type 1. The reaction's posting_id
    // holds the media id.
    reaction.Bind(1, 5000000 + f).Bind(2, Spread(f, 17, size.profiles)).Bind(3, 1).Bind(4, 1);
    reaction.Execute();
    reaction.Reset();
  }
  // There are three chat messages per profile. Through m / 3, the group is the same for each run
  // of three consecutive m (3, 4 and 5 share a group, for example). Every third message (m % 3 ==
  // 0) names the previous one as its parent; the others bind "-1".
  for (int64_t m = 1; m <= size.profiles * 3; ++m) {
    const int64_t sender = Spread(m, 7, size.profiles);
    chat.Bind(1, m)
        .Bind(2, Spread(m / 3, 101, size.profiles))
        .Bind(3, sender)
        .Bind(4, "Message " + std::to_string(m))
        .Bind(5, base2019 + m)
        .Bind(6, m % 3 == 0 ? "chat" + std::to_string(m - 1) : "-1")
        .Bind(7, "chat" + std::to_string(m));
    chat.Execute();
    chat.Reset();
  }
  const char* types[] = {"SNVTVisit", "SNVTPosting", "SNVTMedia", "SNVTChat"};
  // Visits number a fifth of the profiles, and the visit type cycles through the four types by v %
  // 4. The connected posting, media item and chat message are drawn from the same id ranges the
  // loops above wrote: postings 1 to postings, media 5000001 onward, chat 1 to 3 * profiles.
  for (int64_t v = 1; v <= size.profiles / 5; ++v) {
    visit.Bind(1, v)
        .Bind(2, types[v % 4])
        .Bind(3, std::to_string(10000000 + Spread(v, 3, size.profiles)))
        .Bind(4, std::to_string(10000000 + Spread(v, 11, size.profiles)))
        .Bind(5, Spread(v, 13, size.postings))
        .Bind(6, 5000000 + Spread(v, 19, size.profiles * 2))
        .Bind(7, Spread(v, 23, size.profiles * 3));
    visit.Execute();
    visit.Reset();
  }
  db.Commit();
}

struct TReadCounts {
  int64_t chat = 0, postings = 0, comments = 0, postingMedia = 0, media = 0, visits = 0;
};

// The reads the export makes for one profile.
void ReadProfile(kvr::TDatenbank& db, const kvr::TSNUserData& profile, TReadCounts& counts) {
  kvr::TSNChatmessageList chat;
  // The chat list is counted right after each call, so the two chat kinds are counted separately.
  db.GetChatmessages(chat, kvr::TSNChatmessageType::SNCGroup, profile.UserIDNumber, true, false);
  counts.chat += static_cast<int64_t>(chat.size());
  db.GetChatmessages(chat, kvr::TSNChatmessageType::SNCUser, profile.UserIDNumber, true, false);
  counts.chat += static_cast<int64_t>(chat.size());
  kvr::TSNPostingList postings;
  db.GetPostings(postings, profile.UserID, true);
  counts.postings += static_cast<int64_t>(postings.size());
  // Comments are counted from what GetPostings returned. Only the posting media need a further
  // read for each posting.
  for (const kvr::TSNPostingData& posting : postings) {
    counts.comments += static_cast<int64_t>(posting.comments.size());
    kvr::TSNFotoList media;
    db.GetFotos(media, profile, posting);
    counts.postingMedia += static_cast<int64_t>(media.size());
  }
  kvr::TSNFotoList media;
  db.GetFotos(media, false, profile.UserIDNumber);
  counts.media += static_cast<int64_t>(media.size());
  counts.visits += static_cast<int64_t>(db.GetVisits(profile).size());
}

void Report(const char* what, const TReadCounts& c) {
  std::printf(
      "  %s: %lld chat messages, %lld postings, %lld comments, %lld posting media, %lld media, "
      "%lld visits\n",
      what, static_cast<long long>(c.chat), static_cast<long long>(c.postings),
      static_cast<long long>(c.comments), static_cast<long long>(c.postingMedia),
      static_cast<long long>(c.media), static_cast<long long>(c.visits));
}

}  // namespace

int main(int argc, char** argv) {
  TCaseSize size;
  // std::atoll returns 0 for text that is not a number, and the value is used unchecked.
  if (argc > 1) size.profiles = std::atoll(argv[1]);
  if (argc > 2) size.postings = std::atoll(argv[2]);
  const int64_t sample = argc > 3 ? std::atoll(argv[3]) : 200;
  const std::filesystem::path folder =
      argc > 4 ? std::filesystem::path(argv[4])
               : std::filesystem::temp_directory_path() / "kvr_content_bench";
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "database.sqlite").string();
  // An earlier run's database is deleted first, so the case is always built anew rather than added
  // to.
  std::filesystem::remove(path);

  kvr::TDatenbank db;
  db.init(path);
  auto start = Clock::now();
  BuildCase(db, size);
  std::printf("case: %lld profiles, %lld postings, built in %.1f s (%s, %.0f MiB)\n",
              static_cast<long long>(size.profiles), static_cast<long long>(size.postings),
              SecondsSince(start), path.c_str(),
              static_cast<double>(std::filesystem::file_size(path)) / (1024 * 1024));
  std::printf("peak RSS after building: %ld MiB\n", PeakRssMiB());

  // Without a bulk read: a sample spread over the case, extrapolated to every profile.
  TReadCounts plain;
  start = Clock::now();
  for (int64_t i = 0; i < sample; ++i)
    ReadProfile(db, db.GetUser(static_cast<int32_t>(Spread(i, 7919, size.profiles))), plain);
  const double plainSeconds = SecondsSince(start);
  std::printf("single reads, %lld profiles: %.2f s, %.1f ms per profile, all profiles ~%.0f s\n",
              static_cast<long long>(sample), plainSeconds, 1000 * plainSeconds / sample,
              plainSeconds / sample * static_cast<double>(size.profiles));
  Report("read", plain);

  // Inside a bulk read: every profile. The caches are filled first, one by one, to show what
  // each costs; the total includes them.
  TReadCounts bulk;
  // The bulk timing starts before BeginBulkRead, so the total includes loading every cache as well
  // as EndBulkRead.
  start = Clock::now();
  db.BeginBulkRead();
  std::printf("bulk caches (load time, heap):\n");
  kvr::TSNUserData first;
  // Each measured call is expected to be the first to touch its cache, so its time and heap growth
  // are charged to that cache. This profile also supplies the number used by the two reads by
  // owner and sender below.
  Measure("profiles", [&] { first = db.GetUser(1); });
  kvr::TSNPostingData anyPosting;
  // Only PostingID is set, which is enough for the comment and reaction counts.
  anyPosting.PostingID = 1;
  Measure("comments", [&] { db.GetCommentCount(anyPosting); });
  Measure("reactions", [&] { db.GetReactionCount(anyPosting); });
  kvr::TSNFotoList media;
  Measure("media by owner", [&] { db.GetFotos(media, false, first.UserIDNumber); });
  kvr::TSNChatmessageList chat;
  Measure("chat by sender, parent", [&] {
    db.GetChatmessages(chat, kvr::TSNChatmessageType::SNCUser, first.UserIDNumber, false, false);
  });
  Measure("postings by number", [&] { db.GetPost(1, false, anyPosting); });
  kvr::TSNFotoData foto;
  Measure("media by number", [&] { db.GetFoto(int64_t{1}, foto); });
  Measure("chat by number", [&] { db.GetChatNetworkID(1); });
  kvr::TSNChatmessage message;
  Measure("chat by network id", [&] { db.GetChatmessage("chat1", message, false); });
  // In bulk mode every profile from 1 to size.profiles is read in order, instead of a sample.
  for (int64_t id = 1; id <= size.profiles; ++id)
    ReadProfile(db, db.GetUser(static_cast<int32_t>(id)), bulk);
  db.EndBulkRead();
  const double bulkSeconds = SecondsSince(start);
  std::printf("bulk read, all %lld profiles: %.1f s, %.2f ms per profile\n",
              static_cast<long long>(size.profiles), bulkSeconds,
              1000 * bulkSeconds / static_cast<double>(size.profiles));
  Report("read", bulk);
  // The peak covers the building phase too, as ru_maxrss never decreases.
  std::printf("peak RSS: %ld MiB\n", PeakRssMiB());
  return 0;
}
