#include "common/workfolder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/errors.h"
#include "common/strutil.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/utf8_path.h"

namespace kvr {

namespace fs = std::filesystem;

namespace {

// Creates `path` as a folder only its owner can enter. An existing folder is accepted only when
// it is a real folder (not a link) owned by us; it is then narrowed to owner-only access, so an
// evidence folder is never shared with other users of the temp folder.
void CreatePrivateFolder(const std::string& path) {
  if (platform::CreateFolder(path) != 0 && errno != EEXIST)
    throw EKVRError("cannot create working folder \"" + path + "\": " + std::strerror(errno));
  const platform::TEntryInfo info = platform::EntryInfo(path);
  if (info.kind == platform::TEntryKind::Missing)
    throw EKVRError("cannot create working folder \"" + path + "\": " + std::strerror(errno));
  if (info.kind != platform::TEntryKind::Folder)
    throw EKVRError("cannot use working folder \"" + path + "\": not a folder");
  if (!info.ours)
    throw EKVRError("cannot use working folder \"" + path +
                    "\": owned by another user (set TMPDIR to a folder of your own)");
  if (!info.ownerOnlyAccess && platform::RestrictToOwner(path) != 0)
    throw EKVRError("cannot restrict working folder \"" + path + "\": " + std::strerror(errno));
}

bool IsInside(const fs::path& inner, const fs::path& outer) {
  auto [outerEnd, innerPos] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return outerEnd == outer.end();
}

// Copies one file, replacing an existing one. A file or link at the target is removed first:
// the copy never writes through a link, and MinGW-w64's copy_file, asked to overwrite, takes any
// two files of one drive for the same file (Windows gives it no inode numbers) and refuses.
bool CopyOneFile(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  const fs::file_status there = fs::symlink_status(to, ec);
  if (fs::is_symlink(there) || fs::is_regular_file(there)) fs::remove(to, ec);
  return fs::copy_file(from, to, fs::copy_options::none, ec);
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

std::string TempFolder() { return platform::TempFolder(); }

std::string GetWorkFolder(std::string_view Name) {
  const std::string folder = WorkFolderPath(Name);
  CreatePrivateFolder(folder);
  return folder;
}

std::string WorkFolderPath(std::string_view Name) {
  // One name the system takes as it is: on Windows no backslash, drive or device name either.
  if (Name.empty() || Name == "." || Name == ".." || !platform::SystemTakesFileName(Name))
    throw EKVRError("invalid working folder name \"" + std::string(Name) + "\"");
  const std::string base = TempFolder();
  CreateFolderPath(base);
  const std::string kavrane = Utf8Of(Utf8Path(base) / "Kavrane");
  CreatePrivateFolder(kavrane);
  return Utf8Of(Utf8Path(kavrane) / Utf8Path(Name));
}

std::string AbsolutePath(const std::string& Path) {
  if (Path.empty()) return Path;
  std::error_code ec;
  const fs::path absolute = fs::absolute(Utf8Path(Path), ec);
  return ec ? Path : Utf8Of(absolute.lexically_normal());
}

void CreateFolderPath(const std::string& Path) {
  std::error_code ec;
  fs::create_directories(Utf8Path(Path), ec);  // failures show when the folder is used
}

bool CopyFolderTree(const std::string& Source, const std::string& Destination) {
  std::error_code ec;
  if (!fs::is_directory(Utf8Path(Destination), ec)) return false;
  fs::path source = fs::canonical(Utf8Path(Source), ec);
  if (ec) return false;
  // A trailing separator stays in the canonical form on Windows: the folder's name is before it.
  if (source.filename().empty()) source = source.parent_path();
  if (fs::is_regular_file(source, ec))
    return CopyOneFile(source, Utf8Path(Destination) / source.filename());
  if (!fs::is_directory(source, ec)) return false;
  const fs::path destination = fs::canonical(Utf8Path(Destination), ec);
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

// A path that begins with a drive ("C:/Temp/1.jpg") gets a third slash before it, as a path
// from the root has it in its own first character: file:///C:/Temp/1.jpg.
std::string PathToFileURL(std::string_view Path) {
  std::string path = ReplaceAll(Path, "\\", "/");
  if (path.empty() || (path.front() != '/' && !Utf8Path(path).is_absolute())) {
    std::error_code ec;
    const std::u8string absolute = (fs::current_path(ec) / Utf8Path(path)).generic_u8string();
    path.assign(absolute.begin(), absolute.end());
  }
  return (path.front() == '/' ? "file://" : "file:///") + path;
}

}  // namespace kvr
