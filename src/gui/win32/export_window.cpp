/*
 * Builds and runs the exporter's native Win32 main window. The constructor registers the window
 * class, creates the child controls by their ids, sizes everything for the monitor's DPI and
 * connects the export session's notification to a posted WmSessionNews message. WindowProc routes
 * each message to OnMessage on the object stored in GWLP_USERDATA, so only the window's thread
 * touches controls; it takes the session's news and updates the log, the progress row and, at the
 * end, the status row. The progress row and the status row share one place below the log and are
 * shown in turn. Closing asks the session first, and every message box goes through Present, whose
 * CBT hook widens a box until its title fits.
 */
#include "gui/win32/export_window.h"

// clang-format off
#include <commctrl.h>
// clang-format on

#include <algorithm>
#include <exception>
#include <filesystem>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "gui/win32/control_ids.h"
#include "gui/win32/shell_dialogs.h"
#include "gui/window_texts.h"
#include "platform/utf8_path.h"
#include "platform/windows/wide.h"

namespace kvr::win32 {

namespace {

using platform::windows::Utf8;
using platform::windows::Wide;

// Posted by the session's thread: news waits.
constexpr UINT WmSessionNews = WM_APP + 1;

// The window's client area at 96 DPI; everything scales with the monitor's DPI.
constexpr int ClientWidth = 640;
constexpr int ClientHeight = 560;
// HeaderHeight is the white band painted by PaintHeader; the logo is HeaderHeight - 16 = 56 units
// square with 8 units above and below, and the first label starts at 84, below the band.
constexpr int HeaderHeight = 72;
constexpr COLORREF HeaderTitleColor = RGB(0x1f, 0x4e, 0x79);
constexpr COLORREF WarningColor = RGB(0xff, 0x00, 0x00);
// Without WS_THICKFRAME or WS_MAXIMIZEBOX the window cannot be resized, so Layout's fixed
// positions hold; the same style goes to AdjustWindowRectExForDpi so the frame matches.
constexpr DWORD WindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// The controls of the progress row, shown and hidden together by ShowProgressRow.
constexpr int ProgressRowIds[] = {IdStep, IdProgressCount, IdProgress};
// The controls of the status row; RunClick hides them all, and ShowStatus shows those that apply
// to the run's end.
constexpr int StatusRowIds[] = {IdStatus, IdPackage, IdOpenFolder, IdHashes};

// Turns every forward slash into a backslash, so paths from dialogs, drops and the session show in
// Windows form: C:/cases/a.x becomes C:\cases\a.x.
std::string NativeSeparators(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// A multi-line text for an edit control: line ends as CR LF.
std::string WithCrLf(const std::string& text) {
  // A CR is put before each LF, so "a\nb" becomes "a\r\nb", which a multi-line edit control shows
  // as two lines.
  std::string result;
  for (char c : text) {
    if (c == '\n') result += '\r';
    result += c;
  }
  return result;
}

// Deletes the font if there is one and always clears the handle, so a second call, or a call on a
// font never made, does nothing; CreateFonts and the destructor rely on that.
void DeleteFont(HFONT& font) {
  if (font) DeleteObject(font);
  font = nullptr;
}

// The logo at `size` pixels, scaled down from a larger image where the icon lacks that size.
// LoadIconWithScaleDown is in the common controls 6 only, which the import library lacks.
HICON LoadLogo(HINSTANCE instance, int size) {
  using TLoadIconWithScaleDown = HRESULT(WINAPI*)(HINSTANCE, PCWSTR, int, int, HICON*);
  // Looked up at run time in the comctl32.dll already loaded; if the module or the function is
  // missing, loadScaledDown is null and LoadImageW is used instead, as it is when the call fails.
  const auto loadScaledDown = reinterpret_cast<TLoadIconWithScaleDown>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"comctl32.dll"), "LoadIconWithScaleDown")));
  HICON icon = nullptr;
  if (loadScaledDown &&
      SUCCEEDED(loadScaledDown(instance, MAKEINTRESOURCEW(IdLogoIcon), size, size, &icon))) {
    return icon;
  }
  // The fallback lets LoadImageW take the nearest image in the icon resource and stretch it to
  // size by size.
  return static_cast<HICON>(
      LoadImageW(instance, MAKEINTRESOURCEW(IdLogoIcon), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}

// A message box is as wide as its text and buttons; a short text leaves the title bar too narrow
// for the product's name. Widens the box, as it is first shown, until the title fits beside the
// icon and the close button, and moves its contents to the middle again.
LRESULT CALLBACK WidenMessageBox(int code, WPARAM wParam, LPARAM lParam) {
  // Only the activation of a window is handled, which for a message box comes before it is first
  // shown; every other CBT event passes on unchanged.
  if (code != HCBT_ACTIVATE) return CallNextHookEx(nullptr, code, wParam, lParam);
  auto* box = reinterpret_cast<HWND>(wParam);
  const UINT dpi = GetDpiForWindow(box);
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0, dpi);
  // GetWindowTextLengthW counts no terminator, so one more character is allocated, and the string
  // is then cut to the count GetWindowTextW copied.
  std::wstring title(static_cast<size_t>(GetWindowTextLengthW(box)) + 1, L'\0');
  title.resize(
      static_cast<size_t>(GetWindowTextW(box, title.data(), static_cast<int>(title.size()))));
  HDC dc = GetDC(box);
  // The title bar belongs to the window manager, which may draw the title in bold.
  LOGFONTW captionFont = metrics.lfCaptionFont;
  // Measuring in bold gives at least the width of a bold title, so the box is wide enough
  // whichever weight the title bar uses.
  captionFont.lfWeight = FW_BOLD;
  HFONT font = CreateFontIndirectW(&captionFont);
  const HGDIOBJ previous = SelectObject(dc, font);
  SIZE text{};
  GetTextExtentPoint32W(dc, title.c_str(), static_cast<int>(title.size()), &text);
  SelectObject(dc, previous);
  DeleteObject(font);
  ReleaseDC(box, dc);
  // Room for the icon, the caption buttons (a window manager may show three) and the margins.
  const int needed = text.cx + MulDiv(160, static_cast<int>(dpi), 96);
  RECT frame;
  GetWindowRect(box, &frame);
  // Half the missing width: the box grows by twice shift and moves left by shift, so it stays
  // centred. A box 300 pixels wide that needs 420 gets shift 60, moves 60 left and becomes 420
  // wide; a box already wide enough gives shift zero or less and is left alone.
  const int shift = (needed - (frame.right - frame.left)) / 2;
  if (shift > 0) {
    SetWindowPos(box, nullptr, frame.left - shift, frame.top, needed, frame.bottom - frame.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // Each child moves right by shift in its parent's coordinates and keeps its size, so the icon,
    // text and buttons stay centred in the wider box.
    EnumChildWindows(
        box,
        [](HWND child, LPARAM by) -> BOOL {
          RECT place;
          GetWindowRect(child, &place);
          // GetWindowRect gives screen coordinates; mapping both corners into the parent's client
          // coordinates gives the position SetWindowPos expects for a child.
          MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&place), 2);
          SetWindowPos(child, nullptr, place.left + static_cast<int>(by), place.top, 0, 0,
                       SWP_NOZORDER | SWP_NOSIZE | SWP_NOACTIVATE);
          return TRUE;
        },
        shift);
  }
  // Every event is passed on, so other hooks and the box's own activation still run.
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

