#pragma once

// The reads of the export package, served from a bulk read of TDatenbank. Each gives the
// records of the TDatenbank read it names, in the same order and with the same values, but
// the profiles inside them are not copied per record: they are named by a TProfileRef, whose
// compact JSON text is made once per profile and reused wherever the profile is embedded.
// Comments and reactions are written as JSON text straight from the bulk read's caches.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
  // The database must be in a bulk read (BeginBulkRead) for the whole life of the reader, which
  // keeps references into its caches; raises EKVRError when it is not.
  explicit TExportReader(TDatenbank& database);
  TExportReader(const TExportReader&) = delete;
  TExportReader& operator=(const TExportReader&) = delete;

  // ---- Profiles
  size_t ProfileCount() const;
  // The profile as GetUser gives it; the stand-ins give a cleared record and a new record.
  TSNUserData Profile(TProfileRef ref) const;
  // Profile into an existing record, reusing its storage.
  void CopyProfileTo(TProfileRef ref, TSNUserData& user) const;
  // The compact text of the profile's toJSONObject.
  std::string_view ProfileJson(TProfileRef ref) const {
    return std::string_view(FProfileJson)
        .substr(FJsonStart[Slot(ref)], FJsonStart[Slot(ref) + 1] - FJsonStart[Slot(ref)]);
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

  // ---- Chat messages and visits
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
  size_t Slot(TProfileRef ref) const;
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
  const TProfileCache& FProfiles;
  std::string FProfileJson;  // the profiles' texts, then those of the two stand-ins
  std::vector<uint64_t> FJsonStart;
  TSNPostingData FPosting;
  TSNChatmessage FMessage;
  TExportVisit FVisit;
  TSNCommentData FComment;
  std::vector<TExportFoto> FFotos;  // reused: the first FFotoCount hold the last read
  size_t FFotoCount = 0;
  // The posting videos of the owner whose postings were read last, for that owner's media.
  std::optional<int32_t> FVideoOwner;
  std::vector<TPostingVideo> FVideos;
};

}  // namespace kvr
