/*
 * Shows the Windows common item dialog for choosing a file, and opens Explorer on a file. Both run
 * COM objects in process, so the calling thread must already have COM started. ChooseFile turns a
 * TOpenFileRequest into the dialog's filters, default suffix and options, shows it modally, and
 * reads back the chosen item's file system path. ShowInExplorer tries the shell's
 * folder-and-select call first, then starts explorer.exe itself.
 */
#include "gui/win32/shell_dialogs.h"

// clang-format off
#include <shlobj.h>
#include <shobjidl.h>
#include <shellapi.h>
// clang-format on

#include "platform/windows/wide.h"

namespace kvr::win32 {

namespace {

using platform::windows::Utf8;
using platform::windows::Wide;

// Releases a COM interface when it goes out of scope.
template <class T>
class TComPtr {
 public:
  TComPtr() = default;
  ~TComPtr() {
    if (FPointer) FPointer->Release();
  }
  TComPtr(const TComPtr&) = delete;
  TComPtr& operator=(const TComPtr&) = delete;
  // put() hands out the pointer's address for a COM out-parameter to fill.
  T* operator->() const { return FPointer; }
  T* get() const { return FPointer; }
  T** put() { return &FPointer; }

 private:
  T* FPointer = nullptr;
};

// Only a file system path is taken; an item without one gives no path, and the shell-allocated
// string is freed with CoTaskMemFree.
std::optional<std::string> DisplayPath(IShellItem* item) {
  wchar_t* path = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) return std::nullopt;
  std::string result = Utf8(path);
  CoTaskMemFree(path);
  return result;
}

}  // namespace

std::optional<std::string> ChooseFile(HWND owner, const TOpenFileRequest& request) {
  TComPtr<IFileOpenDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IFileOpenDialog, reinterpret_cast<void**>(dialog.put())))) {
    return std::nullopt;
  }
  // The dialog keeps pointers into these until it is shown.
  std::vector<std::wstring> titles;
  std::vector<std::wstring> patterns;
  for (const TFileFilter& filter : request.filters) {
    titles.push_back(Wide(filter.title));
    patterns.push_back(Wide(filter.patterns));
  }
  // Built only after both vectors are full, so no later push_back can move the strings these
  // pointers point into.
  std::vector<COMDLG_FILTERSPEC> specs;
  for (size_t i = 0; i < titles.size(); ++i)
    specs.push_back({titles[i].c_str(), patterns[i].c_str()});
  dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
  // The index counts from 1, so this picks the request's first filter.
  dialog->SetFileTypeIndex(1);
  const std::wstring suffix = Wide(request.defaultSuffix);
  dialog->SetDefaultExtension(suffix.c_str());
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  options |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST;
  if (request.mustExist) {
    options |= FOS_FILEMUSTEXIST;
  } else {
    // Cleared explicitly, because the options read back from the dialog may already contain it.
    options &= ~static_cast<FILEOPENDIALOGOPTIONS>(FOS_FILEMUSTEXIST);
  }
  dialog->SetOptions(options);
  if (FAILED(dialog->Show(owner))) return std::nullopt;  // cancelled, too
  TComPtr<IShellItem> item;
  if (FAILED(dialog->GetResult(item.put()))) return std::nullopt;
  return DisplayPath(item.get());
}

bool ShowInExplorer(const std::string& file) {
  const std::wstring path = Wide(file);
  PIDLIST_ABSOLUTE item = nullptr;
  // The path becomes an absolute item ID list, which the shell call needs and which must be freed
  // with CoTaskMemFree.
  if (SUCCEEDED(SHParseDisplayName(path.c_str(), nullptr, &item, 0, nullptr))) {
    const HRESULT shown = SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
    CoTaskMemFree(item);
    if (SUCCEEDED(shown)) return true;
  }
  // Explorer's own switch, where the shell call is missing.
  const std::wstring arguments = L"/select,\"" + path + L"\"";
  const auto started = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", L"explorer.exe", arguments.c_str(), nullptr, SW_SHOWNORMAL));
  // ShellExecuteW reports success with a value above 32; values from 0 to 32 are error codes.
  return started > 32;
}

}  // namespace kvr::win32
