#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "casedb/casedb_types.h"
#include "casedb/statement.h"
#include "records/chatmessage.h"
#include "records/contact_data.h"
#include "records/foto_data.h"
#include "records/posting_data.h"
#include "records/user_data.h"
#include "records/visit_data.h"

struct sqlite3;

namespace kvr {

// Doubles every single quote. Kept for callers that build SQL literals by hand; the class
// itself binds every value.
std::string EscapeSQLQuotes(std::string_view text);

// A query result loaded whole; values are kept as SQLite returned them.
class TResultTable {
 public:
  int RowCount() const { return static_cast<int>(FRows.size()); }
  int ColumnCount() const { return static_cast<int>(FColumnNames.size()); }
  // The row the Field... readers read; 0 to RowCount() - 1, not checked.
  void MoveTo(int row) { FRow = row; }
  // NULL reads "", an integer as its digits, a real in SQLite's text form.
  std::string FieldAsString(int col) const;
  // NULL reads 0; text holding a number reads as that number.
  int64_t FieldAsInteger(int col) const;
  // NULL reads 0; as FieldAsInteger, in floating point.
  double FieldAsDouble(int col) const;
  const std::string& ColumnName(int col) const { return FColumnNames[col]; }
  // The column's declared type in its table; "" for an expression.
  const std::string& ColumnDeclType(int col) const { return FDeclTypes[col]; }

 private:
  friend class TDatenbank;
  struct TCell {
    int type = 0;  // SQLite fundamental type
    int64_t integer = 0;
    double real = 0;
    std::string text;
  };
  std::vector<std::string> FColumnNames;
  std::vector<std::string> FDeclTypes;
  std::vector<std::vector<TCell>> FRows;
  int FRow = 0;
};

struct TProfileCache;
struct TContentCache;
class TKindMap;
class TDetailEntryMap;
class TConnectionLimits;

// Access to one case database: the module the exporter shares, whole, with the collecting
// application that writes the cases.
//
// Who calls what. The exporter opens a case (OpenExisting, SetStop, DisableDiskSync), brings
// it up to date (DBUpdate), reads its project values (GetProjectname, GetExaminer, GetCaseNr)
// and reads everything else through TExportReader (export_reader.h), which is built on the
// bulk read and a few of the reads below. The other reads complete the reading interface of
// the collecting application; the writes and the bookkeeping at the end are its shared layer.
// All of it stays public and tested.
//
// Contracts. Every statement binds its values. A read returns what it found (a missing row is
// an empty result); a failing statement raises EDatabaseError. A method whose contract ends
// "Quiet: X" turns only an EDatabaseError into X instead (Guarded, write_guard.h): its default
// result, "what was read" (the items read before the failure) or "stops" (a write ends there);
// rows stored before the failure stay. "Quiet (part): X" does so for that part only.
// A profile key is an account number (profile_id) or a handle (profile_id_name); an account
// is an account number only.
class TDatenbank {
 public:
  // Not connected until init or OpenExisting.
  TDatenbank();
  // Closes the connection; writes of a transaction still open are discarded.
  ~TDatenbank() noexcept;
  TDatenbank(const TDatenbank&) = delete;
  TDatenbank& operator=(const TDatenbank&) = delete;

