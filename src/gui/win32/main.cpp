// kvr-exporter.exe: the exporter's window on Windows. It reads no command-line arguments.

// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
// clang-format on

#include <exception>

#include "gui/win32/control_ids.h"
#include "gui/win32/export_window.h"
#include "gui/window_texts.h"
#include "platform/windows/wide.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  // The common item dialogs and the shell want a single-threaded apartment.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  int exitCode = 0;
  try {
    kvr::win32::TExportWindow window(instance);
    ShowWindow(window.Handle(), show);
    UpdateWindow(window.Handle());
    // Typing goes to the source field first, as in a dialog.
    SetFocus(GetDlgItem(window.Handle(), kvr::win32::IdSourceEdit));
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      // Tab moves between the controls, as in a dialog.
      if (window.Handle() && IsDialogMessageW(window.Handle(), &message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  } catch (const std::exception& error) {
    MessageBoxW(nullptr, kvr::platform::windows::Wide(error.what()).c_str(),
                kvr::platform::windows::Wide(kvr::ProductName).c_str(), MB_ICONERROR);
    exitCode = 1;
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return exitCode;
}
