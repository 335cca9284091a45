#pragma once

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <string>

#include "app/export_session.h"

namespace kvr::win32 {

// The exporter's main window on Windows, the Win32 form of the Qt window: a source case file, a
// destination file, the Run button, the log, the run's progress and how it ended. The run lives
// in a TExportSession, on a thread of its own; the session posts the window a message when it
// has news, which the window takes on its own thread. Closing the window during a run asks
// whether to stop it; the window closes once the stopped run has ended.
class TExportWindow {
 public:
  // Creates the window, hidden; throws EKVRError when Windows refuses.
  explicit TExportWindow(HINSTANCE instance);
  // A run still going is stopped and waited for (the session's destructor).
  ~TExportWindow();
  TExportWindow(const TExportWindow&) = delete;
  TExportWindow& operator=(const TExportWindow&) = delete;

  HWND Handle() const { return FWindow; }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);

  void CreateControls();
  HWND AddControl(const wchar_t* className, const std::string& text, DWORD style, int id,
                  DWORD exStyle = 0);
  // Fonts, logo and positions for the window's DPI.
  void ApplyDpi(UINT dpi);
  void CreateFonts();
  void Layout();
  void Place(int id, int x, int y, int width, int height) const;
  int Scale(int value) const { return MulDiv(value, static_cast<int>(FDpi), 96); }
  void PaintHeader(HDC dc) const;

  void OnCommand(int id);
  void RunClick();
  void BrowseSource();
  void BrowseDestination();
  void OpenFolderClick();
  void OnDropFiles(HDROP drop);
  // WM_CLOSE: true when the window may go now.
  bool OnClose();

  void TakeSessionNews();
  void AppendLog(const std::string& line);
  void ShowProgress(const TExportProgress& progress);
  void ShowProgressRow(bool shown);
  void FinishRun(const TSessionResult& end);
  void ShowStatus(const TSessionResult& end);

  std::string Text(int id) const;
  void SetText(int id, const std::string& text) const;
  void Show(int id, bool shown) const;
  int Present(UINT type, const std::string& text) const;

  HINSTANCE FInstance;
  HWND FWindow = nullptr;
  UINT FDpi = 96;
  HFONT FFont = nullptr;
  HFONT FBoldFont = nullptr;
  HFONT FTitleFont = nullptr;
  HFONT FFixedFont = nullptr;
  HICON FLogo = nullptr;
  bool FClosing = false;  // the window is going: no more news
  TExportSession FSession;
};

}  // namespace kvr::win32
