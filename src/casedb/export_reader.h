#pragma once

// The export's face of the case database: every read the export package needs, served from
// a bulk read of TDatenbank. Each gives the records of the TDatenbank read it names, in the
// same order and with the same values, but the profiles inside them are not copied per
// record: they are named by a TProfileRef, whose compact JSON text is made once per profile
// and reused wherever the profile is embedded. Comments and reactions are written as JSON
// text straight from the bulk read's caches.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "casedb/casedb_types.h"
#include "common/datetime.h"
#include "records/chatmessage.h"
#include "records/foto_data.h"
#include "records/posting_data.h"
#include "records/user_data.h"
#include "records/visit_data.h"

namespace kvr {

class TDatenbank;
class TStatement;
struct TProfileCache;

// A profile of the bulk read: its index in the profile list (the order of GetNetwork_Nodes),
// or one of two stand-ins.
using TProfileRef = uint32_t;
// What GetUser gives for a profile it does not find: a cleared record.
inline constexpr TProfileRef NotFoundProfile = 0xFFFFFFFF;
// A profile field that a read leaves as a new record has it.
inline constexpr TProfileRef UnsetProfile = 0xFFFFFFFE;

// A media item with its two profiles.
struct TExportFoto {
  TSNFotoData foto;  // its profile fields and its reactions are not filled
  TProfileRef user = UnsetProfile;
  TProfileRef publisher = UnsetProfile;
  bool stored = false;  // a row of RZ_Fotos, which has reactions; else made from a posting
};

// A visit with its visitor and the text of its connected item.
struct TExportVisit {
  TSNVisitData visit;  // its profile and connected item fields are not filled
  TProfileRef visitor = UnsetProfile;
  std::string connectedJson;  // the text of the item its kind carries (AppendVisitJson)
};

class TExportReader {
 public:
  // Reads through a bulk read for the reader's whole life (it keeps references into the
  // caches): opens one, or keeps the one the caller opened, which then stays the caller's.
  // Writes through `database` while the reader lives end the bulk read and are not allowed.
  // A database that is not open raises EKVRError.
  explicit TExportReader(TDatenbank& database);
  // Ends the bulk read it opened.
  ~TExportReader() noexcept = default;
  TExportReader(const TExportReader&) = delete;
  TExportReader& operator=(const TExportReader&) = delete;

  // ---- The network
  // GetNetwork(true): every profile, in the order of the TProfileRefs, and every connection.
  TNetwork Network();
  // The connections of Network() one at a time, in one reused record, without holding them.
  void ForEachConnection(const std::function<void(const TFriendship&)>& onConnection);

  // ---- Profiles
  size_t ProfileCount() const;
  // The profile as GetUser gives it; the stand-ins give a cleared record and a new record.
  TSNUserData Profile(TProfileRef ref) const;
  // Profile into an existing record, reusing its storage.
  void CopyProfileTo(TProfileRef ref, TSNUserData& user) const;
  // The compact text of the profile's toJSONObject. The texts of all profiles are made at the
  // first call, so that memory never holds them and a network read before them at once.
  std::string_view ProfileJson(TProfileRef ref) const {
    if (FJsonStart.empty()) MakeProfileJson();
    const size_t slot = Slot(ref);
    return std::string_view(FProfileJson)
        .substr(FJsonStart[slot], FJsonStart[slot + 1] - FJsonStart[slot]);
  }
  // The profile GetUser gives for a row id or an account number.
  TProfileRef ProfileById(int32_t DBID) const;
  TProfileRef ProfileByAccount(const std::string& UserIDNumber) const;

