#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace kvr {

// Size and kind of a synthetic case. Counts other than `profiles` are per profile, except
// `comments` and `reactions`, which are per posting (album items get `reactions` as well).
struct TCaseMakerOptions {
  std::string network = "Facebook";  // first line of meta.txt
  int profiles = 12;
  int connectionsPerProfile = 4;  // at most (profiles - 1) / 2, so every pair is stored once
  int postings = 3;
  int comments = 3;
  int reactions = 3;  // at most profiles - 1 distinct reacting profiles
  int media = 2;      // album photos and videos
  int chat = 4;
  int visits = 2;
  int mediaBytes = 2048;  // size of every media file
  uint64_t seed = 1;
};

// Rows of the written case database and files of the case file besides database and meta.
struct TCaseMakerCounts {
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
};

// Writes a case file (a zip with database.sqlite, meta.txt and the media files named as the
// collecting application names them) to `output`, replacing it. The same options give the
// same bytes: every stored time, the case GUID and the zip entry times come from the seed.
// Raises EKVRError (EDatabaseError for the database) on failure.
TCaseMakerCounts MakeCaseFile(const TCaseMakerOptions& options,
                              const std::filesystem::path& output);

}  // namespace kvr