  // ---- datenbank_core.cpp: connection, transactions, statements, bulk read ----------------------
  // Opens the file, creating an empty database when it is absent; closes a connection open
  // before. Defensive: untrusted schema, no extensions, no schema writes, stored triggers and
  // views never run (the case schema has none), every statement within TConnectionLimits.
  void init(const std::string& filename);
  // Opens an existing file as init does; raises EDatabaseError when it is missing, not a
  // database, or lacks RZ_Profiles, RZ_Friendship or RZ_Project.
  void OpenExisting(const std::string& filename);
  // Writes stop waiting for the disk (synchronous = OFF), for a throw-away working copy.
  void DisableDiskSync();
  // Writes go into the database file itself (journal_mode = DELETE): a file in WAL mode is
  // checkpointed and turned into rollback-journal mode, so the file alone holds every change.
  void KeepChangesInFile();
  // Opens a transaction (ending a bulk read first); nothing when one is open. See TTransaction.
  void StartTransaction();
  // Ends the open transaction keeping its writes; nothing when none is open.
  void Commit();
  // Ends the open transaction discarding its writes; cannot fail, so it may run while unwinding.
  void Rollback() noexcept;
  // True while a transaction of StartTransaction is open.
  bool InTransaction() const { return FInTransaction; }
  // Runs one statement with `params` bound in order; a write ends a bulk read first.
  void ExecSQL(std::string_view sql, const TSqlParams& params = {});
  // The first column of the first row as a number; 0 when there is no row.
  int64_t GetTableValue(std::string_view sql, const TSqlParams& params = {});
  // The first column of the first row as text; "" when there is no row.
  std::string GetTableString(std::string_view sql, const TSqlParams& params = {});
  // Every row of the query. Quiet: std::nullopt.
  std::optional<TResultTable> GetTable(const std::string& sql, const TSqlParams& params = {});
  // The row id of the last insert on this connection.
  int64_t GetLastInsertRowID() const;
  // The SQLite connection, owned by this object; nullptr until a file is opened.
  sqlite3* Handle() const { return FSQLiteDB; }
  // A stop requested here ends a running statement with ECancelled; set it after opening.
  void SetStop(std::stop_token stop);
  // Called once per row by reads that keep a window responsive (the message pump).
  void SetProcessMessages(std::function<void()> pump) { FProcessMessages = std::move(pump); }
  // Opens a bulk read (nothing when one is open), ended by EndBulkRead or by any write: profiles,
  // details, kinds, comments and reactions then come from caches, with the same results.
  void BeginBulkRead();
  // Ends a bulk read and drops its caches; cannot fail, so it may run while unwinding.
  void EndBulkRead() noexcept;
  // True while a bulk read is open.
  bool InBulkRead() const { return FBulkRead; }

  // ---- datenbank_schema.cpp: upgrade and maintenance --------------------------------------------
  // Brings an older schema up to date; true when a table or index changed (not for the GUID row).
  bool DBUpdate();
  // Deletes every profile and connection, restarts their row ids and compacts the file.
  void ClearDatabase();
  // Stores in each profile's friend_count its number of connections, in one transaction.
  void CalculateFriendcount();

  // ==== Reads ====================================================================================
  // The export reads only through TExportReader; the collecting application calls these.

  // ---- datenbank_profiles.cpp: profiles and their details ---------------------------------------
  // Every profile, in table order (the nodes of GetNetwork).
  TSNUserArray GetNetwork_Nodes();
  // Every profile, ordered by handle.
  TSNUserArray GetProfileList();
  // The profile with the row id, else a cleared profile. Quiet: a cleared profile.
  TSNUserData GetUser(int32_t DBID);
  // The profile with the account, else a cleared profile. Quiet: a cleared profile.
  TSNUserData GetUser(const std::string& UserIDNumber);
  // The row id of a profile with the key (of several, the first found); 0 when none has it.
  int32_t GetProfileID(const std::string& Profile_ID);
  // True when a profile has the key.
  bool ProfileExists(const std::string& Profile_ID);
  // The stored detail text of the profile with the account; "" when none has it.
  std::string GetProfileDetails(const std::string& ProfileID);
  // The stored notes of the profile with the account; "" when none has it.
  std::string GetProfileNotes(const std::string& ProfileID);
  // True when flag 1..5 of the profile with the account is set; another number names no flag.
  bool GetProfileFlag(int FlagID, const std::string& ProfileID);
  // Appends, by row id, the key's profile's detail entries of a type LIKE `DetailType` ("": all).
  void GetUserdetails(TSNUserdetailsList& Ergebnis, const std::string& UserID,
                      const std::string& DetailType);
  // Profiles whose account, handle or name contains the text (LIKE), or that meet the clause:
  // SQL appended to the condition (an internal API), `clauseParams` bound after the text.
  TSNUserArray SearchUser(const std::string& SearchString, const std::string& AdditionalWhereClause,
                          const TSqlParams& clauseParams = {});

