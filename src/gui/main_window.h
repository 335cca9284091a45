#pragma once

#include <QMessageBox>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "app/export_run.h"

class QAction;
class QCloseEvent;
class QFileDialog;
class QLabel;
class QMimeData;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QThread;

namespace kvr {

// The product's name: the header's title and the title of the window's message boxes.
inline constexpr char ProductName[] = "KVR Classic Exporter";

// The window's caption: the product's name and the build's version.
QString MainWindowCaption();

// The export run as the window calls it; the default is RunExport.
using TExportRunner =
    std::function<TExportResult(const std::string& source, const std::string& destination,
                                const TLogSink& log, const TExportOptions& options)>;

// Shows a modal message box and returns the button chosen.
using TMessagePresenter = std::function<QMessageBox::StandardButton(
    QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons)>;

// The main window: a source case file, a destination file, the Run button and the log.
// The run itself happens on a worker thread; log lines and progress arrive through queued
// signals, so the window stays responsive and the disabled Run button guards against a
// second run. Closing the window during a run asks whether to stop it; the window closes
// once the stopped run has ended.
class TForm1 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  void SetExportRunner(TExportRunner runner) { FExportRunner = std::move(runner); }
  void SetMessagePresenter(TMessagePresenter presenter) { FPresenter = std::move(presenter); }
  bool IsRunning() const { return FWorker != nullptr; }

  // Widgets keep their designed object names ("labellbl1", "Label1", "EdtKvrfile01", "Label3",
  // "Label4", ...) for styles and tools that find them by name.
  QLabel* lblTitle = nullptr;
  QLabel* lblSourceFile = nullptr;
  QLineEdit* EdtSourceFile = nullptr;
  QAction* EdtSourceFileButton = nullptr;
  QLabel* lblDestinationFile = nullptr;
  QLineEdit* EdtExportFilename = nullptr;
  QAction* EdtExportFilenameButton = nullptr;
  QLabel* lblOverwriteWarning = nullptr;
  QPushButton* BtnRun = nullptr;
  QWidget* progressPanel = nullptr;  // below the log while a run goes on
  QLabel* lblStep = nullptr;         // the run's current step
  QProgressBar* pbProgress = nullptr;
  QPlainTextEdit* memoLog = nullptr;
  QWidget* statusPanel = nullptr;  // below the log: how the last run ended
  QLabel* lblStatus = nullptr;
  QLineEdit* edtPackage = nullptr;  // the package written by the last run, full path
  QPushButton* btnOpenFolder = nullptr;
  QLabel* lblHashes = nullptr;  // SHA-256 of the case file and of the package written, selectable
  QFileDialog* OpenDialogKVR = nullptr;
  QFileDialog* SaveDialog = nullptr;

 public slots:
  void BtnRunClick();
  void EdtSourceFileClickBtn();
  void EdtExportFilenameClickBtn();
  // Opens the folder of the package written by the last run in the desktop's file manager.
  void btnOpenFolderClick();

 signals:
  // After the end of a run has been shown (button back, closing message box dismissed).
  void RunFinished();

  // Raised on the worker thread, delivered queued to the window's thread.
  void LogLineReady(const QString& line);
  void ProgressReady(int current, int total, const QString& step);
  void ExportDone(bool inputFound, bool success, bool cancelled, const QString& error,
                  const QString& sourceSha256, const QString& packageSha256);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private slots:
  void AppendLogLine(const QString& line);
  void ShowProgress(int current, int total, const QString& step);
  void RunEnded(bool inputFound, bool success, bool cancelled, const QString& error,
                const QString& sourceSha256, const QString& packageSha256);

 private:
  struct TRunEnd {
    bool inputFound;
    bool success;
    bool cancelled;
    QString error;
    QString sourceSha256;
    QString packageSha256;
  };

  QWidget* CreateHeader();
  QWidget* CreateStatusPanel();
  void CreateFileDialogs();
  void StartRun(const std::string& source, const std::string& destination);
  void FinishRun(const TRunEnd& end);
  void ShowStatus(const TRunEnd& end);
  void EndRunQuietly();
  QMessageBox::StandardButton Present(QMessageBox::Icon icon, const QString& text,
                                      QMessageBox::StandardButtons buttons = QMessageBox::Ok);

  TExportRunner FExportRunner;
  TMessagePresenter FPresenter;
  std::unique_ptr<QThread> FWorker;
  std::stop_source FStop;                  // asks the current run to stop
  QString FPackagePath;                    // the current run's destination, made absolute
  bool FAskingToStop = false;              // the stop question is open
  bool FCloseAfterRun = false;             // the user chose to stop the run and close
  std::optional<TRunEnd> FEndWhileAsking;  // a run that ended while the question was open
};

// Shows a modal message box titled with the product's name, wide enough for the title bar to
// show that title in full, with its text as plain text.
QMessageBox::StandardButton ShowMessageBox(QWidget* parent, QMessageBox::Icon icon,
                                           const QString& text,
                                           QMessageBox::StandardButtons buttons);

// The case file named by a drop, or empty when the drop holds no single local case file.
QString DroppedCaseFile(const QMimeData* data);

}  // namespace kvr
