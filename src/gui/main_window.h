#pragma once

#include <QMessageBox>
#include <QWidget>
#include <functional>

#include "app/export_session.h"
#include "gui/window_texts.h"

class QAction;
class QCloseEvent;
class QFileDialog;
class QLabel;
class QMimeData;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace kvr {

// The window's caption: the product's name and the build's version.
QString MainWindowCaption();

// Shows a modal message box and returns the button chosen.
using TMessagePresenter = std::function<QMessageBox::StandardButton(
    QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons)>;

// The main window: a source case file, a destination file, the Run button and the log.
// The run lives in a TExportSession, on a thread of its own; the session tells the window of
// news, which the window takes on its own thread, so it stays responsive and the disabled Run
// button guards against a second run. Closing the window during a run asks whether to stop
// it; the window closes once the stopped run has ended. The window holds widgets and texts.
class TForm1 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  void SetExportRunner(TExportRunner runner) { FSession.SetRunner(std::move(runner)); }
  void SetMessagePresenter(TMessagePresenter presenter) { FPresenter = std::move(presenter); }
  bool IsRunning() const { return FSession.IsRunning(); }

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
  // The run has ended, as soon as the window learns of it; also while the question on closing
  // is open, which holds back how the end is shown.
  void ExportDone();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private slots:
  // Shows what the session has to tell: log lines, progress, the end.
  void TakeSessionNews();

 private:
  QWidget* CreateHeader();
  QWidget* CreateStatusPanel();
  void CreateFileDialogs();
  void ShowProgress(const TExportProgress& progress);
  void FinishRun(const TSessionResult& end);
  void ShowStatus(const TSessionResult& end);
  QMessageBox::StandardButton Present(QMessageBox::Icon icon, const QString& text,
                                      QMessageBox::StandardButtons buttons = QMessageBox::Ok);

  TMessagePresenter FPresenter;
  TExportSession FSession;
};

// Shows a modal message box titled with the product's name, wide enough for the title bar to
// show that title in full, with its text as plain text.
QMessageBox::StandardButton ShowMessageBox(QWidget* parent, QMessageBox::Icon icon,
                                           const QString& text,
                                           QMessageBox::StandardButtons buttons);

// The case file named by a drop, or empty when the drop holds no single local case file.
QString DroppedCaseFile(const QMimeData* data);

}  // namespace kvr