  // ---- datenbank_network.cpp: connections and networks ------------------------------------------
  // Every profile and, with `GetEdges`, every connection: the main data (subid 0, "Maindata").
  TNetwork GetNetwork(bool GetEdges);
  // Every connection with its kinds, in table order.
  TFriendshipArray GetNetwork_Edges();
  // The connections of GetNetwork_Edges() one at a time, in one reused record, without holding
  // them all.
  void ForEachNetworkEdge(const std::function<void(const TFriendship&)>& onEdge);
  // The listed profiles' GetEgoNetwork_Edges, leaving out repeats equal in every field.
  TFriendshipArray GetNetwork_Edges(const TSNUserList& UserList);
  // The profiles' GetEgoNetwork_Edges, the first connection of each unordered pair.
  TFriendshipArray GetNetwork_Edges(std::span<const TSNUserData> UserList);
  // Keeps the first connection of each ordered pair, in list order.
  void ListSNDataRemoveDuplicates(TFriendshipArray& list);
  // Every connection, as GetNetwork_Edges().
  TFriendshipArray GetEgoNetwork();
  // The center and its contacts by the kinds (none: FTFriend to FTQuote), less `ExcludeID`'s.
  TSNUserArray GetEgoNetwork_Nodes(const std::string& EgoCenterID, const std::string& ExcludeID,
                                   TFriendshipTypeFlags friendshipTypes);
  // The center's connections of the kinds (none: FTFriend to FTQuote), less `ExcludeID`'s.
  TFriendshipArray GetEgoNetwork_Edges(const std::string& EgoCenterID, const std::string& ExcludeID,
                                       TFriendshipTypeFlags friendshipTypes);
  // The root's ego network and its contacts' (FTFriend to FTQuote), each profile and pair once.
  TNetwork GetEgoNetworkLev2(const std::string& Root_UserID, TFriendshipTypeFlags friendshipTypes);
  // The kinds of the connection with the row id; FTFriend alone when it has no kind rows.
  TFriendshipTypeFlags GetFriendshipTypes(int32_t FriendshipDBID);
  // First seen, source and kinds of the pair's last connection, and the second profile's
  // reactions on the first's items by type. Quiet (kinds): FirstSeen is UnreadableFirstSeen.
  TFriendshipInfo GetFriendshipInfo(int32_t DBID1, int32_t DBID2);
  // The second profile's reactions on the first's postings, else the pair's reaction counter.
  int32_t GetFriendshipReactionCount(int32_t ID1, int32_t ID2);
  // The number of profiles connected to the account's profile. Quiet: 0.
  int32_t GetUserFriendCount(const std::string& UserIDNumber);
  // The number of the account's connections of the kind (0 for page likes). Quiet: 0.
  int32_t GetUserFriendCountType(const std::string& UserIDNumber, TFriendshipType FriendshipType);
  // The profiles connected to the account's profile, in table order.
  TSNUserArray GetUserFriends(const std::string& RootID);
  // Appends GetUserFriends(RootID).
  void GetUserFriends(const std::string& RootID, TSNUserList& UserResult);
  // Appends GetUserFriends(rootUser.UserIDNumber).
  void GetUserFriends(const TSNUserData& rootUser, TSNUserList& UserResult);
  // Appends the account's contacts by one of the kinds; no kinds give none.
  void GetUserFriends(const std::string& RootID, TSNUserList& UserResult,
                      TFriendshipTypeFlags friendshipTypes);
  // The profile's contacts (GetUserFriends) with each connection's kinds, and counts per kind.
  TSNContactData GetUserContacts(const TSNUserData& rootUser);
  // The account's friend, follower and comment contacts marked to load; `Update`: not loaded yet.
  TSNUserArray GetUserListForFriednload(const std::string& RootID, bool Update);

