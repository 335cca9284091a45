#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace kvr::bench {

// Raised with every change that alters the bytes of a generated case, so that cached cases
// of an older generator are made anew.
constexpr int BenchCaseVersion = 2;

// Size of a generated benchmark case. Counts are per profile, except comments and reactions
// (per posting) and mediaFiles (in all).
struct TBenchShape {
  std::string network = "Facebook";
  int profiles = 6250;
  int connectionsPerProfile = 10;  // at most (profiles - 1) / 2
  int postings = 2;
  int comments = 5;
  int reactions = 5;  // at most profiles - 1
  int chat = 2;
  int visits = 1;
  int mediaFiles = 1250;
  int mediaBytes = 12000;  // mean size of a media file
  int deflateEvery = 10;   // every n-th media entry is deflated, the others stored; 0: none
  uint64_t seed = 1;
};

struct TBenchCaseCounts {
  int64_t profiles = 0;
  int64_t connections = 0;
  int64_t connectionKinds = 0;
  int64_t details = 0;
  int64_t postings = 0;
  int64_t comments = 0;
  int64_t reactions = 0;
  int64_t fotos = 0;
  int64_t chatmessages = 0;
  int64_t visits = 0;
  int64_t mediaFiles = 0;
  int64_t mediaBytes = 0;
  int64_t databaseBytes = 0;
  int64_t caseBytes = 0;
};

// What the rows of a case need from its media files: the files chosen for one profile.
struct TProfileMedia {
  bool picture = false;
  int screenshots = 0;  // of the first postings
  int htmlImages = 0;   // first picture of the HTML of the first postings
  int videos = 0;       // video of the first postings
  int chatImages = 0;   // image of the first chat messages
  int album = 0;        // album photos, each a row of its own
};

// Spreads `shape.mediaFiles` files over the profiles: each profile with files takes its
// kinds in turn, so that even one file per several profiles covers every kind.
class TMediaPlan {
 public:
  explicit TMediaPlan(const TBenchShape& shape) : FShape(shape) {}
  // Call once per profile, in profile order.
  TProfileMedia Next(int profile);

 private:
  const TBenchShape& FShape;
  int64_t FAssigned = 0;
};

// Bytes of a media file: a JPEG (or MP4 for ".mp4") head, then incompressible bytes drawn from
// the name, so equal names give equal files.
std::string BenchMediaBytes(const std::string& name, size_t size, uint64_t seed);
// Size of the media file `name`: spread around the shape's mean.
size_t BenchMediaSize(const std::string& name, const TBenchShape& shape);

// The generator's version and a fingerprint of the case layout that the upgrade makes: a
// cached case is current while both are unchanged.
std::string BenchCaseVersionText();

// Writes a case file (zip of database.sqlite, meta.txt and the media files) to `output`,
// replacing it. The database has the collecting application's current layout; the same
// shape gives the same bytes. Raises EKVRError on failure.
TBenchCaseCounts MakeBenchCase(const TBenchShape& shape, const std::filesystem::path& output);

}  // namespace kvr::bench
