#pragma once

#include <zip.h>

#include <memory>
#include <string>

namespace kvr {

// Owns a libzip archive. Discarding writes nothing: a reader has nothing to save, and a
// writer calls zip_close itself once the archive is complete.
struct TZipDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using TZipPtr = std::unique_ptr<zip_t, TZipDiscard>;

// Owns an open entry of a libzip archive.
struct TZipFileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using TZipFilePtr = std::unique_ptr<zip_file_t, TZipFileClose>;

// libzip's text for one of its error codes (ZIP_ER_...), such as zip_open reports.
std::string ZipErrorText(int code);

}  // namespace kvr