  // ---- datenbank_kind_label.cpp: connection kinds as text ---------------------------------------
  // The kinds' short label in the current network's wording, joined by "|"; none reads as friend.
  std::string ConvertFriendshipFlagsToString(TFriendshipTypeFlags Flags);

  // ---- datenbank_postings.cpp: postings ---------------------------------------------------------
  // Appends the key's postings with comments and reactions, oldest first; texts with `GetContent`.
  void GetPostings(TSNPostingList& Ergebnis, const std::string& UserID, bool GetContent);
  // Appends every posting with comments and reactions, newest first with `SortByTime`, else by row.
  void GetPostings(TSNPostingList& Ergebnis, bool SortByTime);
  // Postings meeting the SQL condition (an internal API, `params` bound), ordered as GetPostings.
  TSNPostingList GetPostings_byWhereStatement(const std::string& WHEREStatement, bool SortByTime,
                                              bool AddComments, bool AddReactions,
                                              bool AddImagefiles, const TSqlParams& params = {});
  // Appends the postings that quote the profile, oldest first; `GetContent` as in GetPostings.
  void GetLinkedPostings(TSNPostingList& Ergebnis, const TSNUserData& LinkedUser, bool GetContent);
  // The last posting stored with the number into `Result` (author by account); else unchanged.
  void GetPost(uint32_t PostID, bool ReactionsAndComments, TSNPostingData& Result);
  // Appends the authors of postings, then the quoted profiles not appended yet.
  void GetPostingUser(TSNUserList& Ergebnis);
  // True when a posting has the number.
  bool PostingExists(uint32_t PostingID);
  // The row id of the first posting with the number, -1 when none has it.
  int32_t GetPostingDBID(uint32_t PostingID);
  // The number of postings whose author's handle or account is `UserID`. Quiet: 0.
  int32_t GetPostingCount(const std::string& UserID);
  // The style sheet with the id, "" when none has it. Quiet: "".
  std::string GetPostingCSS(int32_t StyleID);
  // Every stored style sheet, joined in id order.
  std::string GetAllPostingCSS();
  // Read-side time correction by CurrentNetwork: none set, 2018 and before -9 h; VKontakte +1 h.
  static TDateTime AdjustTimestamp(TDateTime value);

  // ---- datenbank_comments.cpp: comments, reactions and their statistics -------------------------
  // The posting's comment threads, top level newest first with `sortByDate`. Quiet: what was read.
  TSNCommentList GetComments(const TSNPostingData& aPost, bool sortByDate);
  // The comments the profile wrote, newest first. Quiet: what was read.
  TSNCommentList GetComments(const TSNUserData& aUser);
  // The direct answers to the comment on the posting, oldest first. Quiet: what was read.
  TSNCommentList GetCommentAnswers(const TSNPostingData& aPost, const TSNCommentData& aComment);
  // The first comment with the number into `Result`, else unchanged. Quiet: `Result` unchanged.
  void GetComment(uint32_t commentID, TSNCommentData& Result);
  // Comments containing the text (LIKE), newest first with `sortByDate`. Quiet: what was read.
  TSNCommentList SearchComments(const std::string& SearchItem, bool sortByDate);
  // The texts of the posting's comments, newest first. Quiet: what was read.
  std::vector<std::string> GetCommentsStrings(const TSNPostingData& aPost);
  // The number of the posting's comments.
  int32_t GetCommentCount(const TSNPostingData& aPost);
  // The reactions on the posting, in table order. Quiet: what was read.
  TSNReactionList GetReactions(const TSNPostingData& aPost);
  // The reactions on the media item, in table order. Quiet: what was read.
  TSNReactionList GetReactions(const TSNFotoData& aImage);
  // The profile's reactions on postings, in table order. Quiet: what was read.
  TSNReactionList GetReactionsPostings(const TSNUserData& aUser);
  // The profile's reactions on media items, in table order. Quiet: what was read.
  TSNReactionList GetReactionsMedia(const TSNUserData& aUser);
  // The number of reactions on the posting.
  int32_t GetReactionCount(const TSNPostingData& aPost);
  // The number of reactions of the type on the posting.
  int32_t GetReactionCount(const TSNPostingData& aPost, TSNReactionType ReactionType);
  // The number of reactions on the media item.
  int32_t GetReactionCount(const TSNFotoData& aImage);
  // The number of reactions of the type on the media item.
  int32_t GetReactionCount(const TSNFotoData& aImage, TSNReactionType ReactionType);
  // Other profiles commenting on the profile's postings, with counts, most first (then by id).
  std::vector<TSNUserstatistics> GetCommentStatistics(const TSNUserData& User);
  // Other profiles reacting to the profile's postings, with counts, most first (then by id).
  std::vector<TSNUserstatistics> GetReactionStatistics(const TSNUserData& User);

