#pragma once

// The texts and file kinds of the exporter's main window, for both of its forms: the Qt window
// (Linux) and the Win32 window (Windows). No toolkit here, so that both show the same words.
// The exporter's interface language is English: these are its English texts.

#include <string_view>

namespace kvr {

// The product's name: the header's title and the title of the window's message boxes.
inline constexpr char ProductName[] = "KVR Classic Exporter";

inline constexpr char TextSourceFile[] = "Source File:";
inline constexpr char TextDestinationFile[] = "Destination File:";
inline constexpr char TextOverwriteWarning[] = "The destination file will be overwritten!";
inline constexpr char TextRun[] = "Run";
inline constexpr char TextPleaseWait[] = "Please Wait";
inline constexpr char TextOpenFolder[] = "Open Folder";
inline constexpr char TextPackageWritten[] = "Package written:";
inline constexpr char TextExportStopped[] = "Export stopped";
inline constexpr char TextExportFailed[] = "Export failed";
inline constexpr char TextSourceSha256[] = "Source SHA-256:  ";
inline constexpr char TextPackageSha256[] = "Package SHA-256: ";
inline constexpr char TextExportFinished[] = "Export beendet.";
inline constexpr char TextExportFailedBox[] = "The export failed.";
inline constexpr char TextStopAndClose[] = "An export is running.\nStop it and close the window?";
inline constexpr char TextStopping[] = "Stopping the export ...";
// Followed by the path, then TextReplaceQuestion.
inline constexpr char TextAlreadyExists[] = " already exists.\nDo you want to replace it?";
// "The folder \"" path "\" could not be opened."
inline constexpr char TextFolderNotOpenedBefore[] = "The folder \"";
inline constexpr char TextFolderNotOpenedAfter[] = "\" could not be opened.";

struct TCaseFileKind {
  const char* title;
  const char* suffix;
};

// The case files of the collecting application, one extension per social network, in the order
// of the source dialog's filters; a last filter, TextAllCaseFiles, takes them all.
inline constexpr TCaseFileKind CaseFileKinds[] = {
    {"Social Network Twitter", "SNT"},   {"Social Network Vkontakte", "SNV"},
    {"Social Network Instagram", "SNI"}, {"Social Network Odnoklassniki", "SNO"},
    {"Social Network Telegramm", "SNG"}, {"Social Network Youtube", "SNY"},
    {"Social Network Facebook", "SNFN"}, {"Social Network TikTok", "SNTITO"},
};
inline constexpr char TextAllCaseFiles[] = "All case files";
inline constexpr char SourceDefaultSuffix[] = "SNFN";

// The destination dialog's one filter.
inline constexpr char TextPackageFileKind[] = "KVR Meridon Export File";
inline constexpr char PackageSuffix[] = "kvrmeridon";

// Whether a file's extension (without the dot) is one of a case file, in any case.
constexpr bool IsCaseFileSuffix(std::string_view suffix) {
  for (const TCaseFileKind& kind : CaseFileKinds) {
    const std::string_view known = kind.suffix;
    if (known.size() != suffix.size()) continue;
    bool same = true;
    for (size_t i = 0; i < known.size() && same; ++i) {
      char c = suffix[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      same = c == known[i];
    }
    if (same) return true;
  }
  return false;
}

}  // namespace kvr