// Registers the class, creates the window and its controls, sizes it for the DPI and connects the
// session; failing to register the class or to create a window throws EKVRError.
TExportWindow::TExportWindow(HINSTANCE instance) : FInstance(instance) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = &TExportWindow::WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // COLOR_BTNFACE + 1 is the system's convention for naming a system colour as a class brush.
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = MainWindowClass;
  windowClass.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IdLogoIcon),
                                                    IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                                    GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
  windowClass.hIconSm = static_cast<HICON>(
      LoadImageW(instance, MAKEINTRESOURCEW(IdLogoIcon), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                 GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  // A second window in the same process finds the class already registered; only other failures
  // throw.
  if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    throw EKVRError("cannot register the main window's class");

  const std::wstring caption = Wide(std::string(ProductName) + " " + KVR_VERSION);
  // this travels in lpCreateParams and is taken by WindowProc on WM_NCCREATE; the size passed here
  // is replaced below once the DPI is known.
  FWindow = CreateWindowExW(WS_EX_ACCEPTFILES, MainWindowClass, caption.c_str(), WindowStyle,
                            CW_USEDEFAULT, CW_USEDEFAULT, ClientWidth, ClientHeight, nullptr,
                            nullptr, instance, this);
  if (!FWindow) throw EKVRError("cannot create the main window");
  CreateControls();
  // The controls must exist before ApplyDpi, which gives them fonts and places them by id.
  ApplyDpi(GetDpiForWindow(FWindow));
  // The client area at the monitor's DPI, the frame around it.
  RECT frame{0, 0, Scale(ClientWidth), Scale(ClientHeight)};
  // Turns the scaled client rectangle into the outer size for this style and DPI, so the client
  // area itself comes out at the scaled 640 by 560.
  AdjustWindowRectExForDpi(&frame, WindowStyle, FALSE, WS_EX_ACCEPTFILES, FDpi);
  SetWindowPos(FWindow, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

  // Told on the run's thread; the news is taken on the window's.
  HWND window = FWindow;
  // Only the window handle is captured, not this; PostMessageW just queues the message, so the
  // run's thread never waits on the window and never touches its controls.
  FSession.SetNotify([window] { PostMessageW(window, WmSessionNews, 0, 0); });
}

// The notify is cleared first so no run posts to a window that is going; DestroyWindow leads to
// WM_NCDESTROY, which clears FWindow, and the fonts and logo are released after that.
TExportWindow::~TExportWindow() {
  FSession.SetNotify(nullptr);
  if (FWindow) DestroyWindow(FWindow);
  DeleteFont(FFont);
  DeleteFont(FBoldFont);
  DeleteFont(FTitleFont);
  DeleteFont(FFixedFont);
  if (FLogo) DestroyIcon(FLogo);
}

LRESULT CALLBACK TExportWindow::WindowProc(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
  // WM_NCCREATE is among the first messages a new window gets; storing the object here makes it
  // reachable for this and every later message, while messages before it go to DefWindowProcW
  // because self is still null.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    auto* self = static_cast<TExportWindow*>(create->lpCreateParams);
    self->FWindow = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<TExportWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return DefWindowProcW(window, message, wParam, lParam);
  // After WM_NCDESTROY no message reaches the object, and the cleared FWindow tells the destructor
  // not to destroy the window again.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    self->FWindow = nullptr;
    return DefWindowProcW(window, message, wParam, lParam);
  }
  // No exception crosses the system's call back into us.
  try {
    return self->OnMessage(message, wParam, lParam);
  } catch (const std::exception& error) {
    // An error thrown while handling any message ends as an error box and a result of 0.
    self->Present(MB_ICONERROR, error.what());
    return 0;
  }
}

LRESULT TExportWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      // Only button clicks are acted on; edit notifications share WM_COMMAND and are ignored.
      if (HIWORD(wParam) == BN_CLICKED) OnCommand(LOWORD(wParam));
      return 0;
    case WmSessionNews:
      // News posted before WM_DESTROY may still be queued when the window goes; FClosing drops it.
      if (!FClosing) TakeSessionNews();
      return 0;
    case WM_CTLCOLORSTATIC:
      // The log reads as a text panel, though read-only.
      if (reinterpret_cast<HWND>(lParam) == GetDlgItem(FWindow, IdLog)) {
        auto* dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
      }
      // The overwrite warning is drawn in WarningColor on the window's face colour.
      if (reinterpret_cast<HWND>(lParam) == GetDlgItem(FWindow, IdOverwriteWarning)) {
        auto* dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, WarningColor);
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
      }
      // Every other static control gets its default colours from DefWindowProcW.
      break;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(FWindow, &paint);
      // Only the header is painted here; the child controls paint themselves.
      PaintHeader(dc);
      EndPaint(FWindow, &paint);
      return 0;
    }
    case WM_DPICHANGED: {
      // The new DPI is in the high word of wParam; fonts, logo and layout are redone before the
      // window takes the rectangle the system suggests for the new monitor.
      ApplyDpi(HIWORD(wParam));
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(FWindow, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      InvalidateRect(FWindow, nullptr, TRUE);
      return 0;
    }
    case WM_DROPFILES:
      OnDropFiles(reinterpret_cast<HDROP>(wParam));
      return 0;
    case WM_CLOSE:
      // Returning 0 without DefWindowProcW keeps the window open unless OnClose allows destroying
      // it.
      if (OnClose()) DestroyWindow(FWindow);
      return 0;
    case WM_DESTROY:
      // No news for a window that is going.
      FClosing = true;
      // PostQuitMessage posts WM_QUIT, so the window's destruction ends a GetMessage loop on this
      // thread.
      FSession.SetNotify(nullptr);
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(FWindow, message, wParam, lParam);
}

