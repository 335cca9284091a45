#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "export/case_files.h"
#include "records/posting_data.h"

namespace kvr {

// The name under which the collecting application stored the image at `address` for a
// posting of the author with account number `userIDNumber`: the number, "_", the unsigned
// decimal TextCRC32 of the address, and ".jpg".
std::string LocalMediaName(std::string_view userIDNumber, std::string_view address);

// The local media names of the images that the posting's HTML (`Sourcecode`) refers to and
// that the case holds, each once (letter case ignored), in order of first finding: the img
// sources first, then the CSS background addresses. "&amp;" is decoded before the checksum is
// taken, background addresses lose their quotes, and an address that begins with "/" and
// contains no "http" is completed with "https:" first.
std::vector<std::string> CollectPostingMediaFiles(const TSNPostingData& Posting,
                                                  const TFolderIndex& SourceFiles);
std::vector<std::string> CollectPostingMediaFiles(const TSNPostingData& Posting,
                                                  const std::string& SourceFolder);

// The posting's HTML with every occurrence of each image reference replaced: an img source by
// Prefix + its local media name when the case holds that file and by the empty text otherwise;
// a background address by Prefix + its local media name in any case. Unlike the collection,
// no "https:" completion is made, so a reference beginning with "/" may name a different file
// than the one listed.
std::string RewritePostingMediaReferences(const TSNPostingData& Posting,
                                          const TFolderIndex& SourceFiles, std::string_view Prefix);
std::string RewritePostingMediaReferences(const TSNPostingData& Posting,
                                          const std::string& SourceFolder, std::string_view Prefix);

}  // namespace kvr