  // ---- Postings, comments, reactions
  // Calls `onPosting` for each posting that GetPostings(list, UserID, true) reads, in its
  // order, in one reused record. Filled are the fields that the posting's JSON head, its
  // screenshot name and its HTML media need (Userdata is the profile `author`); comments,
  // reactions, tags, image files, the quoted profile and the stylesheet are not read.
  void ForEachPosting(const std::string& UserID,
                      const std::function<void(TSNPostingData&, TProfileRef author)>& onPosting);
  // Appends "[...]" as ReactionsToJson(GetReactions(...)) writes the reactions on a posting
  // (root type SNRRTPosting) or on a media item (SNRRTFoto) of that number.
  void AppendReactionsJson(std::string& out, uint32_t itemID, TSNReactionRootType rootType);
  // Appends "[...]" as CommentsToJson(GetComments(posting, true)) writes them.
  void AppendCommentsJson(std::string& out, uint32_t postingID);
  // Appends the text of a posting's toJSONObject(path), as GetPost(PostID, true, posting)
  // reads it into a new record (an unknown number leaves the record as it was made).
  void AppendPostJson(std::string& out, uint32_t PostID, std::string_view path);

  // ---- Media
  // The items of GetFotos(list, profile, posting); `author` is the profile of the posting's
  // Userdata. Valid until the next media read.
  std::span<TExportFoto> PostingFotos(const TSNUserData& profile, const TSNPostingData& posting,
                                      TProfileRef author);
  // The items of GetFotos(list, false, UserIDNumber) that a package can hold: the timeline
  // images (FTTimelineFoto) derived from posting HTML are left out, every other item is kept.
  // Valid until the next media read.
  std::span<TExportFoto> ProfileFotos(const std::string& UserIDNumber);
  // Appends the text of the media item: its head, its reactions and no comments.
  void AppendMediaItemJson(std::string& out, const TExportFoto& item);

  // ---- Details, chat messages and visits
  // Appends "[...]" as the toJSONObject of each entry of GetUserdetails(list, UserIDNumber, "%")
  // writes them.
  void AppendDetailsJson(std::string& out, const std::string& UserIDNumber);
  // Calls `onMessage` for each message that GetChatmessages(list, type, ID, true, false) reads,
  // in one reused record whose two profile fields are the profiles given along.
  // `hasConversation` is not read.
  void ForEachChatmessage(TSNChatmessageType type, const std::string& ID,
                          const std::function<void(TSNChatmessage&, TProfileRef chatgroup,
                                                   TProfileRef sender)>& onMessage);
  // Calls `onVisit` for each visit of GetVisits(profile), in one reused record.
  void ForEachVisit(const TSNUserData& profile,
                    const std::function<void(const TExportVisit&)>& onVisit);

 private:
  // Opens a bulk read unless the caller has one open, and ends only its own.
  class TBulkReadScope {
   public:
    explicit TBulkReadScope(TDatenbank& database);
    ~TBulkReadScope() noexcept;
    TBulkReadScope(const TBulkReadScope&) = delete;
    TBulkReadScope& operator=(const TBulkReadScope&) = delete;

   private:
    TDatenbank& FDatabase;
    bool FOwned;
  };

  size_t Slot(TProfileRef ref) const;
  void MakeProfileJson() const;
  std::string_view ProfileAccount(TProfileRef ref) const;
  struct TPostingVideo {
    TProfileRef author;
    TDateTime timestamp;
    std::string url, title;
    TSNVideoData video;
  };
  void FillPosting(const TStatement& row, TProfileRef author);
  void ReadStoredFotos(const std::vector<int64_t>& rowIDs);
  TExportFoto& NextFoto();
  void AddPostingVideo(const TPostingVideo& video);

  TDatenbank& FDatabase;
  TBulkReadScope FBulkRead;  // before FProfiles: a failing constructor still ends the read
  const TProfileCache& FProfiles;
  mutable std::string FProfileJson;          // the profiles' texts, then those of the two stand-ins
  mutable std::vector<uint64_t> FJsonStart;  // empty until the texts are made
  TSNPostingData FPosting;
  TSNChatmessage FMessage;
  TExportVisit FVisit;
  TSNCommentData FComment;
  TSNUserdetailsList FDetails;      // emptied before each read
  std::vector<TExportFoto> FFotos;  // reused: the first FFotoCount hold the last read
  size_t FFotoCount = 0;
  // The posting videos of the owner whose postings were read last, for that owner's media.
  std::optional<int32_t> FVideoOwner;
  std::vector<TPostingVideo> FVideos;
};

}  // namespace kvr
