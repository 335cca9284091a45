#pragma once

// The child controls of the Win32 main window by their control ids, for the window and for
// tools that drive it (GetDlgItem on the main window).
namespace kvr::win32 {

// The main window's class name.
inline constexpr wchar_t MainWindowClass[] = L"KvrClassicExporterWindow";

enum TControlId : int {
  IdSourceLabel = 101,
  IdSourceEdit,
  IdSourceBrowse,
  IdDestinationLabel,
  IdDestinationEdit,
  IdDestinationBrowse,
  IdOverwriteWarning,
  IdRun,
  IdLog,
  IdStep,
  IdProgress,
  IdProgressCount,
  IdStatus,
  IdPackage,
  IdOpenFolder,
  IdHashes,
};

// Resources of kvr-exporter.exe.
inline constexpr int IdLogoIcon = 1;

}  // namespace kvr::win32
