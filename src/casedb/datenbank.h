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
  void MoveTo(int row) { FRow = row; }
  // NULL reads "", an integer as its digits, a real in SQLite's text form.
  std::string FieldAsString(int col) const;
  // NULL reads 0; text holding a number reads as that number.
  int64_t FieldAsInteger(int col) const;
  double FieldAsDouble(int col) const;
  const std::string& ColumnName(int col) const { return FColumnNames[col]; }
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

// Access to one case database. Every statement binds its values; reads return what they
// found (a missing row is an empty result) and failures raise EDatabaseError, except in the
// methods marked quiet below ("0 on a database error", "empty on a database error", ...),
// which turn only an EDatabaseError into that result (Guarded, write_guard.h).
class TDatenbank {
 public:
  TDatenbank();
  ~TDatenbank() noexcept;  // Destroy: closes the connection
  TDatenbank(const TDatenbank&) = delete;
  TDatenbank& operator=(const TDatenbank&) = delete;

  // ---- datenbank_core.cpp: connection, transactions, statements, bulk read ----------------------
  // Opens (creating when absent) the database with SQLite's defensive settings: untrusted
  // schema, no extension loading, no writes to the schema table by statements. Triggers and
  // views stored in the file never run (the case schema has none), and every statement runs
  // within the bounds of TConnectionLimits.
  void init(const std::string& filename);
  // Opens an existing file only; a missing file, a file that is not a database, or one
  // lacking a base table (RZ_Profiles, RZ_Friendship, RZ_Project) raises EDatabaseError.
  void OpenExisting(const std::string& filename);
  // StartTransaction opens one transaction; a second call while it is open does nothing, and
  // Commit ends it (nothing when none is open). Prefer TTransaction where a statement between
  // them can throw.
  void StartTransaction();
  void Commit();
  // Ends an open transaction discarding its writes; cannot fail, so it may run while an error
  // unwinds.
  void Rollback() noexcept;
  bool InTransaction() const { return FInTransaction; }
  void ExecSQL(std::string_view sql, const TSqlParams& params = {});
  int64_t GetTableValue(std::string_view sql, const TSqlParams& params = {});  // 0 if no row
  std::string GetTableString(std::string_view sql, const TSqlParams& params = {});
  // std::nullopt on a database error.
  std::optional<TResultTable> GetTable(const std::string& sql, const TSqlParams& params = {});
  int64_t GetLastInsertRowID() const;
  sqlite3* Handle() const { return FSQLiteDB; }

  // A stop requested here ends a running statement promptly with ECancelled (also the
  // upgrade's and the bulk reads'); set after the database is opened.
  void SetStop(std::stop_token stop);

  // Called once per row by reads that keep a window responsive (the message pump).
  void SetProcessMessages(std::function<void()> pump) { FProcessMessages = std::move(pump); }
  // While a bulk read is open, profiles, details, connection kinds, comments and reactions
  // are served from caches filled in a few passes; results equal the uncached reads. Any
  // write through this object ends the bulk read. Ending it cannot fail: its read
  // transaction is rolled back (a read has nothing to keep), so it may run while an error
  // unwinds; the read that met a damaged file has raised that error already.
  void BeginBulkRead();
  void EndBulkRead() noexcept;
  bool InBulkRead() const { return FBulkRead; }

  // ---- datenbank_schema.cpp: upgrade and maintenance --------------------------------------------
  // Brings an older schema up to date; true when a table or index was changed (adding the
  // missing GUID row alone reports false).
  bool DBUpdate();
  void ClearDatabase();
  void CalculateFriendcount();

  // ---- datenbank_profiles.cpp: profiles and their details ---------------------------------------
  TSNUserArray GetNetwork_Nodes();
  TSNUserArray GetProfileList();
  // An empty profile (cleared) when none has the number or on a database error.
  TSNUserData GetUser(int32_t DBID);
  // An empty profile (cleared) when none has the account or on a database error.
  TSNUserData GetUser(const std::string& UserIDNumber);
  // The DBID of the profile with the account, 0 when none has it.
  int32_t GetProfileID(const std::string& Profile_ID);
  // True when a profile has the account.
  bool ProfileExists(const std::string& Profile_ID);
  std::string GetProfileDetails(const std::string& ProfileID);
  std::string GetProfileNotes(const std::string& ProfileID);
  // True when flag 1..5 of the profile is set; another number names no flag (false).
  bool GetProfileFlag(int FlagID, const std::string& ProfileID);
  void GetUserdetails(TSNUserdetailsList& Ergebnis, const std::string& UserID,
                      const std::string& DetailType);
  // The clause is appended to the WHERE condition as SQL (an internal API): its values are
  // passed in `clauseParams` and bound after the search text.
  TSNUserArray SearchUser(const std::string& SearchString, const std::string& AdditionalWhereClause,
                          const TSqlParams& clauseParams = {});

