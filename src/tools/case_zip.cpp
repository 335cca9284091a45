#include "tools/case_zip.h"

#include <zip.h>

#include <memory>

#include "common/errors.h"

namespace kvr {

namespace {

struct TZipDiscarder {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};

[[noreturn]] void FailZip(const std::filesystem::path& path, const std::string& what,
                          zip_t* archive) {
  throw EKVRError("cannot write case file \"" + path.string() + "\": " + what + ": " +
                  zip_strerror(archive));
}

}  // namespace

void WriteCaseZip(const std::filesystem::path& zipPath, const std::vector<TCaseZipEntry>& entries,
                  TDateTime entryTime) {
  const TDateParts when = DecodeDateTime(entryTime);
  const auto dosTime =
      static_cast<zip_uint16_t>((when.hour << 11) | (when.minute << 5) | (when.second / 2));
  const auto dosDate =
      static_cast<zip_uint16_t>(((when.year - 1980) << 9) | (when.month << 5) | when.day);

  int error = 0;
  std::unique_ptr<zip_t, TZipDiscarder> archive(
      zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
  if (!archive) {
    zip_error_t reason;
    zip_error_init_with_code(&reason, error);
    const std::string message = zip_error_strerror(&reason);
    zip_error_fini(&reason);
    throw EKVRError("cannot create case file \"" + zipPath.string() + "\": " + message);
  }
  zip_t* za = archive.get();
  for (const TCaseZipEntry& entry : entries) {
    zip_source_t* source = zip_source_file(za, entry.file.c_str(), 0, 0);
    if (!source) FailZip(zipPath, "cannot read " + entry.file.string(), za);
    const zip_int64_t index = zip_file_add(za, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      FailZip(zipPath, "cannot add " + entry.name, za);
    }
    const auto at = static_cast<zip_uint64_t>(index);
    // Fast deflate: the database of a large case is hundreds of megabytes.
    const bool compressed = entry.compress;
    if (zip_set_file_compression(za, at, compressed ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                                 compressed ? 1 : 0) < 0 ||
        zip_file_set_dostime(za, at, dosTime, dosDate, 0) < 0 ||
        zip_file_set_external_attributes(za, at, 0, ZIP_OPSYS_UNIX, 0100644u << 16) < 0)
      FailZip(zipPath, "cannot set the attributes of " + entry.name, za);
  }
  if (zip_close(za) < 0) FailZip(zipPath, "cannot finish the archive", za);
  archive.release();  // closed
}

}  // namespace kvr