// Each control is a child whose id is passed as the menu handle, so GetDlgItem(FWindow, id) finds
// it; it has no size until Layout places it, and failing to create it throws.
HWND TExportWindow::AddControl(const wchar_t* className, const std::string& text, DWORD style,
                               int id, DWORD exStyle) {
  const std::wstring wideText = Wide(text);
  HWND control =
      CreateWindowExW(exStyle, className, wideText.c_str(), WS_CHILD | style, 0, 0, 0, 0, FWindow,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), FInstance, nullptr);
  if (!control) throw EKVRError("cannot create the main window's controls");
  return control;
}

void TExportWindow::CreateControls() {
  // Only controls given Visible show at once; those of the progress and status rows are created
  // without it and stay hidden until ShowProgressRow or ShowStatus shows them.
  constexpr DWORD Visible = WS_VISIBLE;
  constexpr DWORD Button = Visible | WS_TABSTOP | BS_PUSHBUTTON;
  constexpr DWORD Field = Visible | WS_TABSTOP | ES_AUTOHSCROLL;
  AddControl(WC_STATICW, TextSourceFile, Visible, IdSourceLabel);
  AddControl(WC_EDITW, "", Field, IdSourceEdit, WS_EX_CLIENTEDGE);
  // Clicks of the browse buttons arrive through WM_COMMAND with their ids and reach BrowseSource
  // and BrowseDestination by way of OnCommand.
  AddControl(WC_BUTTONW, "...", Button, IdSourceBrowse);
  AddControl(WC_STATICW, TextDestinationFile, Visible, IdDestinationLabel);
  AddControl(WC_EDITW, "", Field, IdDestinationEdit, WS_EX_CLIENTEDGE);
  AddControl(WC_BUTTONW, "...", Button, IdDestinationBrowse);
  AddControl(WC_STATICW, TextOverwriteWarning, Visible, IdOverwriteWarning);
  AddControl(WC_BUTTONW, TextRun, Visible | WS_TABSTOP | BS_DEFPUSHBUTTON, IdRun);
  HWND log = AddControl(WC_EDITW, "",
                        Visible | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_READONLY |
                            ES_AUTOVSCROLL | ES_NOHIDESEL,
                        IdLog, WS_EX_CLIENTEDGE);
  SendMessageW(log, EM_SETLIMITTEXT, 0, 0);  // no limit of 32 K characters
  // Below the log, taking turns: the run's progress, how the last run ended.
  AddControl(WC_STATICW, "", SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_ENDELLIPSIS, IdStep);
  AddControl(WC_STATICW, "", SS_RIGHT | SS_NOPREFIX, IdProgressCount);
  AddControl(PROGRESS_CLASSW, "", PBS_SMOOTH, IdProgress);
  AddControl(WC_STATICW, "", SS_NOPREFIX, IdStatus);
  // A field rather than a label: a long path scrolls instead of being cut, and can be copied.
  AddControl(WC_EDITW, "", WS_TABSTOP | ES_AUTOHSCROLL | ES_READONLY, IdPackage, WS_EX_CLIENTEDGE);
  AddControl(WC_BUTTONW, TextOpenFolder, WS_TABSTOP | BS_PUSHBUTTON, IdOpenFolder);
  // The hashes for the examiner's notes: selectable, in the log's fixed-pitch font.
  AddControl(WC_EDITW, "", ES_MULTILINE | ES_READONLY, IdHashes);
}