  // ---- datenbank_network.cpp: connections and networks ------------------------------------------
  TNetwork GetNetwork(bool GetEdges);
  TFriendshipArray GetNetwork_Edges();
  // List variant: adds a connection only when no connection equal in every field was added.
  TFriendshipArray GetNetwork_Edges(const TSNUserList& UserList);
  // Array variant: keeps one connection per unordered pair.
  TFriendshipArray GetNetwork_Edges(std::span<const TSNUserData> UserList);
  void ListSNDataRemoveDuplicates(TFriendshipArray& list);
  TFriendshipArray GetEgoNetwork();
  TSNUserArray GetEgoNetwork_Nodes(const std::string& EgoCenterID, const std::string& ExcludeID,
                                   TFriendshipTypeFlags friendshipTypes);
  TFriendshipArray GetEgoNetwork_Edges(const std::string& EgoCenterID, const std::string& ExcludeID,
                                       TFriendshipTypeFlags friendshipTypes);
  TNetwork GetEgoNetworkLev2(const std::string& Root_UserID, TFriendshipTypeFlags friendshipTypes);
  TFriendshipTypeFlags GetFriendshipTypes(int32_t FriendshipDBID);
  // Connection kinds that cannot be read leave the first-seen date UnreadableFirstSeen.
  TFriendshipInfo GetFriendshipInfo(int32_t DBID1, int32_t DBID2);
  int32_t GetFriendshipReactionCount(int32_t ID1, int32_t ID2);
  // 0 on a database error.
  int32_t GetUserFriendCount(const std::string& UserIDNumber);
  // 0 on a database error.
  int32_t GetUserFriendCountType(const std::string& UserIDNumber, TFriendshipType FriendshipType);
  TSNUserArray GetUserFriends(const std::string& RootID);
  void GetUserFriends(const std::string& RootID, TSNUserList& UserResult);
  void GetUserFriends(const TSNUserData& rootUser, TSNUserList& UserResult);
  void GetUserFriends(const std::string& RootID, TSNUserList& UserResult,
                      TFriendshipTypeFlags friendshipTypes);
  TSNContactData GetUserContacts(const TSNUserData& rootUser);
  TSNUserArray GetUserListForFriednload(const std::string& RootID, bool Update);

  // ---- datenbank_kind_label.cpp: connection kinds as text ---------------------------------------
  std::string ConvertFriendshipFlagsToString(TFriendshipTypeFlags Flags);

  // ---- datenbank_postings.cpp: postings ---------------------------------------------------------
  void GetPostings(TSNPostingList& Ergebnis, const std::string& UserID, bool GetContent);
  void GetPostings(TSNPostingList& Ergebnis, bool SortByTime);
  // The clause is SQL (an internal API); its values go in `params`.
  TSNPostingList GetPostings_byWhereStatement(const std::string& WHEREStatement, bool SortByTime,
                                              bool AddComments, bool AddReactions,
                                              bool AddImagefiles, const TSqlParams& params = {});
  void GetLinkedPostings(TSNPostingList& Ergebnis, const TSNUserData& LinkedUser, bool GetContent);
  // Leaves `Result` unchanged when no posting has the number.
  void GetPost(uint32_t PostID, bool ReactionsAndComments, TSNPostingData& Result);
  void GetPostingUser(TSNUserList& Ergebnis);
  // True when a posting has the number.
  bool PostingExists(uint32_t PostingID);
  // -1 when no posting has the number.
  int32_t GetPostingDBID(uint32_t PostingID);
  // 0 on a database error.
  int32_t GetPostingCount(const std::string& UserID);
  // Empty on a database error.
  std::string GetPostingCSS(int32_t StyleID);
  std::string GetAllPostingCSS();
  // Read-side timestamp correction of postings, comments and media (depends on
  // CurrentNetwork): 2018 and earlier move 9 hours back when it is 0.
  static TDateTime AdjustTimestamp(TDateTime value);

