#pragma once

#include <QMessageBox>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "app/export_run.h"

class QAction;
class QFileDialog;
class QLabel;
class QMimeData;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QThread;

namespace kvr {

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
// second run.
class TForm1 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  void SetExportRunner(TExportRunner runner) { FExportRunner = std::move(runner); }
  void SetMessagePresenter(TMessagePresenter presenter) { FPresenter = std::move(presenter); }
  bool IsRunning() const { return FWorker != nullptr; }

  QLabel* labellbl1 = nullptr;
  QLabel* Label1 = nullptr;
  QLineEdit* EdtKvrfile01 = nullptr;
  QAction* EdtKvrfile01Button = nullptr;
  QLabel* Label3 = nullptr;
  QLineEdit* EdtExportFilename = nullptr;
  QAction* EdtExportFilenameButton = nullptr;
  QLabel* Label4 = nullptr;
  QPushButton* BtnRun = nullptr;
  QWidget* progressPanel = nullptr;  // below the log while a run goes on
  QLabel* lblStep = nullptr;         // the run's current step
  QProgressBar* pbProgress = nullptr;
  QPlainTextEdit* memoLog = nullptr;
  QFileDialog* OpenDialogKVR = nullptr;
  QFileDialog* SaveDialog = nullptr;

 public slots:
  void BtnRunClick();
  void EdtKvrfile01ClickBtn();
  void EdtExportFilenameClickBtn();

 signals:
  // After the end of a run has been shown (button back, closing message box dismissed).
  void RunFinished();

  // Raised on the worker thread, delivered queued to the window's thread.
  void LogLineReady(const QString& line);
  void ProgressReady(int current, int total, const QString& step);
  void ExportDone(bool inputFound, bool success, const QString& error);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private slots:
  void AppendLogLine(const QString& line);
  void ShowProgress(int current, int total, const QString& step);
  void FinishRun(bool inputFound, bool success, const QString& error);

 private:
  QWidget* CreateHeader();
  void CreateFileDialogs();
  void StartRun(const std::string& source, const std::string& destination);
  QMessageBox::StandardButton Present(QMessageBox::Icon icon, const QString& text,
                                      QMessageBox::StandardButtons buttons = QMessageBox::Ok);

  TExportRunner FExportRunner;
  TMessagePresenter FPresenter;
  std::unique_ptr<QThread> FWorker;
};

// The case file named by a drop, or empty when the drop holds no single local case file.
QString DroppedCaseFile(const QMimeData* data);

}  // namespace kvr
