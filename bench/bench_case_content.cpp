// Postings with their HTML, comments, reactions, album items, chat messages and visits of a
// benchmark case.

#include "bench_case_writer.h"
#include "common/text_helpers.h"
#include "common/unicode.h"
#include "records/chatmessage.h"
#include "records/visit_data.h"

namespace kvr::bench {

namespace {

// Kind numbers passed to ItemId, giving postings, album photos, comments and chat messages id
// spaces of their own.
constexpr uint32_t PostingKind = 1;
constexpr uint32_t FotoKind = 2;
constexpr uint32_t CommentKind = 3;
constexpr uint32_t ChatKind = 4;

// Lower-cased plain text of the HTML, bound as the last column of posting and photo rows.
std::string SearchText(const std::string& html) { return AsciiLower(HtmlToPlainText(html)); }

// Reaction type code by a roll of 0..99: 0 in half of all rolls, then 1, 2, 3, 4 and 5 in 20, 10,
// 8, 7 and 5 percent.
int64_t ReactionKind(TCaseRandom& random) {
  const uint32_t roll = random.Below(100);
  if (roll < 50) return 0;  // like
  if (roll < 70) return 1;
  if (roll < 80) return 2;
  if (roll < 88) return 3;
  if (roll < 95) return 4;
  return 5;
}

// Unix seconds of a random time drawn by TCaseContent. Like every helper here it consumes draws
// from random, so the order of calls fixes every later value of the profile.
int64_t RandomSeconds(TCaseRandom& random) {
  return DateTimeToUnix(TCaseContent::RandomTime(random));
}

// Written-date text of TCaseContent for Unix seconds, as it appears in saved HTML.
std::string Written(int64_t seconds) { return TCaseContent::WrittenDate(UnixToDateTime(seconds)); }

// The feedback bar under a saved posting: reaction and comment counts and their links.
std::string FeedbackHtml(const std::string& networkId, const std::string& url, uint32_t reactions,
                         uint32_t comments) {
  // The counts are only shown in the HTML. They are passed in by the caller and drawn apart from
  // the comment and reaction rows written.
  return "<div class=\"_3399 _a7s clearfix\"><a class=\"_3emk _401_\" href=\"/ufi/reaction/"
         "profile/browser/?ft_ent_identifier=" +
         networkId + "\" rel=\"dialog\" role=\"button\"><span class=\"_3chu\">" +
         std::to_string(reactions) +
         "</span></a><a class=\"_3hg- _42ft\" data-testid=\"UFI2CommentsCount/root\" href=\"" +
         url + "?comment_tracking=%7B%22tn%22%3A%22O%22%7D\" role=\"button\">" +
         std::to_string(comments) + " Kommentare</a></div>";
}

}  // namespace

// Builds a posting's saved HTML. The data-ft attribute of the wrapper holds the network id, the
// owner number and the publish time. Then come the escaped owner name, the time, the escaped text
// and one image block per image. The local file name of each image is appended to imageFiles, in
// image order.
std::string TBenchCaseWriter::PostingHtml(const TSNUserData& owner, uint32_t postingId,
                                          const std::string& networkId, int64_t time,
                                          const std::string& text, const std::string& url,
                                          int images, std::vector<std::string>& imageFiles,
                                          TCaseRandom& random) {
  std::string html =
      "<div class=\"userContentWrapper\" data-ft='{\"top_level_post_id\":\"" + networkId +
      "\",\"content_owner_id_new\":\"" + owner.UserIDNumber +
      "\",\"publish_time\":" + std::to_string(time) + "}'>\r\n<h5><a href=\"" + owner.UserURL +
      "\">" + TCaseContent::HtmlEscape(owner.UserName) + "</a></h5>\r\n<abbr data-utime=\"" +
      std::to_string(time) + "\">" + Written(time) +
      "</abbr>\r\n<div class=\"_5pbx userContent\" data-testid=\"post_message\" id=\"js_" +
      HexText(postingId, 8) + "\"><p>" + TCaseContent::HtmlEscape(text) + "</p></div>\r\n";
  // One Next() seeds two equal generators, so the escaped URL in the HTML and the plain URL behind
  // the file name come from the same draws and name the same picture. The main stream advances by
  // one draw per image either way.
  for (int k = 0; k < images; ++k) {
    const uint64_t urlSeed = random.Next();
    TCaseRandom escaped(urlSeed), plain(urlSeed);
    html += "<div class=\"mtm\"><a href=\"" + url +
            "\"><img class=\"scaledImageFitWidth img\" src=\"" +
            TCaseContent::ImageURL(escaped, true) +
            "\" alt=\"Bild könnte enthalten: 2 Personen, Personen, die lachen\" width=\"476\" "
            "height=\"357\"></a></div>\r\n";
    imageFiles.push_back(
        LocalMediaName(owner.UserIDNumber, TCaseContent::ImageURL(plain, false), ".jpg"));
  }
  // The bar shows a reaction count of 3..202 and a comment count of 0..39.
  return html + FeedbackHtml(networkId, url, 3 + random.Below(200), random.Below(40)) + "</div>";
}

// Writes FShape.postings postings of profile index, each followed by its comments and reactions,
// and returns their ids and times for the album. Screenshots, downloaded pictures and videos
// always go to the first postings by j, as many as media grants.
std::vector<TBenchCaseWriter::TPosting> TBenchCaseWriter::WritePostings(int index,
                                                                        const TSNUserData& owner,
                                                                        const TProfileMedia& media,
                                                                        TCaseRandom& random) {
  std::vector<TPosting> postings;
  for (int j = 0; j < FShape.postings; ++j) {
    TPosting p;
    // index * postings + j numbers postings across the whole case; with 20 postings per profile,
    // profile 3's sixth posting gets 65.
    p.id = ItemId(PostingKind, static_cast<uint32_t>(index * FShape.postings + j));
    p.time = RandomSeconds(random);
    const std::string networkId =
        std::to_string(10150000000000000ull + random.Next() % 1000000000000ull);
    const std::string url = FContent.ProfileBaseURL(owner.UserID) + "/posts/" + networkId;
    const std::string location = random.OneIn(3) ? TCaseContent::Location(random) : "";
    const std::string title = TCaseContent::PostingTitle(random);
    const std::string text = TCaseContent::PostingText(random);
    TSNUserData quoted;
    int64_t quotedId = 0;
    // One posting in five quotes a neighbouring profile, and only when there is another profile.
    // quotedId is that profile's row id; without a quote it stays 0 and quoted stays empty.
    if (random.OneIn(5) && FShape.profiles > 1) {
      const int other = Neighbour(index, random);
      quoted = FContent.Profile(other);
      quotedId = other + 1;
    }
    // A posting whose picture was downloaded has at least one picture in its HTML.
    int images = static_cast<int>(random.Below(3));
    // This ensures imageFiles.front() below is never taken from an empty list.
    if (j < media.htmlImages) images = std::max(images, 1);
    std::vector<std::string> imageFiles;
    const std::string html =
        PostingHtml(owner, p.id, networkId, p.time, text, url, images, imageFiles, random);
    std::string videoUrl, videoFile;
    // The file name joins the owner number with the CRC32 of the video URL.
    if (j < media.videos) {
      videoUrl = TCaseContent::VideoURL(random);
      videoFile = owner.UserIDNumber + "_" + std::to_string(TextCRC32(videoUrl)) + ".mp4";
    }
    std::string joined;
    // Image file names joined with '|'; empty when there is no image.
    for (const std::string& file : imageFiles) joined += (joined.empty() ? "" : "|") + file;
    const std::string css = random.OneIn(6) ? ".userContent{color:#1c1e21}" : "";
    // Values follow the column order of FPostingInsert. style_id is 1, comments is FShape.comments
    // plus 0..4, likes is FShape.reactions plus 0..39, and one posting in four gets the shared
    // tags JSON.
    FPostingInsert(int64_t{p.id})(index + 1)(owner.UserID)(owner.UserIDNumber)(p.time)(
        url)(location)(title)(joined)(quotedId)(quoted.UserID)(quoted.UserIDNumber)(
        html)(text)(css)(1)(networkId)(videoUrl)(videoFile)(FShape.comments +
                                                            static_cast<int>(random.Below(5)))(
        FShape.reactions +
        static_cast<int>(random.Below(40)))(random.OneIn(4) ? FTagsJson : "[]")(SearchText(html))
        .Run();
    ++FCounts.postings;
    if (j < media.screenshots)
      AddMediaFile(MaskReservedDeviceName(owner.UserID) + "_" + std::to_string(p.id) +
                   "_screenshot.jpg");
    // Only the first image of a posting becomes a file; AddMediaFile skips a name already written.
    if (j < media.htmlImages) AddMediaFile(imageFiles.front());
    if (!videoFile.empty()) AddMediaFile(videoFile);
    // Comments and reactions follow the posting row; rootType 0 marks reactions to postings.
    WriteComments(p, random);
    WriteReactions(index, p.id, FShape.reactions, 0, random);
    postings.push_back(p);
  }
  return postings;
}

// A comment answers an earlier comment of the same posting now and then.
void TBenchCaseWriter::WriteComments(const TPosting& posting, TCaseRandom& random) {
  // Holds this posting's comment ids, the candidates for answers.
  std::vector<uint32_t> written;
  int64_t when = posting.time;
  for (int k = 0; k < FShape.comments; ++k) {
    // Ids come from the case-wide comment count, so no two comments share an index.
    const uint32_t id = ItemId(CommentKind, static_cast<uint32_t>(FCounts.comments));
    int64_t answer = 0;
    // After the first comment, half of the comments answer a random earlier one; an answer of 0
    // marks a comment that answers none.
    if (!written.empty() && random.OneIn(2))
      answer = written[random.Below(static_cast<uint32_t>(written.size()))];
    // Each comment comes 1..600 minutes after the one before, so times rise; the first lies 60 to
    // 36000 seconds after the posting.
    when += 60 * (1 + random.Below(600));
    const std::string text = TCaseContent::CommentText(random);
    // The author is any profile row id 1..profiles, the owner included.
    const int64_t author = random.Below(static_cast<uint32_t>(FShape.profiles)) + 1;
    FCommentInsert(int64_t{posting.id})(answer)(when)(author)(text)(Written(when))(int64_t{id})
        .Run();
    ++FCounts.comments;
    written.push_back(id);
  }
}

// Distinct reacting profiles: one reaction per profile and item.
void TBenchCaseWriter::WriteReactions(int index, uint32_t itemId, int count, int64_t rootType,
                                      TCaseRandom& random) {
  // Reactors come from the profiles - 1 others, so count is capped there; with fewer than two
  // profiles nothing is written.
  const int others = FShape.profiles - 1;
  count = std::min(count, others);
  if (count <= 0) return;
  const uint32_t start = random.Below(static_cast<uint32_t>(others));
  for (int r = 0; r < count; ++r) {
    // Offsets 1..others from index wrap around and never land on index itself, and distinct r give
    // distinct reactors. With 5 profiles, index 2 and start 3, reactions 0 and 1 go to profiles 1
    // and 3, stored as row ids 2 and 4.
    const int reactor =
        (index + 1 + static_cast<int>((start + static_cast<uint32_t>(r)) % others)) %
        FShape.profiles;
    // Row ids are the running case-wide reaction count, starting at 1.
    FReactionInsert(++FCounts.reactions)(reactor +
                                         1)(int64_t{itemId})(ReactionKind(random))(rootType)
        .Run();
  }
}

// The first album item carries the time of the first posting, as a photo posted with it.
void TBenchCaseWriter::WriteAlbum(int index, const TSNUserData& owner, const TProfileMedia& media,
                                  const std::vector<TPosting>& postings, TCaseRandom& random) {
  // Built on the first call and shared by every later one.
  static const std::string tags = TagsToJson({"Tatort?", "geprüft"});
  for (int k = 0; k < media.album; ++k) {
    const uint32_t id = ItemId(FotoKind, static_cast<uint32_t>(FCounts.fotos));
    // Only the first item is a timeline photo, and only if the profile has postings.
    const bool timeline = k == 0 && !postings.empty();
    const int64_t time = timeline ? postings.front().time : RandomSeconds(random);
    // Nine items in ten have a known time; timestamp_error is 1 for the rest.
    const bool timeKnown = !random.OneIn(10);
    const std::string album = timeline ? "Timeline Photos" : TCaseContent::AlbumName(random);
    const std::string title = TCaseContent::PostingTitle(random);
    const std::string location = random.OneIn(2) ? TCaseContent::Location(random) : "";
    const std::string url = "https://www.facebook.com/photo.php?fbid=" + std::to_string(id) +
                            "&set=a." + std::to_string(random.Next() % 1000000000ull);
    const std::string html = "<div class=\"photo\"><span>" + TCaseContent::HtmlEscape(title) +
                             "</span>&nbsp;<abbr>" + Written(time) + "</abbr></div>";
    // One item in four names a neighbour's row id as publisher; the rest store 0.
    const int64_t publisher =
        random.OneIn(4) && FShape.profiles > 1 ? Neighbour(index, random) + 1 : 0;
    const std::string file = owner.UserIDNumber + "_Foto_" + std::to_string(id) + ".jpg";
    FFotoInsert(int64_t{id})(index + 1)(owner.UserID)(owner.UserIDNumber)(
        time)(url)(location)(title)(file)(album)(publisher)(timeKnown ? 0 : 1)(
        random.OneIn(5) ? tags : "[]")("")("")(SearchText(html))
        .Run();
    ++FCounts.fotos;
    AddMediaFile(file);
    // Each item gets two reactions, fewer if there are not enough other profiles, with rootType 1.
    WriteReactions(index, id, 2, 1, random);
  }
}

// A conversation of the profile with a neighbour; the profile is the chat group.
void TBenchCaseWriter::WriteChat(int index, const TSNUserData& owner, const TProfileMedia& media,
                                 TCaseRandom& random) {
  // Writes FShape.chat messages, or none at all.
  if (FShape.chat <= 0) return;
  // One partner serves the whole conversation.
  const int partnerIndex = Neighbour(index, random);
  const TSNUserData partner = FContent.Profile(partnerIndex);
  int64_t when = RandomSeconds(random);
  std::string previous;
  for (int k = 0; k < FShape.chat; ++k) {
    // ItemId yields at most 32 bits, so the sum stays within int64.
    const auto uniqueId = static_cast<int64_t>(
        4000000000000000000ull + ItemId(ChatKind, static_cast<uint32_t>(FCounts.chatmessages)));
    const std::string networkId = "mid." + HexText(random.Next(), 16);
    // Messages alternate, with the owner writing the first.
    const bool byOwner = k % 2 == 0;
    const TSNUserData& sender = byOwner ? owner : partner;
    const std::string text = TCaseContent::ChatText(random);
    // Each message comes 1..180 minutes after the one before.
    when += 60 * (1 + random.Below(180));
    // A third of the later messages name the previous message's network id as parent; the rest use
    // "-1".
    const std::string parent = k > 0 && random.OneIn(3) ? previous : "-1";
    const std::string link =
        random.OneIn(6) ? "https://www.example.org/artikel?id=" + HexText(k, 4) : "";
    std::string imageUrl, attachment;
    // The first media.chatImages messages get an image URL and a downloaded file. Of the rest, one
    // in eight names only an attachment.
    if (k < media.chatImages)
      imageUrl = TCaseContent::ImageURL(random, false);
    else if (random.OneIn(8))
      attachment = "image-" + HexText(random.Next(), 8) + ".jpg";  // not downloaded
    // The group is the owner's row id; the sender is the owner's or the partner's row id.
    FChatInsert(uniqueId)(index + 1)((byOwner ? index : partnerIndex) + 1)("CTGroupchat")(
        parent)(networkId)(text)(attachment)("https://www.facebook.com/messages/t/" +
                                             owner.UserIDNumber)(link)(imageUrl)("")("")(when)
        .Run();
    ++FCounts.chatmessages;
    // The file name uses the sender's UserID and the message's network id.
    if (!imageUrl.empty()) AddMediaFile(sender.UserID + "_chatimage_" + networkId + ".jpg");
    previous = networkId;
  }
}

// Writes FShape.visits visits of the owner at neighbouring profiles.
void TBenchCaseWriter::WriteVisits(int index, const TSNUserData& owner, TCaseRandom& random) {
  int64_t when = RandomSeconds(random);
  for (int k = 0; k < FShape.visits; ++k) {
    TSNVisitData visit;
    visit.visitorProfile = owner;
    visit.locationProfile = FContent.Profile(Neighbour(index, random));
    // Each visit comes between 2 days and just under 3 days after the previous one.
    when += 2 * SecondsPerDay + random.Below(SecondsPerDay);
    visit.timestamp = UnixToDateTime(when);
    // Latitude runs from 47.3 to below 55.0 and longitude from 5.9 to below 15.0, in steps of a
    // millionth.
    const double latitude = 47.3 + random.Below(7700000) / 1e6;
    const double longitude = 5.9 + random.Below(9100000) / 1e6;
    // The connected posting, media and chat ids stay 0.
    FVisitInsert(int64_t{visit.getUniqueID()})(VisitTypeWord(TSNVisitType::SNVTVisit))(
        owner.UserIDNumber)(visit.locationProfile.UserIDNumber)(
        when)(latitude)(longitude)(TCaseContent::Address(random))(0)(0)(0)
        .Run();
    ++FCounts.visits;
  }
}

}  // namespace kvr::bench
