// The Win32 window through whole runs: a test process drives kvr-exporter.exe through its
// window handles as a user would (fields typed, Run pressed, the boxes answered) and reads
// what the window shows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

// clang-format off
#include <windows.h>
// clang-format on

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/app_fixture.h"
#include "gui/win32/control_ids.h"
#include "gui/window_texts.h"
#include "platform/utf8_path.h"
#include "platform/windows/wide.h"
#include "support/program_run.h"
#include "support/regex_matchers.h"

namespace kvr {
namespace {

namespace fs = std::filesystem;
using platform::windows::Utf8;
using platform::windows::Wide;
using ::testing::HasSubstr;
using testing::MatchesRegex;

// Long enough for Wine's first start of a window program on a loaded machine.
constexpr auto WindowTimeout = std::chrono::seconds(90);

// The text of a window of another process: asked for with WM_GETTEXT, as GetWindowText gives
// only the captions of other processes' windows.
std::string WindowText(HWND window) {
  const auto length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  text.resize(static_cast<size_t>(
      SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
  return Utf8(text);
}

std::string ClassOf(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return Utf8(name);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  lines.push_back(text.substr(start));
  return lines;
}

// A visible top-level window of the process `pid` for which `wanted` holds, or null.
HWND FindTopWindow(DWORD pid, const std::function<bool(HWND)>& wanted) {
  struct TSearch {
    DWORD pid;
    const std::function<bool(HWND)>* wanted;
    HWND found = nullptr;
  } search{pid, &wanted};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<TSearch*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner != s->pid || !IsWindowVisible(window) || !(*s->wanted)(window)) return TRUE;
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// kvr-exporter.exe started for one test; ended at the end of the test if it is still there.
class TExporterProcess {
 public:
  TExporterProcess() {
    std::wstring commandLine = L"\"" + Wide(testing::BuiltProgram("kvr-exporter")) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &FProcess)) {
      ADD_FAILURE() << "cannot start kvr-exporter.exe, error " << GetLastError();
    }
  }
  ~TExporterProcess() {
    if (!FProcess.hProcess) return;
    if (WaitForSingleObject(FProcess.hProcess, 0) == WAIT_TIMEOUT)
      TerminateProcess(FProcess.hProcess, 99);
    CloseHandle(FProcess.hThread);
    CloseHandle(FProcess.hProcess);
  }
  TExporterProcess(const TExporterProcess&) = delete;
  TExporterProcess& operator=(const TExporterProcess&) = delete;

  DWORD Id() const { return FProcess.dwProcessId; }

  // Waits until `find` finds a window; null after the timeout.
  HWND WaitFor(const std::function<HWND()>& find) const {
    const auto until = std::chrono::steady_clock::now() + WindowTimeout;
    while (std::chrono::steady_clock::now() < until) {
      if (HWND found = find()) return found;
      if (WaitForSingleObject(FProcess.hProcess, 50) != WAIT_TIMEOUT) return find();
    }
    return nullptr;
  }

  HWND WaitForMainWindow() const {
    return WaitFor([this] {
      return FindTopWindow(Id(), [](HWND w) { return Wide(ClassOf(w)) == win32::MainWindowClass; });
    });
  }

  // A message box of the exporter (a dialog titled with the product's name).
  HWND WaitForMessageBox() const {
    return WaitFor([this] {
      return FindTopWindow(
          Id(), [](HWND w) { return ClassOf(w) == "#32770" && WindowText(w) == ProductName; });
    });
  }

  // Waits for the program to end; its exit code, or -1 after the timeout.
  long WaitForExit() const {
    if (WaitForSingleObject(FProcess.hProcess, 60000) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(FProcess.hProcess, &code);
    return static_cast<long>(code);
  }

 private:
  PROCESS_INFORMATION FProcess{};
};

// The message of a message box: its one static text that is not empty (the icon has none).
std::string MessageOf(HWND box) {
  std::string message;
  EnumChildWindows(
      box,
      [](HWND child, LPARAM data) -> BOOL {
        const std::string text = WindowText(child);
        if (ClassOf(child) != "Static" || text.empty()) return TRUE;
        *reinterpret_cast<std::string*>(data) = text;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&message));
  return message;
}

// Answers a message box with `button` (IDOK, IDYES, IDNO) and waits until it has gone.
void Answer(HWND box, int button) {
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
  for (int i = 0; i < 600 && IsWindow(box) && IsWindowVisible(box); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

class Win32ExportWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir.path() / "temp"); }

  HWND Control(int id) const { return GetDlgItem(window, id); }
  std::string Text(int id) const { return WindowText(Control(id)); }
  void Type(int id, const std::string& text) const {
    const std::wstring wide = Wide(text);
    SendMessageW(Control(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
  }
  // Fills both fields and presses Run; the box at the run's end.
  HWND Run(const std::string& source, const std::string& destination) {
    Type(win32::IdSourceEdit, source);
    Type(win32::IdDestinationEdit, destination);
    SendMessageW(Control(win32::IdRun), BM_CLICK, 0, 0);
    return exporter.WaitForMessageBox();
  }
  bool Shown(int id) const { return IsWindowVisible(Control(id)); }
  // Closes the window as its close button does; the program must end cleanly.
  void CloseWindow() {
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(exporter.WaitForExit(), 0);
  }

  testing::TTempDir dir;
  testing::TTempEnvironment env{dir.str("temp")};
  TExporterProcess exporter;
  HWND window = exporter.WaitForMainWindow();
};

TEST_F(Win32ExportWindowTest, RunOnSmallCaseLogsFourLinesShowsThePackageAndEmptiesFields) {
  ASSERT_NE(window, nullptr) << "the main window did not appear";
  EXPECT_EQ(WindowText(window), std::string(ProductName) + " 1.0.0");
  const std::string caseFile = dir.str("small case.SNFN");
  testing::WriteSampleCase(caseFile, "Facebook");
  const std::string destination = dir.str("export.kvrmeridon");

  HWND box = Run(caseFile, destination);
  ASSERT_NE(box, nullptr) << "no closing box";
  EXPECT_EQ(MessageOf(box), "Export beendet.");
  // What the window shows while the closing box is open.
  const std::vector<std::string> lines = Lines(Text(win32::IdLog));
  ASSERT_EQ(lines.size(), 4u) << Text(win32::IdLog);
  EXPECT_THAT(lines[0], MatchesRegex("Input GUID: \\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-"
                                     "[0-9A-F]{4}-[0-9A-F]{12}\\}"));
  EXPECT_EQ(lines[1], "Input File: " + caseFile);
  EXPECT_EQ(lines[2], "Creating Export - Please wait ...");
  EXPECT_EQ(lines[3], "Export successfully created!");
  EXPECT_EQ(Text(win32::IdSourceEdit), "");
  EXPECT_EQ(Text(win32::IdDestinationEdit), "");
  EXPECT_EQ(Text(win32::IdStatus), "Package written:");
  EXPECT_EQ(Text(win32::IdPackage), destination);
  EXPECT_TRUE(Shown(win32::IdOpenFolder));
  EXPECT_FALSE(Shown(win32::IdProgress));
  const std::string packageHash = testing::Sha256sumOf(destination);
  EXPECT_EQ(Text(win32::IdHashes), "Source SHA-256:  " + testing::Sha256sumOf(caseFile) +
                                       "\r\nPackage SHA-256: " + packageHash);
  EXPECT_TRUE(IsWindowEnabled(Control(win32::IdRun)));
  EXPECT_EQ(Text(win32::IdRun), "Run");
  EXPECT_TRUE(testing::ReadFile(destination).starts_with("PK"));  // a zip archive
  EXPECT_EQ(testing::ReadFile(destination + ".sha256"), packageHash + "  export.kvrmeridon\n");

  Answer(box, IDOK);
  EXPECT_EQ(exporter.WaitFor([&] { return IsWindowVisible(box) ? nullptr : window; }), window);
  CloseWindow();
}

TEST_F(Win32ExportWindowTest, RunOnBrokenCaseKeepsFieldsAndShowsTheError) {
  ASSERT_NE(window, nullptr) << "the main window did not appear";
  const std::string caseFile = dir.str("broken.SNT");
  testing::WriteSpecialZip(
      caseFile, {{"database.sqlite", std::string(4096, 'x')}, {"meta.txt", "Kavrane Twitter\r\n"}});
  const std::string destination = dir.str("broken.kvrmeridon");

  HWND box = Run(caseFile, destination);
  ASSERT_NE(box, nullptr) << "no closing box";
  EXPECT_EQ(MessageOf(box), "Export beendet.");
  Answer(box, IDOK);
  // Then the error, in a box of its own.
  HWND error = exporter.WaitForMessageBox();
  ASSERT_NE(error, nullptr) << "no error box";
  EXPECT_THAT(MessageOf(error), HasSubstr("database"));
  EXPECT_THAT(Text(win32::IdLog), ::testing::Not(HasSubstr("Export successfully created!")));
  EXPECT_EQ(Text(win32::IdSourceEdit), caseFile);
  EXPECT_EQ(Text(win32::IdDestinationEdit), destination);
  EXPECT_EQ(Text(win32::IdStatus), "Export failed");
  EXPECT_FALSE(Shown(win32::IdPackage));
  EXPECT_FALSE(Shown(win32::IdHashes));
  EXPECT_FALSE(fs::exists(Utf8Path(destination)));
  Answer(error, IDOK);
  CloseWindow();
}

}  // namespace
}  // namespace kvr