  // ---- datenbank_media.cpp: photos and videos ---------------------------------------------------
  // The first media item with the file name into `ResultFoto`; false (unchanged) when none.
  bool GetFoto(const std::string& Filename, TSNFotoData& ResultFoto);
  // The first media item with the number into `ResultFoto`; false when none has it, and then
  // only the record's reactions are read again, for the number it holds.
  bool GetFoto(int64_t photoID, TSNFotoData& ResultFoto);
  // Appends GetFotos(Ergebnis, false, userData.UserIDNumber). Quiet: what was read.
  void GetFotos(TSNFotoList& Ergebnis, const TSNUserData& userData);
  // Appends the profile's media of the posting's second, then its video. Quiet: what was read.
  void GetFotos(TSNFotoList& Ergebnis, const TSNUserData& userData,
                const TSNPostingData& postingdata);
  // Appends the account's media ("": everyone's), then its postings' images and videos;
  // `GroupByURL` counts a repeated image address as an appearance. Quiet: what was read.
  void GetFotos(TSNFotoList& Ergebnis, bool GroupByURL, const std::string& UserIDNumber);
  // True when a media item has the number.
  bool FotoExists(uint32_t PhotoID);
  // The row id of the first media item with the number, -1 when none has it.
  int32_t GetFotoDBID(uint32_t PhotoID);
  // The number of the account's media items. Quiet: 0.
  int32_t GetFotoCount(const std::string& UserIDNumber);
  // The number of the account's media items in the album. Quiet: 0.
  int32_t GetFotoMediaCount(const std::string& UserIDNumber, const std::string& albumName);
  // Appends the stored profiles that own media items, by row id.
  void GetFotoUser(TSNUserList& Ergebnis);
  // Replaces `Ergebnis` with the account's album names, in order of first appearance.
  void GetFotoAlbumlistByUser(const std::string& UserIDNumber, std::vector<std::string>& Ergebnis);

  // ---- datenbank_chat.cpp: chat messages --------------------------------------------------------
  // Replaces `Ergebnis` with the messages of the key's profile as sender (SNCUser) or chat group,
  // newest first with `SortByTime`; `HandleProcessmessages` runs the message pump per message.
  void GetChatmessages(TSNChatmessageList& Ergebnis, TSNChatmessageType ChatmessageType,
                       const std::string& ID, bool HandleProcessmessages, bool SortByTime);
  // Appends every message by row id, as stored (no local media names, no conversation mark).
  void GetChatmessages(TSNChatmessageList& Ergebnis);
  // Replaces `Ergebnis` with the replies to the network id, in table order.
  void GetChatmessagesByParentID(TSNChatmessageList& Ergebnis, const std::string& ParentID);
  // The first message with the network id (or replying to it) into `ChatData`; false when none.
  bool GetChatmessage(const std::string& NetworkID, TSNChatmessage& ChatData,
                      bool SearchForParentID);
  // Replaces `Ergebnis` with the message's thread: chains of replies and parents, other replies.
  void GetChatmessagesThread(TSNChatmessageList& Ergebnis, const TSNChatmessage& rootChatmessage);
  // The messages whose text contains the search text (LIKE), in table order.
  TSNChatmessageList SearchChatmessages(const std::string& SearchString);
  // The row id of the first message with the number, 0 when none has it. Quiet: -1.
  int32_t GetChatDBID(uint64_t ChatID);
  // The network id of the first message with the number, "" when none has it. Quiet: "".
  std::string GetChatNetworkID(uint64_t ChatID);
  // The network id of the message with the row id, "" when none has it. Quiet: "".
  std::string GetChatNetworkIDByDBID(uint64_t DBID);
  // Appends the profiles that are chat groups (`GroupBased`) or senders, with message counts.
  void GetChatgroup(TSNUserList& Ergebnis, bool GroupBased);

