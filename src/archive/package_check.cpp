/*
 * Compares a zip archive with the folder it was made from. It lists both as name-and-size pairs,
 * sorts each list by the byte order of the names, and walks the two lists together. Folder entries
 * get a trailing slash so they match zip's directory entries, and anything that is neither a
 * folder nor a regular file is skipped. The first mismatch becomes an EArchiverError.
 */
#include "archive/package_check.h"

#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "archive/zip_handle.h"
#include "common/errors.h"
#include "common/progress.h"
#include "platform/utf8_path.h"

namespace kvr {

namespace fs = std::filesystem;

namespace {

// A requested stop is looked at after this many entries.
constexpr size_t StopCheckInterval = 1024;

void SortByName(std::vector<TPackageEntry>& entries) {
  std::sort(entries.begin(), entries.end(),
            [](const TPackageEntry& a, const TPackageEntry& b) { return a.name < b.name; });
}

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

}  // namespace

std::vector<TPackageEntry> ListPackageFolder(const std::string& folder) {
  std::vector<TPackageEntry> entries;
  std::error_code ec;
  const fs::path root = Utf8Path(folder);
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
  if (ec)
    throw EArchiverError("cannot list the package folder " + Quoted(folder) + ": " + ec.message());
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    // Taken without following links, so a link is neither a folder nor a regular file here and is
    // left out.
    const fs::file_status status = it->symlink_status(ec);
    if (ec) break;
    std::string name = GenericUtf8Of(it->path().lexically_relative(root));
    if (fs::is_directory(status))
      entries.push_back({name + "/", 0});
    else if (fs::is_regular_file(status))
      entries.push_back({std::move(name), it->file_size(ec)});
    // Any error ends the walk and is raised below with the folder's name, so a partial listing is
    // never returned.
    if (ec) break;
  }
  if (ec)
    throw EArchiverError("cannot list the package folder " + Quoted(folder) + ": " + ec.message());
  SortByName(entries);
  return entries;
}

std::vector<TPackageEntry> ListPackageArchive(const std::string& zipPath) {
  int error = 0;
  TZipPtr archive(zip_open(zipPath.c_str(), ZIP_RDONLY, &error));
  if (!archive)
    throw EArchiverError("cannot read the archive " + Quoted(zipPath) + ": " + ZipErrorText(error));
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  std::vector<TPackageEntry> entries;
  // A negative count from libzip reserves nothing and runs the loop zero times.
  entries.reserve(static_cast<size_t>(std::max<zip_int64_t>(count, 0)));
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t info;
    // Raw names: what a reader of the package gets, byte for byte.
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &info) != 0 ||
        !(info.valid & ZIP_STAT_NAME) || !(info.valid & ZIP_STAT_SIZE))
      throw EArchiverError("cannot read entry " + std::to_string(i) + " of the archive " +
                           Quoted(zipPath) + ": " + zip_strerror(archive.get()));
    entries.push_back({info.name, info.size});
  }
  SortByName(entries);
  return entries;
}

void CheckArchiveMatchesFolder(const std::string& zipPath, const std::string& folder,
                               const std::stop_token& stop) {
  const std::vector<TPackageEntry> expected = ListPackageFolder(folder);
  ThrowIfStopped(stop);
  const std::vector<TPackageEntry> stored = ListPackageArchive(zipPath);
  const auto differs = [&](const std::string& what) {
    return EArchiverError("the archive " + Quoted(zipPath) + " does not hold the package folder " +
                          Quoted(folder) + " as it is: " + what);
  };
  size_t e = 0, s = 0;
  while (e < expected.size() || s < stored.size()) {
    // Each matched pair adds two to e + s, so on a clean run this check fires at the start and
    // then once every 512 pairs.
    if ((e + s) % StopCheckInterval == 0) ThrowIfStopped(stop);
    // Both lists are sorted alike, so a head name smaller than the other list's head has no
    // partner in that list. A list that has run out counts as having the larger head.
    if (s == stored.size() || (e < expected.size() && expected[e].name < stored[s].name))
      throw differs(Quoted(expected[e].name) + " is missing");
    // Folder {a, c} against archive {a, b}: a matches, then b < c, so b is reported as extra. A
    // name the archive stores twice is also reported here once the folder's single copy has been
    // matched.
    if (e == expected.size() || stored[s].name < expected[e].name)
      throw differs("it holds " + Quoted(stored[s].name) + ", which the folder does not");
    if (expected[e].size != stored[s].size)
      throw differs(Quoted(expected[e].name) + " holds " + std::to_string(stored[s].size) +
                    " bytes instead of " + std::to_string(expected[e].size));
    // The place to compare checksums as well, once the folder's files are read for them.
    ++e;
    ++s;
  }
}

}  // namespace kvr