void TExportWindow::ApplyDpi(UINT dpi) {
  // GetDpiForWindow returns 0 for an invalid window; 96 is used then.
  FDpi = dpi ? dpi : 96;
  CreateFonts();
  // Walks every id from IdSourceLabel to IdHashes, relying on the enum's ids being consecutive:
  // the two labels get the bold font, the log and hashes the fixed font, the rest the message
  // font, each set without a redraw.
  for (int id = IdSourceLabel; id <= IdHashes; ++id) {
    HFONT font = FFont;
    if (id == IdSourceLabel || id == IdDestinationLabel) font = FBoldFont;
    if (id == IdLog || id == IdHashes) font = FFixedFont;
    SendMessageW(GetDlgItem(FWindow, id), WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  if (FLogo) DestroyIcon(FLogo);
  FLogo = nullptr;
  // The logo is HeaderHeight - 16 units square, leaving 8 units above and below it in the header.
  const int logoSize = Scale(HeaderHeight - 16);
  FLogo = LoadLogo(FInstance, logoSize);
  Layout();
  InvalidateRect(FWindow, nullptr, TRUE);
}

// Fonts come from the system's message font at the window's DPI, so their height already fits the
// monitor; each old font is deleted just before its replacement is made.
void TExportWindow::CreateFonts() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0, FDpi);
  LOGFONTW font = metrics.lfMessageFont;
  DeleteFont(FFont);
  FFont = CreateFontIndirectW(&font);
  font.lfWeight = FW_BOLD;
  DeleteFont(FBoldFont);
  FBoldFont = CreateFontIndirectW(&font);
  // The header's title, as the Qt window has it: bold, 1.4 x 1.2 the size of the text.
  font.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, 168, 100);
  DeleteFont(FTitleFont);
  // The title keeps the bold weight set above; MulDiv keeps the sign of lfHeight, so -12 becomes
  // -20 and 15 becomes 25.
  FTitleFont = CreateFontIndirectW(&font);
  // Starting again from the message font keeps the fixed font at the normal weight and size; only
  // face and pitch change.
  font = metrics.lfMessageFont;
  font.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
  wcscpy_s(font.lfFaceName, L"Consolas");
  DeleteFont(FFixedFont);
  FFixedFont = CreateFontIndirectW(&font);
}