  // ---- datenbank_visits.cpp: visits -------------------------------------------------------------
  // Every visit in table order, each with the connected item of its kind.
  TSNVisitList GetVisits();
  // The profile's visits as visitor, in table order, each with the connected item of its kind.
  TSNVisitList GetVisits(const TSNUserData& profile);

  // ==== The collecting application's shared layer ===============================================
  // The writes and the case bookkeeping below serve the collecting application, which fills the
  // cases the exporter reads; the exporter reads only the project values. No write opens a
  // transaction of its own: a caller storing many items brackets them with StartTransaction and
  // Commit.

  // ---- datenbank_writes.cpp: writes of collected data -------------------------------------------
  // Stores a new profile row (a profile type above 2 as 0), even when the account is stored.
  void AddSNProfile(const TSNUserData& UserData, bool LoadFriends);
  // Rewrites handle, name and address of the profile with the account.
  void UpdateSNProfile(const TSNUserData& UserData);
  // Marks the friends of the profile with the account as loaded.
  void SetProfileFriendloaded(const std::string& ProfileID);
  // Marks the friends of the profile with the account as to be loaded.
  void SetProfileFriendHaveToLoad(const std::string& ProfileID);
  // Stores the notes of the profile with the account.
  void SetProfileNotes(const std::string& ProfileID, const std::string& aNote);
  // Stores the detail text of the profile with the account.
  void SetProfileDetails(const std::string& ProfileID, const std::string& TheDetail);
  // Sets or clears flag 1..5 of the profile with the account; another number raises.
  void SetProfileFlag(const std::string& ProfileID, int FlagID, bool Status);
  // Removes the account's profile and its media, postings, connections and details. Quiet: stops.
  void DeleteUser(const std::string& UserIDNumber);
  // True when the two profiles (keys) are connected; AddTypeIfExists then adds the kind to it.
  bool SNFriendshipExists(const std::string& ID1, const std::string& ID2,
                          TFriendshipType FriendshipType, bool AddTypeIfExists);
  // Stores a new connection of the kind between the profiles (keys), first seen now, even a repeat.
  void AddSNFriendship(const std::string& ID1, const std::string& ID2,
                       TFriendshipType FriendshipType, const std::string& Source);
  // Removes the kind from the pair's connection, and the connection with its last kind.
  void RemoveSNFriendship(const std::string& ID1, const std::string& ID2,
                          TFriendshipType FriendshipType);
  // Counts one more reaction on the pair's connections.
  void IncReactionFriendship(const std::string& ID1, const std::string& ID2);
  // Sets the reaction counter of every connection of the profile (key) to 0.
  void ClearReactionFriendship(const std::string& ID);
  // Stores the posting and missing profiles; true if stored already, false otherwise. Quiet: false.
  bool AddPosting(const TSNPostingData& PostingData);
  // Stores the style sheet (again at each call) and returns its new id.
  int32_t AddPostingStyle(const std::string& CSS);
  // Stores the posting's reaction JSON, which the case schema has no column for. Quiet: stops.
  void AddPostingReactions(uint32_t PostingID, const std::string& ReactionJSON);
  // Stores the posting's tags. Quiet: stops.
  void UpdatePostingTags(const TSNPostingData& PostingData);
  // Stores the media item and missing owner; true if stored already, false otherwise. Not quiet.
  bool AddFoto(const TSNFotoData& FotoData);
  // Stores the media item's tags. Quiet: stops.
  void UpdateFotoTags(const TSNFotoData& FotoData);
  // Stores the comment and missing author unless its number is stored. Quiet: stops.
  void AddComment(const TSNCommentData& aComment);
  // Stores the reaction and missing author, one per profile, item and `rootType`. Quiet: stops.
  void AddReaction(const TSNReactionData& aReaction, TSNReactionRootType rootType);
  // Stores the message and missing sender; true if stored (its parent id replaced). Quiet: false.
  bool AddChatmessage(const TSNChatmessage& ChatMessage);
  // Stores the visit and missing profiles; true if stored already, false otherwise. Quiet: false.
  bool AddVisit(const TSNVisitData& VisitItem);
  // Stores the entry and missing profile; true if its type and content are stored. Quiet: false.
  bool AddUserdetailsMore(const TSNUserdetails& UserDetails, const TSNUserData& User);

