#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "casedb/datenbank.h"
#include "tools/case_content.h"
#include "tools/case_maker.h"

namespace kvr {

// Fills an upgraded case database through the write operations of TDatenbank and writes the
// media files that the rows name into `mediaFolder`. The caller brackets the writes in a
// transaction.
class TCaseWriter {
 public:
  TCaseWriter(TDatenbank& db, const TCaseMakerOptions& options, std::filesystem::path mediaFolder);

  void WriteProfiles();
  void WriteConnections();
  void WriteContent();
  void WriteBookkeeping(const std::string& caseGuid);

  // Names of the media files written, in name order.
  const std::set<std::string>& MediaFiles() const { return FMediaFiles; }

 private:
  std::vector<TSNPostingData> WritePostings(int index, const TSNUserData& owner,
                                            TCaseRandom& random);
  void WriteComments(const TSNPostingData& posting, TCaseRandom& random);
  void WriteReactions(int index, const TSNUserData& owner, uint32_t itemId,
                      TSNReactionRootType rootType, TCaseRandom& random);
  std::vector<TSNFotoData> WriteAlbum(int index, const TSNUserData& owner,
                                      const std::vector<TSNPostingData>& postings,
                                      TCaseRandom& random);
  std::vector<TSNChatmessage> WriteChat(int index, const TSNUserData& owner, TCaseRandom& random);
  void WriteVisits(int index, const TSNUserData& owner, const std::vector<TSNPostingData>& postings,
                   const std::vector<TSNFotoData>& fotos, const std::vector<TSNChatmessage>& chat,
                   TCaseRandom& random);
  std::string PostingHtml(const TSNPostingData& posting, TSNImageList& imageFiles,
                          TCaseRandom& random);

  // A profile near `index` (connections, comments and chats stay among neighbours).
  int Neighbour(int index, TCaseRandom& random) const;
  uint32_t ItemId(uint32_t kind, uint32_t index) const;
  void AddMediaFile(const std::string& name);

  TDatenbank& FDb;
  TCaseMakerOptions FOptions;
  TCaseContent FContent;
  std::filesystem::path FMediaFolder;
  std::set<std::string> FMediaFiles;
  uint32_t FCommentCount = 0;
  uint32_t FChatCount = 0;
  int32_t FStyleID = 0;
};

}  // namespace kvr