  // ---- datenbank_comments.cpp: comments, reactions and their statistics -------------------------
  // What was read before a database error.
  TSNCommentList GetComments(const TSNPostingData& aPost, bool sortByDate);
  // What was read before a database error.
  TSNCommentList GetComments(const TSNUserData& aUser);
  // What was read before a database error.
  TSNCommentList GetCommentAnswers(const TSNPostingData& aPost, const TSNCommentData& aComment);
  // Leaves `Result` unchanged when no comment has the number or on a database error.
  void GetComment(uint32_t commentID, TSNCommentData& Result);
  // What was read before a database error.
  TSNCommentList SearchComments(const std::string& SearchItem, bool sortByDate);
  // What was read before a database error.
  std::vector<std::string> GetCommentsStrings(const TSNPostingData& aPost);
  int32_t GetCommentCount(const TSNPostingData& aPost);
  // What was read before a database error.
  TSNReactionList GetReactions(const TSNPostingData& aPost);
  // What was read before a database error.
  TSNReactionList GetReactions(const TSNFotoData& aImage);
  // What was read before a database error.
  TSNReactionList GetReactionsPostings(const TSNUserData& aUser);
  // What was read before a database error.
  TSNReactionList GetReactionsMedia(const TSNUserData& aUser);
  int32_t GetReactionCount(const TSNPostingData& aPost);
  int32_t GetReactionCount(const TSNPostingData& aPost, TSNReactionType ReactionType);
  int32_t GetReactionCount(const TSNFotoData& aImage);
  int32_t GetReactionCount(const TSNFotoData& aImage, TSNReactionType ReactionType);
  std::vector<TSNUserstatistics> GetCommentStatistics(const TSNUserData& User);
  std::vector<TSNUserstatistics> GetReactionStatistics(const TSNUserData& User);

  // ---- datenbank_media.cpp: photos and videos ---------------------------------------------------
  // True when an item was found and written to `ResultFoto`.
  bool GetFoto(const std::string& Filename, TSNFotoData& ResultFoto);
  bool GetFoto(int64_t photoID, TSNFotoData& ResultFoto);
  void GetFotos(TSNFotoList& Ergebnis, const TSNUserData& userData);
  // Appends what was read before a database error.
  void GetFotos(TSNFotoList& Ergebnis, const TSNUserData& userData,
                const TSNPostingData& postingdata);
  // Appends what was read before a database error.
  void GetFotos(TSNFotoList& Ergebnis, bool GroupByURL, const std::string& UserIDNumber);
  // True when a media item has the number.
  bool FotoExists(uint32_t PhotoID);
  // -1 when no media item has the number.
  int32_t GetFotoDBID(uint32_t PhotoID);
  // 0 on a database error.
  int32_t GetFotoCount(const std::string& UserIDNumber);
  // 0 on a database error.
  int32_t GetFotoMediaCount(const std::string& UserIDNumber, const std::string& albumName);
  void GetFotoUser(TSNUserList& Ergebnis);
  void GetFotoAlbumlistByUser(const std::string& UserIDNumber, std::vector<std::string>& Ergebnis);

  // ---- datenbank_chat.cpp: chat messages --------------------------------------------------------
  void GetChatmessages(TSNChatmessageList& Ergebnis, TSNChatmessageType ChatmessageType,
                       const std::string& ID, bool HandleProcessmessages, bool SortByTime);
  void GetChatmessages(TSNChatmessageList& Ergebnis);
  void GetChatmessagesByParentID(TSNChatmessageList& Ergebnis, const std::string& ParentID);
  // True when a message was found and written to `ChatData`.
  bool GetChatmessage(const std::string& NetworkID, TSNChatmessage& ChatData,
                      bool SearchForParentID);
  void GetChatmessagesThread(TSNChatmessageList& Ergebnis, const TSNChatmessage& rootChatmessage);
  TSNChatmessageList SearchChatmessages(const std::string& SearchString);
  // 0 when no message has the number, -1 on a database error.
  int32_t GetChatDBID(uint64_t ChatID);
  // Empty when not found or on a database error.
  std::string GetChatNetworkID(uint64_t ChatID);
  // Empty when not found or on a database error.
  std::string GetChatNetworkIDByDBID(uint64_t DBID);
  void GetChatgroup(TSNUserList& Ergebnis, bool GroupBased);

  // ---- datenbank_visits.cpp: visits -------------------------------------------------------------
  TSNVisitList GetVisits();
  TSNVisitList GetVisits(const TSNUserData& profile);

