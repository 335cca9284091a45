#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kvr {

// Paths are UTF-8 text throughout the program. A std::filesystem::path made from a plain
// std::string reads it in the system's narrow encoding, which on Windows is not UTF-8 (its
// native paths are UTF-16): paths cross over through these two, on every system.

inline std::filesystem::path Utf8Path(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string Utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The path with "/" between its parts on every system.
inline std::string GenericUtf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

// The system's separator between a folder and a name: "\\" on Windows, "/" elsewhere.
#ifdef _WIN32
inline constexpr char PathSeparator = '\\';
#else
inline constexpr char PathSeparator = '/';
#endif

// True when `path` ends with a separator of the system ("/", and on Windows "\\" too).
inline bool EndsWithSeparator(std::string_view path) {
  return !path.empty() && (path.back() == '/' || path.back() == PathSeparator);
}

// `folder`, the system's separator unless it ends with one, and `name`: the folder's own
// spelling is kept, and a name is never read as a drive or root (as path's "/" would on Windows).
inline std::string JoinUtf8Path(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && !EndsWithSeparator(path)) path += PathSeparator;
  path += name;
  return path;
}

}  // namespace kvr