// Positions and sizes are in 96-DPI units and scaled here, so Layout keeps one set of numbers for
// every DPI.
void TExportWindow::Place(int id, int x, int y, int width, int height) const {
  SetWindowPos(GetDlgItem(FWindow, id), nullptr, Scale(x), Scale(y), Scale(width), Scale(height),
               SWP_NOZORDER | SWP_NOACTIVATE);
}

// With 16 units of margin on each side the width is 608: the fields are 608 - 28 - 4 = 576 wide
// and the browse buttons sit at 596, flush with the right margin.
void TExportWindow::Layout() {
  constexpr int Left = 16;
  constexpr int Right = ClientWidth - 16;
  constexpr int Width = Right - Left;
  constexpr int BrowseWidth = 28;
  constexpr int FieldWidth = Width - BrowseWidth - 4;
  constexpr int ButtonWidth = 110;
  Place(IdSourceLabel, Left, 84, 300, 18);
  Place(IdSourceEdit, Left, 104, FieldWidth, 24);
  Place(IdSourceBrowse, Right - BrowseWidth, 104, BrowseWidth, 24);
  Place(IdDestinationLabel, Left, 136, 300, 18);
  Place(IdDestinationEdit, Left, 156, FieldWidth, 24);
  Place(IdDestinationBrowse, Right - BrowseWidth, 156, BrowseWidth, 24);
  Place(IdOverwriteWarning, Left, 192, 380, 20);
  Place(IdRun, Right - ButtonWidth, 186, ButtonWidth, 28);
  Place(IdLog, Left, 224, Width, 252);
  // One row below the log for the progress and the status in turn, so the log never jumps.
  Place(IdStep, Left, 486, 290, 20);
  Place(IdProgressCount, Left + 294, 486, 90, 20);
  Place(IdProgress, Right - 220, 484, 220, 22);
  // The status row lies over the progress row's place; RunClick hides the status row, and
  // FinishRun hides the progress row before ShowStatus shows the status row.
  Place(IdStatus, Left, 488, 112, 22);
  Place(IdPackage, Left + 116, 484, Width - 116 - ButtonWidth - 6, 24);
  Place(IdOpenFolder, Right - ButtonWidth, 483, ButtonWidth, 26);
  // Two lines of hashes under the status row end at 550, 10 units above the bottom of the client
  // area.
  Place(IdHashes, Left, 514, Width, 36);
}