  // ---- datenbank_bookkeeping.cpp: case values, protocol, report, sub-networks -------------------
  // Stores the four case values: project name, examiner, case number and GUID.
  void SetProjectData(const std::string& AProjectname, const std::string& AExaminerName,
                      const std::string& ACaseNr, const std::string& guid);
  // The project name; ".." when none or the empty text is stored.
  std::string GetProjectname();
  // The examiner; ".." when none or the empty text is stored.
  std::string GetExaminer();
  // The case number; ".." when none or the empty text is stored.
  std::string GetCaseNr();
  // The case's GUID; "" when none is stored.
  std::string GetGUID();
  // Stores whether the face recognition file is in order ("1" or "0").
  void SetOptions_FacerecognitionFile(bool FileIsOK);
  // True when the stored option is "1".
  bool GetOptions_FacerecognitionFile();
  // Stores the name of the flag.
  void SetFlagname(int FlagID, const std::string& Text);
  // The stored name of the flag, "Flag <n>" when it was never named.
  std::string GetFlagname(int FlagID);
  // Stores the entry (Timestamp_Unix, not Timestamp). Quiet: stops.
  void AddProtocolItem(const TProtocolEvent& InputEvent);
  // Protocols an event of the key's profile (reference 0 when none), now. Quiet (storing): stops.
  void AddProtocol_Friendship(const std::string& DestProfileIDNumber, const std::string& Text);
  // Protocols a media item's event, now (4294967295 when not stored). Quiet (storing): stops.
  void AddProtocol_Foto(const TSNFotoData& Foto, const std::string& Text);
  // Protocols a posting's event, now (4294967295 when not stored). Quiet (storing): stops.
  void AddProtocol_Post(const TSNPostingData& Post, const std::string& Text);
  // Protocols the user action, now, as {"info","type","target"} JSON. Quiet: stops.
  void AddProtocol_Useraction(const tUseraction& userAction);
  // Protocols the action uatUser on the profile. Quiet: stops.
  void AddProtocol_UseractionUser(const TSNUserData& target);
  // Protocols the action uatTimeline on the profile. Quiet: stops.
  void AddProtocol_UseractionTimeline(const TSNUserData& target);
  // Protocols the action uatMedia on the profile. Quiet: stops.
  void AddProtocol_UseractionMedia(const TSNUserData& target);
  // Protocols the action uatFriends on the profile. Quiet: stops.
  void AddProtocol_UseractionFriends(const TSNUserData& target);
  // Protocols the action uatQuicksave on the profile. Quiet: stops.
  void AddProtocol_UseractionQuicksave(const TSNUserData& target);
  // Protocols the action uatYoutube on the profile. Quiet: stops.
  void AddProtocol_UseractionYoutube(const TSNUserData& target);
  // The entries of the key's profile, in table order.
  std::vector<TProtocolEvent> GetProtocol_User(const std::string& UserIDNumber);
  // The entries of the media item with the number, in table order; none when it is not stored.
  std::vector<TProtocolEvent> GetProtocol_Foto(uint32_t UniqueFotoID);
  // The entries of the posting with the number, in table order; none when it is not stored.
  std::vector<TProtocolEvent> GetProtocol_Post(uint32_t UniquePostID);
  // The first stored report; "{}" for both texts when none is stored.
  TReportData GetReport();
  // Replaces the first stored report, or stores one when none is.
  void SetReport(const TReportData& data);
  // Adds the profile to the history, viewed now (every call adds a row).
  void AddHistoryProfile(const TSNUserData& UserData);
  // The viewed profiles, newest viewing first, with only the stored fields filled.
  TSNUserList GetHistoryProfilelist();
  // Stores a sub-network of the profiles (row ids), returning its id; a failure keeps those before.
  int32_t AddSubnet(const std::string& name, const TSNUserArray& NetContent);
  // Every sub-network with its member profiles and no connections, in table order.
  TNetworkArray GetSubnet();
  // The sub-network with the id, members with `GetNodes`; an empty network when none has it.
  TNetwork GetSingleSubnet(int32_t SubID, bool GetNodes);
  // Renames the sub-network.
  void SetSubnetName(int32_t id, const std::string& name);
  // Removes the sub-network and its memberships.
  void DeleteSubnet(int32_t id);
  // The hits of one kind for the text, placed in LIKE patterns as it is ("%" and "_" match any);
  // posting hits are tagged SRTUser and carry their author; SRTMedia finds nothing.
  std::vector<TSearchResult> search(const std::string& searchstring, TSearchResultType resultType);

