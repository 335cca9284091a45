#pragma once

#include <string>
#include <string_view>

namespace kvr {

// The checksum file beside a package, "<package>.sha256", in the form sha256sum writes and
// `sha256sum -c` checks in the package's folder.
std::string ChecksumFilePath(const std::string& package);

// One line as sha256sum writes it: "<hex>  <name>\n". A name holding a backslash, a line feed
// or a carriage return has them escaped ("\\", "\n", "\r") and the line then starts with "\".
std::string ChecksumLine(std::string_view sha256Hex, std::string_view fileName);

// Writes the checksum file of `package` (naming the package by its file name) under a claimed
// temporary name in the package's folder (MakeClaimedFileBeside) and renames it over an existing
// one, so it is never seen half written; it gets the package's permissions. Raises EKVRError
// naming the file.
void WriteChecksumFile(const std::string& package, const std::string& sha256Hex);

// Removes the checksum file of `package` if there is one; false (with `why`) when one stays.
bool RemoveChecksumFile(const std::string& package, std::string* why = nullptr);

}  // namespace kvr
