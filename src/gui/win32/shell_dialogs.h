#pragma once

// clang-format off
#include <windows.h>
// clang-format on

#include <optional>
#include <string>
#include <vector>

namespace kvr::win32 {

struct TFileFilter {
  std::string title;
  std::string patterns;  // "*.SNT" or "*.SNT;*.SNV"
};

struct TOpenFileRequest {
  std::vector<TFileFilter> filters;  // the first is chosen at start
  std::string defaultSuffix;         // added to a name typed without one
  bool mustExist = true;             // false: any name may be typed (a destination)
};

// The common item dialog for opening a file, modal to `owner`. The chosen file's path, or none
// when the user cancelled (or the dialog could not be shown).
std::optional<std::string> ChooseFile(HWND owner, const TOpenFileRequest& request);

// Opens the file's folder in Explorer with the file selected; false when that failed.
bool ShowInExplorer(const std::string& file);

}  // namespace kvr::win32
