/*
 * Fills an open case database with a synthetic, seed-determined case: profiles and their details
 * first, then connections between profile accounts, then per profile the postings with comments
 * and reactions, album items, chat and visits. Each profile and each section draws from its own
 * TCaseRandom, seeded by MixSeed(seed, profile index, section tag), so one profile's draws never
 * shift another's. Every media file named in the rows is written once into the media folder, and
 * its name is kept in FMediaFiles. WriteContent stores the posting style before any posting that
 * refers to FStyleID.
 */
#include "tools/case_writer.h"

#include <algorithm>
#include <fstream>

#include "common/errors.h"
#include "common/text_helpers.h"
#include "platform/utf8_path.h"

namespace kvr {

namespace {

// Item kinds of ItemId: each kind gets its own range of scrambled numbers.
constexpr uint32_t PostingKind = 1;
// Kinds occupy the top four bits of ItemId's input and index + 1 the lower 28, so kinds do not
// overlap while index + 1 stays below 2^28.
constexpr uint32_t FotoKind = 2;
constexpr uint32_t CommentKind = 3;

// Roll 0..99 gives 45% friend, 25% follower, 10% reaction, 8% comment, 5% user entry, 5% quote and
// 2% page likes.
TFriendshipType PrimaryKind(TCaseRandom& random) {
  const uint32_t roll = random.Below(100);
  if (roll < 45) return TFriendshipType::FTFriend;
  if (roll < 70) return TFriendshipType::FTFollower;
  if (roll < 80) return TFriendshipType::FTReaction;
  if (roll < 88) return TFriendshipType::FTComment;
  if (roll < 93) return TFriendshipType::FTUserentry;
  if (roll < 98) return TFriendshipType::FTQuote;
  return TFriendshipType::FTPagelikes;  // stored without a kind row: reads as a friend
}

// Shares from the roll 0..99: like 50%, love 20%, haha 10%, wow 8%, sad 7%, angry 5%.
TSNReactionType ReactionKind(TCaseRandom& random) {
  const uint32_t roll = random.Below(100);
  if (roll < 50) return TSNReactionType::SNRTLike;
  if (roll < 70) return TSNReactionType::SNRTLove;
  if (roll < 80) return TSNReactionType::SNRTHaha;
  if (roll < 88) return TSNReactionType::SNRTWow;
  if (roll < 95) return TSNReactionType::SNRTSad;
  return TSNReactionType::SNRTAngry;
}

// `count` distinct offsets in 1..maxOffset, mostly small ones: profiles cluster among
// neighbours, with some links across the network.
std::vector<uint32_t> ConnectionOffsets(uint32_t count, uint32_t maxOffset, TCaseRandom& random) {
  std::vector<uint32_t> offsets;
  // When more than half the range is wanted, random redraws would repeat often, so a partial
  // Fisher-Yates shuffle is used instead. Example: count 3, maxOffset 5 swaps each of positions
  // 0..2 with a random position at or after it and keeps the first three.
  if (count * 2 > maxOffset) {
    for (uint32_t d = 1; d <= maxOffset; ++d) offsets.push_back(d);
    for (uint32_t i = 0; i < count; ++i)
      std::swap(offsets[i], offsets[i + random.Below(maxOffset - i)]);
    offsets.resize(count);
    return offsets;
  }
  // Even positions draw from 1..min(maxOffset, 25) and odd ones from the whole range. Because at
  // most half the range is taken here, a duplicate is redrawn from the whole range and soon finds
  // a free offset.
  while (offsets.size() < count) {
    const bool local = offsets.size() % 2 == 0;
    uint32_t d = 1 + random.Below(local ? std::min<uint32_t>(maxOffset, 25) : maxOffset);
    while (std::find(offsets.begin(), offsets.end(), d) != offsets.end())
      d = 1 + random.Below(maxOffset);
    offsets.push_back(d);
  }
  return offsets;
}

}  // namespace

TCaseWriter::TCaseWriter(TDatenbank& db, const TCaseMakerOptions& options,
                         std::filesystem::path mediaFolder)
    : FDb(db),
      FOptions(options),
      FContent(options.network, options.seed),
      FMediaFolder(std::move(mediaFolder)) {}

// Returns a profile 1..min(count - 1, 40) places ahead, wrapping around, so it is never `index`
// itself when there are two or more profiles. Example: count 12, index 10, Below(11) = 3 gives (10
// + 1 + 3) % 12 = 2.
int TCaseWriter::Neighbour(int index, TCaseRandom& random) const {
  const int count = FOptions.profiles;
  if (count <= 1) return index;
  const auto span = static_cast<uint32_t>(std::min(count - 1, 40));
  return (index + 1 + static_cast<int>(random.Below(span))) % count;
}

// Scramble32 is a bijection, and XOR with a constant derived from seed and kind is one too, so
// distinct indexes of one kind give distinct IDs.
uint32_t TCaseWriter::ItemId(uint32_t kind, uint32_t index) const {
  return Scramble32((kind << 28) | (index + 1)) ^
         static_cast<uint32_t>(MixSeed(FOptions.seed, kind));
}

void TCaseWriter::AddMediaFile(const std::string& name) {
  // A name already written is skipped, so shared pictures such as a repeated image address produce
  // one file.
  if (!FMediaFiles.insert(name).second) return;
  const std::filesystem::path path = FMediaFolder / Utf8Path(name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string bytes =
      MediaBytes(name, static_cast<size_t>(FOptions.mediaBytes), FOptions.seed);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw EKVRError("cannot write media file \"" + Utf8Of(path) + "\"");
}

// ---- Profiles and connections --------------------------------------------------------------

void TCaseWriter::WriteProfiles() {
  // Profiles with i % 7 == 6 (6, 13, 20, ...) get no profile picture file.
  for (int i = 0; i < FOptions.profiles; ++i) {
    const TSNUserData user = FContent.Profile(i);
    FDb.AddSNProfile(user, i % 4 == 0);
    if (i % 7 != 6) AddMediaFile(user.filename());  // profile picture
  }
  for (int i = 0; i < FOptions.profiles; ++i) {
    // A separate seed tag keeps these detail draws independent of the connection and content draws
    // of the same profile.
    TCaseRandom random(MixSeed(FOptions.seed, static_cast<uint64_t>(i), 0x44455441));
    const TSNUserData user = FContent.Profile(i);
    TSNUserdetails detail;
    detail.DetailType = "CurrentCity";
    detail.DetailMainContent = TCaseContent::City(random);
    FDb.AddUserdetailsMore(detail, user);
    detail.DetailType = "Hometown";
    detail.DetailMainContent = TCaseContent::City(random);
    // Years range from 1980 to 2019.
    detail.DetailSubContent = "seit " + std::to_string(1980 + random.Below(40));
    FDb.AddUserdetailsMore(detail, user);
    // Collected twice: the second store finds the entry and adds nothing.
    if (i % 6 == 0) FDb.AddUserdetailsMore(detail, user);
    // Every fifth profile also gets a work entry, which overwrites both contents of the reused
    // detail.
    if (i % 5 == 0) {
      detail.DetailType = "Work";
      detail.DetailMainContent = "Bäckerei \"Zum Löwen\" GmbH";
      detail.DetailSubContent = "Verkäufer/in";
      FDb.AddUserdetailsMore(detail, user);
    }
  }
}

// Profile i is linked to i + d for distinct d <= (profiles - 1) / 2, so every unordered pair
// is stored at most once and the count is profiles * min(connectionsPerProfile, that bound).
void TCaseWriter::WriteConnections() {
  const int count = FOptions.profiles;
  // With fewer than three profiles, (count - 1) / 2 is 0 and there is no offset to use.
  if (count < 3) return;
  // Example: 12 profiles give maxOffset 5, and 4 connections per profile give 48 rows.
  const auto maxOffset = static_cast<uint32_t>((count - 1) / 2);
  const uint32_t perProfile =
      std::min(maxOffset, static_cast<uint32_t>(FOptions.connectionsPerProfile));
  for (int i = 0; i < count; ++i) {
    TCaseRandom random(MixSeed(FOptions.seed, static_cast<uint64_t>(i), 0x46524E44));
    for (uint32_t d : ConnectionOffsets(perProfile, maxOffset, random)) {
      std::string a = FContent.Account(i);
      std::string b = FContent.Account(static_cast<int>((i + d) % static_cast<uint32_t>(count)));
      // One in three swaps the direction, so the first account is not always the lower index.
      if (random.OneIn(3)) std::swap(a, b);
      FDb.AddSNFriendship(a, b, PrimaryKind(random), TCaseContent::ConnectionSource(random));
      // PrimaryKind draws from the same generator here, so adding or removing a draw shifts every
      // later value of this profile.
      if (random.OneIn(8)) FDb.SNFriendshipExists(a, b, PrimaryKind(random), true);
    }
  }
}

// ---- Content -------------------------------------------------------------------------------

void TCaseWriter::WriteContent() {
  FStyleID = FDb.AddPostingStyle(
      "._5pbx{font-family:'Segoe UI',Helvetica,Arial;font-size:14px}\n"
      ".userContent p{margin:0 0 6px}");
  for (int i = 0; i < FOptions.profiles; ++i) {
    // The four sections share this generator in this order; the album also reads the postings'
    // timestamps, and visits read all three results.
    TCaseRandom random(MixSeed(FOptions.seed, static_cast<uint64_t>(i), 0x434F4E54));
    const TSNUserData owner = FContent.Profile(i);
    const auto postings = WritePostings(i, owner, random);
    const auto fotos = WriteAlbum(i, owner, postings, random);
    const auto chat = WriteChat(i, owner, random);
    WriteVisits(i, owner, postings, fotos, chat, random);
  }
}

std::string TCaseWriter::PostingHtml(const TSNPostingData& posting, TSNImageList& imageFiles,
                                     TCaseRandom& random) {
  // The owner's account number prefixes the local names of every picture in the posting.
  const std::string& account = posting.Userdata.UserIDNumber;
  std::string html =
      "<div class=\"userContentWrapper\" data-ft='{\"top_level_post_id\":\"" +
      posting.PostingID_Network + "\"}'>\r\n<h5><a href=\"" + posting.Userdata.UserURL + "\">" +
      TCaseContent::HtmlEscape(posting.Userdata.UserName) + "</a></h5>\r\n<abbr data-utime=\"" +
      std::to_string(DateTimeToUnix(posting.Timestamp)) + "\">" +
      TCaseContent::WrittenDate(posting.Timestamp) +
      "</abbr>\r\n<div class=\"_5pbx userContent\"><p>" + TCaseContent::HtmlEscape(posting.Text) +
      "</p></div>\r\n";
  // Each posting gets 0 to 2 inline pictures.
  const uint32_t images = random.Below(3);
  for (uint32_t k = 0; k < images; ++k) {
    const uint64_t urlSeed = random.Next();
    // Two generators with the same seed yield the same address: one is HTML-escaped for the page,
    // the other plain for the local file name, so the name matches the address shown. The main
    // generator advances by only one Next.
    TCaseRandom escaped(urlSeed), plain(urlSeed);
    html += "<div class=\"mtm\"><a href=\"" + posting.PostingURL +
            "\"><img class=\"scaledImageFitWidth img\" src=\"" +
            TCaseContent::ImageURL(escaped, true) +
            "\" alt=\"Bild könnte enthalten: 2 Personen, Personen, die lachen\" width=\"476\" "
            "height=\"357\"></a></div>\r\n";
    imageFiles.push_back(LocalMediaName(account, TCaseContent::ImageURL(plain, false), ".jpg"));
  }
  // One posting in four also carries a background picture.
  if (random.OneIn(4)) {
    const uint64_t urlSeed = random.Next();
    TCaseRandom escaped(urlSeed), plain(urlSeed);
    html += "<div class=\"_3x-2\" style=\"background-image: url('" +
            TCaseContent::ImageURL(escaped, true) + "');\"></div>\r\n";
    imageFiles.push_back(LocalMediaName(account, TCaseContent::ImageURL(plain, false), ".jpg"));
  }
  return html + "</div>";
}

std::vector<TSNPostingData> TCaseWriter::WritePostings(int index, const TSNUserData& owner,
                                                       TCaseRandom& random) {
  std::vector<TSNPostingData> postings;
  for (int j = 0; j < FOptions.postings; ++j) {
    TSNPostingData p;
    // index * postings + j numbers the postings across the whole case, so ItemId keeps posting IDs
    // distinct.
    p.PostingID = ItemId(PostingKind, static_cast<uint32_t>(index * FOptions.postings + j));
    // A 17-digit network ID from 10150000000000000 upward, with up to 10^12 added.
    p.PostingID_Network = std::to_string(10150000000000000ull + random.Next() % 1000000000000ull);
    p.Timestamp = TCaseContent::RandomTime(random);
    p.Userdata = owner;
    p.PostingURL = FContent.ProfileBaseURL(owner.UserID) + "/posts/" + p.PostingID_Network;
    if (random.OneIn(3)) p.Location = TCaseContent::Location(random);
    p.Title = TCaseContent::PostingTitle(random);
    p.Text = TCaseContent::PostingText(random);
    // Neighbour never returns the owner, so a posting never quotes its own author.
    if (random.OneIn(5) && FOptions.profiles > 1)
      p.QuotedUser = FContent.Profile(Neighbour(index, random));
    // Built after the fields it prints are set; it also fills ImageFiles, which are stored below.
    p.Sourcecode = PostingHtml(p, p.ImageFiles, random);
    p.StyleID = FStyleID;
    if (random.OneIn(6)) p.Stylesheet = ".userContent{color:#1c1e21}";
    if (random.OneIn(6)) {
      p.Video.VideoURL = TCaseContent::VideoURL(random);
      p.Video.VideoFilename = p.getVideoFilename();
      AddMediaFile(p.Video.VideoFilename);
    }
    // The declared counts exceed the stored rows by 0..4 comments and 0..39 reactions.
    p.CommentCount = FOptions.comments + static_cast<int32_t>(random.Below(5));
    p.ReactionCount = FOptions.reactions + static_cast<int32_t>(random.Below(40));
    if (random.OneIn(4)) p.tags = {"wichtig", "Beweis \"A\"", "Ü-Wagen"};
    FDb.AddPosting(p);
    // Only the first posting of profile 0 gets a protocol entry.
    if (index == 0 && j == 0) FDb.AddProtocol_Post(p, "Beitrag gesichert (Screenshot)");
    AddMediaFile(p.getPostingJPGFile());
    for (const std::string& image : p.ImageFiles) AddMediaFile(image);
    WriteComments(p, random);
    WriteReactions(index, owner, p.PostingID, TSNReactionRootType::SNRRTPosting, random);
    postings.push_back(std::move(p));
  }
  return postings;
}

// Threads: a comment answers an earlier comment of the same posting now and then.
void TCaseWriter::WriteComments(const TSNPostingData& posting, TCaseRandom& random) {
  std::vector<uint32_t> written;
  TDateTime when = posting.Timestamp;
  for (int k = 0; k < FOptions.comments; ++k) {
    TSNCommentData c;
    // FCommentCount runs across all postings, so comment IDs are distinct over the whole case.
    c.CommentID = ItemId(CommentKind, FCommentCount++);
    c.PostingID = posting.PostingID;
    // After the first comment, each comment answers a randomly chosen earlier one with a chance of
    // one in two.
    if (!written.empty() && random.OneIn(2)) {
      c.AnswerID = written[random.Below(static_cast<uint32_t>(written.size()))];
      c.Answer = true;
    }
    // Each comment comes 1 to 600 minutes after the previous one, so times rise along the posting.
    when = IncMinute(when, 1 + random.Below(600));
    c.Timestamp = when;
    c.writtenTimestamp = TCaseContent::WrittenDate(when);
    c.Content = TCaseContent::CommentText(random);
    // Any profile, the owner included, can be the commenter.
    const int profileIndex =
        static_cast<int>(random.Below(static_cast<uint32_t>(FOptions.profiles)));
    c.user = FContent.Profile(profileIndex);
    FDb.AddComment(c);
    written.push_back(c.CommentID);
  }
}

// Distinct reacting profiles, so every reaction is stored (one per profile and item).
void TCaseWriter::WriteReactions(int index, const TSNUserData& owner, uint32_t itemId,
                                 TSNReactionRootType rootType, TCaseRandom& random) {
  // Reactors are consecutive other profiles from a random start, skipping the owner. Example: 5
  // profiles, index 3, start 2, count 3 give (3+1+2)%5 = 1, (3+1+3)%5 = 2 and (3+1+0)%5 = 4.
  const int others = FOptions.profiles - 1;
  const int count = std::min(FOptions.reactions, others);
  if (count <= 0) return;
  const uint32_t start = random.Below(static_cast<uint32_t>(others));
  for (int r = 0; r < count; ++r) {
    const int reactor =
        (index + 1 + static_cast<int>((start + static_cast<uint32_t>(r)) % others)) %
        FOptions.profiles;
    TSNReactionData reaction;
    reaction.user = FContent.Profile(reactor);
    reaction.PostingID = itemId;
    reaction.ReactionType = ReactionKind(random);
    FDb.AddReaction(reaction, rootType);
    // Only reactions to postings raise the reaction count of the connection between owner and
    // reactor.
    if (rootType == TSNReactionRootType::SNRRTPosting)
      FDb.IncReactionFriendship(owner.UserIDNumber, reaction.user.UserIDNumber);
  }
}

// The first album item carries the second of the first posting, as a photo posted with it.
std::vector<TSNFotoData> TCaseWriter::WriteAlbum(int index, const TSNUserData& owner,
                                                 const std::vector<TSNPostingData>& postings,
                                                 TCaseRandom& random) {
  std::vector<TSNFotoData> fotos;
  for (int k = 0; k < FOptions.media; ++k) {
    TSNFotoData f;
    f.PhotoID = ItemId(FotoKind, static_cast<uint32_t>(index * FOptions.media + k));
    f.Userdata = owner;
    f.Timestamp = (k == 0 && !postings.empty()) ? postings.front().Timestamp
                                                : TCaseContent::RandomTime(random);
    // One item in ten is marked with an uncertain timestamp.
    f.TimestampOK = !random.OneIn(10);
    f.Album = k == 0 && !postings.empty() ? "Timeline Photos" : TCaseContent::AlbumName(random);
    f.title = TCaseContent::PostingTitle(random);
    if (random.OneIn(2)) f.Location = TCaseContent::Location(random);
    f.FotoURL = "https://www.facebook.com/photo.php?fbid=" + std::to_string(f.PhotoID) + "&set=a." +
                std::to_string(random.Next() % 1000000000ull);
    f.sourcecode = "<div class=\"photo\"><span>" + TCaseContent::HtmlEscape(f.title) +
                   "</span>&nbsp;<abbr>" + TCaseContent::WrittenDate(f.Timestamp) + "</abbr></div>";
    if (random.OneIn(4) && FOptions.profiles > 1)
      f.Publisher = FContent.Profile(Neighbour(index, random));
    if (random.OneIn(5)) f.tags = {"Tatort?", "geprüft"};
    // A video item stores its thumbnail name as Filename, and both the video and the thumbnail
    // file are written.
    if (random.OneIn(5)) {
      f.VideoData.VideoURL = TCaseContent::VideoURL(random);
      f.VideoData.VideoFilename = f.getVideoFilename();
      f.Filename = f.getVideoTumbnailFilename();
      AddMediaFile(f.VideoData.VideoFilename);
    } else {
      f.Filename = f.getFilename();
    }
    AddMediaFile(f.Filename);
    FDb.AddFoto(f);
    // Only the first album item of profile 0 gets a protocol entry.
    if (index == 0 && k == 0) FDb.AddProtocol_Foto(f, "Foto gesichert");
    WriteReactions(index, owner, f.PhotoID, TSNReactionRootType::SNRRTFoto, random);
    fotos.push_back(std::move(f));
  }
  return fotos;
}

}  // namespace kvr