// Paints a white band across the top, the product name at its left in the title font and colour,
// and the logo, if one loaded, 12 units from the right edge.
void TExportWindow::PaintHeader(HDC dc) const {
  RECT header{0, 0, Scale(ClientWidth), Scale(HeaderHeight)};
  FillRect(dc, &header, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  RECT title = header;
  title.left = Scale(12);
  const HGDIOBJ previous = SelectObject(dc, FTitleFont);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, HeaderTitleColor);
  const std::wstring text = Wide(ProductName);
  // DT_VCENTER works only together with DT_SINGLELINE, which centres the name in the header's
  // height.
  DrawTextW(dc, text.c_str(), -1, &title, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, previous);
  if (FLogo) {
    const int size = Scale(HeaderHeight - 16);
    DrawIconEx(dc, header.right - Scale(12) - size, Scale(8), FLogo, size, size, 0, nullptr,
               DI_NORMAL);
  }
}

// Dispatches a button click by control id; any other id does nothing.
void TExportWindow::OnCommand(int id) {
  switch (id) {
    case IdRun:
      RunClick();
      break;
    case IdSourceBrowse:
      BrowseSource();
      break;
    case IdDestinationBrowse:
      BrowseDestination();
      break;
    case IdOpenFolder:
      OpenFolderClick();
      break;
    default:
      break;
  }
}

// A click during a run is ignored; otherwise Run is disabled and the log and status row are
// cleared before the session starts with the two fields' texts as they stand.
void TExportWindow::RunClick() {
  if (FSession.IsRunning()) return;
  EnableWindow(GetDlgItem(FWindow, IdRun), FALSE);
  SetText(IdRun, TextPleaseWait);
  SetText(IdLog, "");
  for (int id : StatusRowIds) Show(id, false);
  FSession.Start(Text(IdSourceEdit), Text(IdDestinationEdit));
}

void TExportWindow::BrowseSource() {
  TOpenFileRequest request;
  std::string all;
  // One filter per case file kind plus one joining all patterns with semicolons: for kinds with
  // suffixes a and b the last filter is "*.a;*.b".
  for (const TCaseFileKind& kind : CaseFileKinds) {
    const std::string pattern = std::string("*.") + kind.suffix;
    request.filters.push_back({kind.title, pattern});
    all += (all.empty() ? "" : ";") + pattern;
  }
  request.filters.push_back({TextAllCaseFiles, all});
  request.defaultSuffix = SourceDefaultSuffix;
  if (const auto chosen = ChooseFile(FWindow, request))
    SetText(IdSourceEdit, NativeSeparators(*chosen));
}

void TExportWindow::BrowseDestination() {
  // An open dialog, so that any file name can be typed; the overwrite question follows.
  TOpenFileRequest request;
  request.filters.push_back({TextPackageFileKind, std::string("*.") + PackageSuffix});
  request.defaultSuffix = PackageSuffix;
  // mustExist false lets the name of a package not yet written be typed.
  request.mustExist = false;
  const auto chosen = ChooseFile(FWindow, request);
  if (!chosen) return;
  const std::string path = NativeSeparators(*chosen);
  // An existing path asks before it is taken; No is the default button, and any answer but Yes
  // leaves the field as it was.
  if (GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES &&
      Present(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, path + TextAlreadyExists) != IDYES) {
    return;
  }
  SetText(IdDestinationEdit, path);
}

// Opens the folder of the package shown in the status row; when ShowInExplorer reports failure,
// the warning names the package's parent folder.
void TExportWindow::OpenFolderClick() {
  const std::string package = Text(IdPackage);
  if (!ShowInExplorer(package)) {
    const std::string folder = Utf8Of(Utf8Path(package).parent_path());
    Present(MB_ICONWARNING, TextFolderNotOpenedBefore + folder + TextFolderNotOpenedAfter);
  }
}

