#pragma once

#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench_casefile.h"
#include "bench_sql.h"
#include "tools/case_content.h"

namespace kvr::bench {

// Writes the rows of a benchmark case with plain inserts, in the columns and forms that the
// collecting application's writes give them, and the media files that the rows name.
// Profile n (0-based) gets the row id n + 1.
class TBenchCaseWriter {
 public:
  TBenchCaseWriter(TBulkDatabase& db, const TBenchShape& shape, std::filesystem::path mediaFolder,
                   int64_t collected);

  void WriteProfiles();
  void WriteConnections();
  void WriteContent();

  const TBenchCaseCounts& Counts() const { return FCounts; }
  // Names of the media files written, in the order written.
  const std::vector<std::string>& MediaFiles() const { return FMediaFiles; }

 private:
  struct TPosting {
    uint32_t id = 0;
    int64_t time = 0;
  };
  std::vector<TPosting> WritePostings(int index, const TSNUserData& owner,
                                      const TProfileMedia& media, TCaseRandom& random);
  void WriteComments(const TPosting& posting, TCaseRandom& random);
  void WriteReactions(int index, uint32_t itemId, int count, int64_t rootType, TCaseRandom& random);
  void WriteAlbum(int index, const TSNUserData& owner, const TProfileMedia& media,
                  const std::vector<TPosting>& postings, TCaseRandom& random);
  void WriteChat(int index, const TSNUserData& owner, const TProfileMedia& media,
                 TCaseRandom& random);
  void WriteVisits(int index, const TSNUserData& owner, TCaseRandom& random);
  std::string PostingHtml(const TSNUserData& owner, uint32_t postingId,
                          const std::string& networkId, int64_t time, const std::string& text,
                          const std::string& url, int images, std::vector<std::string>& imageFiles,
                          TCaseRandom& random);

  int Neighbour(int index, TCaseRandom& random) const;
  uint32_t ItemId(uint32_t kind, uint32_t index) const;
  void AddMediaFile(const std::string& name);

  TBulkDatabase& FDb;
  const TBenchShape& FShape;
  TCaseContent FContent;
  std::filesystem::path FMediaFolder;
  int64_t FCollected;
  TBenchCaseCounts FCounts;
  std::vector<std::string> FMediaFiles;
  std::unordered_set<std::string> FMediaNames;  // lower case: the exporter ignores letter case
  TMediaPlan FMediaPlan;
  TInsert FPostingInsert;
  TInsert FCommentInsert;
  TInsert FReactionInsert;
  TInsert FFotoInsert;
  TInsert FChatInsert;
  TInsert FVisitInsert;
  std::string FTagsJson;
};

}  // namespace kvr::bench
