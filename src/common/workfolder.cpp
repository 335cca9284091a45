#include "common/workfolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/errors.h"
#include "common/strutil.h"
#include "common/unicode.h"

extern char** environ;

namespace kvr {

namespace fs = std::filesystem;

namespace {

constexpr mode_t OwnerOnly = S_IRWXU;

// Creates `path` as a folder only its owner can enter. An existing folder is accepted only when
// it is a real folder (not a link) owned by us; it is then narrowed to owner-only access, so an
// evidence folder is never shared with other users of the temp folder.
void CreatePrivateFolder(const std::string& path) {
  if (mkdir(path.c_str(), OwnerOnly) != 0 && errno != EEXIST)
    throw EKVRError("cannot create working folder \"" + path + "\": " + std::strerror(errno));
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0)
    throw EKVRError("cannot create working folder \"" + path + "\": " + std::strerror(errno));
  if (!S_ISDIR(info.st_mode))
    throw EKVRError("cannot use working folder \"" + path + "\": not a folder");
  if (info.st_uid != geteuid())
    throw EKVRError("cannot use working folder \"" + path +
                    "\": owned by another user (set TMPDIR to a folder of your own)");
  if ((info.st_mode & 07777) != OwnerOnly && chmod(path.c_str(), OwnerOnly) != 0)
    throw EKVRError("cannot restrict working folder \"" + path + "\": " + std::strerror(errno));
}

bool IsInside(const fs::path& inner, const fs::path& outer) {
  auto [outerEnd, innerPos] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return outerEnd == outer.end();
}

// Copies one file, replacing an existing one. A link at the target is removed first so the
// copy never writes through it.
bool CopyOneFile(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(to, ec))) fs::remove(to, ec);
  return fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
}

// Creates the folder `to` for a copy; an existing link there is not a folder to copy into.
bool CreateCopyFolder(const fs::path& to) {
  std::error_code ec;
  fs::create_directory(to, ec);
  return fs::is_directory(fs::symlink_status(to, ec));
}

// Copies the non-folder entry below the tree `sourceRoot` (canonical) to `to`. Symbolic links
// are copied as the file they name only when that file lies inside the tree; links to folders
// or out of the tree, and special files, are left out.
bool CopyEntry(const fs::directory_entry& entry, const fs::path& sourceRoot, const fs::path& to) {
  std::error_code ec;
  const fs::file_status status = entry.symlink_status(ec);
  if (ec) return false;
  if (fs::is_regular_file(status)) return CopyOneFile(entry.path(), to);
  if (fs::is_symlink(status)) {
    const fs::path target = fs::canonical(entry.path(), ec);
    if (ec || !IsInside(target, sourceRoot) || !fs::is_regular_file(target, ec)) return true;
    return CopyOneFile(target, to);
  }
  return true;
}

}  // namespace

std::string TempFolder() {
  for (char** variable = environ; variable && *variable; ++variable) {
    const std::string_view entry(*variable);
    const size_t equals = entry.find('=');
    if (equals == std::string_view::npos || equals + 1 == entry.size()) continue;
    if (EqualsIgnoreAsciiCase(entry.substr(0, equals), "temp"))
      return std::string(entry.substr(equals + 1));
  }
  if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir && *tmpdir) return tmpdir;
  return "/tmp";
}

std::string GetWorkFolder(std::string_view Name) {
  const std::string folder = WorkFolderPath(Name);
  CreatePrivateFolder(folder);
  return folder;
}

std::string WorkFolderPath(std::string_view Name) {
  if (Name.empty() || Name == "." || Name == ".." || Contains(Name, "/"))
    throw EKVRError("invalid working folder name \"" + std::string(Name) + "\"");
  const std::string base = TempFolder();
  CreateFolderPath(base);
  const std::string kavrane = (fs::path(base) / "Kavrane").string();
  CreatePrivateFolder(kavrane);
  return (fs::path(kavrane) / std::string(Name)).string();
}

std::string AbsolutePath(const std::string& Path) {
  if (Path.empty()) return Path;
  std::error_code ec;
  const fs::path absolute = fs::absolute(Path, ec);
  return ec ? Path : absolute.lexically_normal().string();
}

void CreateFolderPath(const std::string& Path) {
  std::error_code ec;
  fs::create_directories(Path, ec);  // failures show when the folder is used
}

bool CopyFolderTree(const std::string& Source, const std::string& Destination) {
  std::error_code ec;
  if (!fs::is_directory(Destination, ec)) return false;
  const fs::path source = fs::canonical(Source, ec);
  if (ec) return false;
  if (fs::is_regular_file(source, ec))
    return CopyOneFile(source, fs::path(Destination) / source.filename());
  if (!fs::is_directory(source, ec)) return false;
  const fs::path destination = fs::canonical(Destination, ec);
  if (ec || IsInside(destination, source)) return false;  // a copy into itself never ends

  const fs::path target = destination / source.filename();
  if (!CreateCopyFolder(target)) return false;
  bool ok = true;
  fs::recursive_directory_iterator it(source, fs::directory_options::none, ec);
  if (ec) return false;
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return false;
    const fs::path to = target / it->path().lexically_relative(source);
    if (fs::is_directory(it->symlink_status(ec))) {
      if (CreateCopyFolder(to)) continue;
      it.disable_recursion_pending();
      ok = false;
    } else if (!CopyEntry(*it, source, to)) {
      ok = false;
    }
  }
  return ok && !ec;
}

std::string PathToFileURL(std::string_view Path) {
  std::string path = ReplaceAll(Path, "\\", "/");
  if (path.empty() || path.front() != '/') {
    std::error_code ec;
    path = (fs::current_path(ec) / path).string();
  }
  return "file://" + path;
}

}  // namespace kvr