void TExportWindow::OnDropFiles(HDROP drop) {
  // One local case file becomes the source; anything else is left alone.
  if (DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) == 1) {
    // The call with a null buffer gives the length without terminator, so one more character is
    // allocated and the string is cut to what was copied.
    std::wstring path(DragQueryFileW(drop, 0, nullptr, 0) + 1, L'\0');
    path.resize(DragQueryFileW(drop, 0, path.data(), static_cast<UINT>(path.size())));
    const DWORD attributes = GetFileAttributesW(path.c_str());
    const std::string utf8 = Utf8(path);
    const std::string suffix = Utf8Of(Utf8Path(utf8).extension());
    // The file must exist, not be a folder and have a suffix longer than its dot; the suffix is
    // checked without the dot, so "" and "." never reach IsCaseFileSuffix.
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        suffix.size() > 1 && IsCaseFileSuffix(std::string_view(suffix).substr(1))) {
      SetText(IdSourceEdit, NativeSeparators(utf8));
    }
  }
  // The drop is released in every case, whether its file was taken or not.
  DragFinish(drop);
}

// Returns whether the window may be destroyed now. The session decides first: Close allows it,
// Keep refuses it, and anything else asks the user whether to stop the run.
bool TExportWindow::OnClose() {
  const TCloseAction action = FSession.RequestClose();
  if (action == TCloseAction::Close) return true;
  // The window closes once the run has ended, never under it.
  if (action == TCloseAction::Keep) return false;
  // The question is modal, so the run can end while it is open; AnswerClose reports whether it
  // did.
  const bool stop = Present(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, TextStopAndClose) == IDYES;
  if (FSession.AnswerClose(stop) == TCloseAction::Close) {
    // The run ended while the question was open: nothing is left to stop.
    FSession.TakeNews();
    return true;
  }
  if (!stop) {
    TakeSessionNews();  // an end the question held back shows now
    return false;
  }
  // After Yes the progress row shows the stopping text; the window stays until news of the end
  // asks TakeSessionNews to close it.
  ShowProgress({0, 0, TextStopping, 0});
  return false;
}

// Takes everything queued since the last notify in one go: the log lines first, then the latest
// progress unless the run has also ended, then the end.
void TExportWindow::TakeSessionNews() {
  TSessionNews news = FSession.TakeNews();
  for (const std::string& line : news.logLines) AppendLog(line);
  // Progress arriving together with the end is skipped, since FinishRun hides the progress row
  // anyway.
  if (news.progress && !news.end) ShowProgress(*news.progress);
  if (!news.end) return;
  if (news.end->closeWindow) {
    // The user chose to stop and close: no closing boxes for a run they ended themselves.
    DestroyWindow(FWindow);
    return;
  }
  FinishRun(*news.end);
}