 private:
  // The export's reads use the bulk read's caches directly.
  friend class TExportReader;

  // Prepared statements are cached by SQL text; a statement still in use by an outer read
  // (a recursion) gets a fresh one, so nested reads never disturb each other. The lease is
  // defined in datenbank_internal.h.
  class TCachedStatement;
  TCachedStatement Prepare(std::string_view sql);
  void ProcessMessages() const {
    if (FProcessMessages) FProcessMessages();
  }
  void WriteHappened();  // ends a bulk read

  // Topic files add their private helpers here.
  TSNUserArray ReadProfileRows(std::string_view sqlWithFieldsPlaceholder,
                               const TSqlParams& params = {});
  TSNPostingData ReadPostingRow(const TStatement& row, bool GetContent);
  // Shared by the profile and connection reads.
  TProfileCache* BulkProfileCache();      // the cache while a bulk read is open, else nullptr
  const TProfileCache& CachedProfiles();  // every profile, loaded once per bulk read
  void FillDetailTexts(TSNUserArray& profiles);
  const TKindMap& FriendshipKinds(TKindMap& scratch);  // all kinds; fills scratch unless cached
  int32_t GetAccountDBID(const std::string& account);  // first profile with the account, or 0
  const TDetailEntryMap& CachedDetailEntries();        // every detail entry, once per bulk read

  std::unique_ptr<TConnectionLimits> FLimits;  // outlives the connection
  sqlite3* FSQLiteDB = nullptr;
  bool FInTransaction = false;
  bool FBulkRead = false;
  bool FBulkTransaction = false;  // the bulk read opened a read transaction of its own
  std::function<void()> FProcessMessages;
  struct TStatementPool;
  std::unique_ptr<TStatementPool> FStatements;
  std::unique_ptr<TProfileCache> FProfileCache;
  std::unique_ptr<TContentCache> FContentCache;
};

// A transaction for one scope: Commit() keeps its writes, leaving the scope without it (an
// error unwinding) rolls them back. Within a transaction the caller opened already it neither
// commits nor rolls back: the caller's bracket decides.
class TTransaction {
 public:
  explicit TTransaction(TDatenbank& db);
  ~TTransaction() noexcept;
  TTransaction(const TTransaction&) = delete;
  TTransaction& operator=(const TTransaction&) = delete;
  void Commit();

 private:
  TDatenbank& FDatabase;
  bool FOwned;  // this scope opened the transaction
};

}  // namespace kvr