  // ---- datenbank_writes.cpp: writes of collected data -------------------------------------------
  void AddSNProfile(const TSNUserData& UserData, bool LoadFriends);
  void UpdateSNProfile(const TSNUserData& UserData);
  void SetProfileFriendloaded(const std::string& ProfileID);
  void SetProfileFriendHaveToLoad(const std::string& ProfileID);
  void SetProfileNotes(const std::string& ProfileID, const std::string& aNote);
  void SetProfileDetails(const std::string& ProfileID, const std::string& TheDetail);
  void SetProfileFlag(const std::string& ProfileID, int FlagID, bool Status);
  // Quiet: stops at the first failing statement.
  void DeleteUser(const std::string& UserIDNumber);
  // True when the two profiles have a connection (of any kind); with AddTypeIfExists it
  // then gets the kind too.
  bool SNFriendshipExists(const std::string& ID1, const std::string& ID2,
                          TFriendshipType FriendshipType, bool AddTypeIfExists);
  void AddSNFriendship(const std::string& ID1, const std::string& ID2,
                       TFriendshipType FriendshipType, const std::string& Source);
  void RemoveSNFriendship(const std::string& ID1, const std::string& ID2,
                          TFriendshipType FriendshipType);
  void IncReactionFriendship(const std::string& ID1, const std::string& ID2);
  void ClearReactionFriendship(const std::string& ID);
  // The Boolean results of the Add... writes: true when the item was stored already (nothing
  // new is stored), false when it was stored now, lacks its owner, or the write failed.
  // Quiet: false on a database error.
  bool AddPosting(const TSNPostingData& PostingData);
  int32_t AddPostingStyle(const std::string& CSS);
  // Quiet: a database error is dropped.
  void AddPostingReactions(uint32_t PostingID, const std::string& ReactionJSON);
  // Quiet: a database error is dropped.
  void UpdatePostingTags(const TSNPostingData& PostingData);
  // Raises a failing statement.
  bool AddFoto(const TSNFotoData& FotoData);
  // Quiet: a database error is dropped.
  void UpdateFotoTags(const TSNFotoData& FotoData);
  // Quiet: a database error is dropped.
  void AddComment(const TSNCommentData& aComment);
  // Quiet: a database error is dropped.
  void AddReaction(const TSNReactionData& aReaction, TSNReactionRootType rootType);
  // Quiet: false on a database error; a message stored already gets its parent id replaced.
  bool AddChatmessage(const TSNChatmessage& ChatMessage);
  // Quiet: false on a database error.
  bool AddVisit(const TSNVisitData& VisitItem);
  // Quiet: false on a database error.
  bool AddUserdetailsMore(const TSNUserdetails& UserDetails, const TSNUserData& User);

  // ---- datenbank_bookkeeping.cpp: case values, protocol, report, sub-networks ---
  void SetProjectData(const std::string& AProjectname, const std::string& AExaminerName,
                      const std::string& ACaseNr, const std::string& guid);
  std::string GetProjectname();
  std::string GetExaminer();
  std::string GetCaseNr();
  std::string GetGUID();
  void SetOptions_FacerecognitionFile(bool FileIsOK);
  // True when the stored option is "1".
  bool GetOptions_FacerecognitionFile();
  void SetFlagname(int FlagID, const std::string& Text);
  std::string GetFlagname(int FlagID);
  // Quiet: a protocol entry that cannot be written is lost.
  void AddProtocolItem(const TProtocolEvent& InputEvent);
  void AddProtocol_Friendship(const std::string& DestProfileIDNumber, const std::string& Text);
  void AddProtocol_Foto(const TSNFotoData& Foto, const std::string& Text);
  void AddProtocol_Post(const TSNPostingData& Post, const std::string& Text);
  void AddProtocol_Useraction(const tUseraction& userAction);
  void AddProtocol_UseractionUser(const TSNUserData& target);
  void AddProtocol_UseractionTimeline(const TSNUserData& target);
  void AddProtocol_UseractionMedia(const TSNUserData& target);
  void AddProtocol_UseractionFriends(const TSNUserData& target);
  void AddProtocol_UseractionQuicksave(const TSNUserData& target);
  void AddProtocol_UseractionYoutube(const TSNUserData& target);
  std::vector<TProtocolEvent> GetProtocol_User(const std::string& UserIDNumber);
  std::vector<TProtocolEvent> GetProtocol_Foto(uint32_t UniqueFotoID);
  std::vector<TProtocolEvent> GetProtocol_Post(uint32_t UniquePostID);
  TReportData GetReport();
  void SetReport(const TReportData& data);
  void AddHistoryProfile(const TSNUserData& UserData);
  TSNUserList GetHistoryProfilelist();
  int32_t AddSubnet(const std::string& name, const TSNUserArray& NetContent);
  TNetworkArray GetSubnet();
  TNetwork GetSingleSubnet(int32_t SubID, bool GetNodes);
  void SetSubnetName(int32_t id, const std::string& name);
  void DeleteSubnet(int32_t id);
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