// Appends at the end of the log by moving the selection there and replacing it; a CR LF goes
// before every line but the first.
void TExportWindow::AppendLog(const std::string& line) {
  HWND log = GetDlgItem(FWindow, IdLog);
  // The length counts UTF-16 units, the same units EM_SETSEL takes.
  const int length = GetWindowTextLengthW(log);
  const std::wstring text = Wide((length > 0 ? "\r\n" : "") + WithCrLf(line));
  SendMessageW(log, EM_SETSEL, length, length);
  SendMessageW(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

void TExportWindow::ShowProgress(const TExportProgress& progress) {
  SetText(IdStep, ProgressText(progress, false));
  HWND bar = GetDlgItem(FWindow, IdProgress);
  // Until the profile count is known the bar only shows that the run is busy.
  const bool busy = progress.total <= 0;
  const LONG_PTR style = GetWindowLongPtrW(bar, GWL_STYLE);
  SetWindowLongPtrW(bar, GWL_STYLE, busy ? style | PBS_MARQUEE : style & ~PBS_MARQUEE);
  // PBS_MARQUEE must be in the style for PBM_SETMARQUEE to animate; busy starts or stops it, with
  // 30 ms between steps.
  SendMessageW(bar, PBM_SETMARQUEE, busy, 30);
  if (!busy) {
    SendMessageW(bar, PBM_SETRANGE32, 0, progress.total);
    // The position is clamped to 0..total: current 12 of total 10 shows a full bar, while the
    // count below still reads "12 / 10".
    SendMessageW(bar, PBM_SETPOS, std::clamp(progress.current, 0, progress.total), 0);
  }
  SetText(IdProgressCount,
          busy ? std::string()
               : std::to_string(progress.current) + " / " + std::to_string(progress.total));
  ShowProgressRow(true);
}

void TExportWindow::ShowProgressRow(bool shown) {
  for (int id : ProgressRowIds) Show(id, shown);
}

// Gives the window back after a run: the progress row makes way for the status row and Run is
// enabled again before the closing boxes, an error box following the information box when the run
// did not reach its end.
void TExportWindow::FinishRun(const TSessionResult& end) {
  // The fields are emptied when the run reached its end: after a missing input or a finished
  // export, not after a failure.
  if (end.ReachedEnd()) {
    SetText(IdSourceEdit, "");
    SetText(IdDestinationEdit, "");
  }
  ShowProgressRow(false);
  ShowStatus(end);
  EnableWindow(GetDlgItem(FWindow, IdRun), TRUE);
  SetText(IdRun, TextRun);
  Present(MB_ICONINFORMATION, TextExportFinished);
  // An empty error text falls back to the general failure text.
  if (!end.ReachedEnd())
    Present(MB_ICONERROR, end.result.error.empty() ? TextExportFailedBox : end.result.error);
}

void TExportWindow::ShowStatus(const TSessionResult& end) {
  // The status reads written for a written package, else stopped when cancelled, else failed; the
  // path, the folder button and the hashes show only for a written package.
  const bool written = end.PackageWritten();
  SetText(IdStatus, written                ? TextPackageWritten
                    : end.result.cancelled ? TextExportStopped
                                           : TextExportFailed);
  SetText(IdPackage, written ? NativeSeparators(end.packagePath) : std::string());
  SendMessageW(GetDlgItem(FWindow, IdPackage), EM_SETSEL, 0, 0);
  Show(IdPackage, written);
  Show(IdOpenFolder, written);
  std::string hashes;
  if (written && !end.result.sourceSha256.empty())
    hashes = TextSourceSha256 + end.result.sourceSha256;
  if (written && !end.result.packageSha256.empty())
    hashes += (hashes.empty() ? "" : "\r\n") + (TextPackageSha256 + end.result.packageSha256);
  SetText(IdHashes, hashes);
  Show(IdHashes, !hashes.empty());
  Show(IdStatus, true);
}

// Reads a control's text in UTF-16 and returns it as UTF-8; an empty control gives an empty
// string.
std::string TExportWindow::Text(int id) const {
  HWND control = GetDlgItem(FWindow, id);
  std::wstring text(GetWindowTextLengthW(control) + 1, L'\0');
  text.resize(GetWindowTextW(control, text.data(), static_cast<int>(text.size())));
  return Utf8(text);
}

void TExportWindow::SetText(int id, const std::string& text) const {
  SetWindowTextW(GetDlgItem(FWindow, id), Wide(text).c_str());
}

void TExportWindow::Show(int id, bool shown) const {
  // SW_SHOWNA shows a control without activating it.
  ShowWindow(GetDlgItem(FWindow, id), shown ? SW_SHOWNA : SW_HIDE);
}

// Every message box of the window goes through here: owned by the window, titled with the
// product's name and widened by a CBT hook set on this thread only while MessageBoxW runs.
int TExportWindow::Present(UINT type, const std::string& text) const {
  // Error texts carry paths and collected data: a message box shows them as they are.
  HHOOK widen = SetWindowsHookExW(WH_CBT, WidenMessageBox, nullptr, GetCurrentThreadId());
  const int chosen = MessageBoxW(FWindow, Wide(text).c_str(), Wide(ProductName).c_str(), type);
  // If the hook could not be set the box keeps its own width; removing it right after keeps later
  // windows of this thread from being widened.
  if (widen) UnhookWindowsHookEx(widen);
  return chosen;
}

}  // namespace kvr::win32
