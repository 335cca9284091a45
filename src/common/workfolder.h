#pragma once

#include <string>
#include <string_view>

namespace kvr {

// The temporary folder: the environment variable "temp" (name matched without regard to
// case), else TMPDIR, else /tmp.
std::string TempFolder();

// TempFolder()/Kavrane/Name, created (owner-only access) with any missing parent; returned
// without a trailing separator.
std::string GetWorkFolder(std::string_view Name);

// The path GetWorkFolder(Name) returns, with the folders above it made as GetWorkFolder makes
// them but not the folder itself: for a caller that makes it claimed (CreateClaimedFolder).
std::string WorkFolderPath(std::string_view Name);

// Creates Path and every missing folder above it; failures are not reported.
void CreateFolderPath(const std::string& Path);

// Copies the file or folder Source, with everything below it, into the existing folder
// Destination, under Source's own last path component; existing files are replaced.
// Symbolic links are not followed out of Source. True on success.
bool CopyFolderTree(const std::string& Source, const std::string& Destination);

// Path made absolute against the current folder, "." and ".." folded away; empty stays empty,
// and a path stays as it is when the current folder cannot be read.
std::string AbsolutePath(const std::string& Path);

// "file://" followed by the absolute path with "/" for every backslash, nothing percent-encoded; a
// path that begins with a drive has a third slash before it: file:///C:/Temp/a b/1.jpg.
std::string PathToFileURL(std::string_view Path);

}  // namespace kvr
