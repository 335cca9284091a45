#include "gui/main_window.h"

#include <QAction>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "dialogs/dialog_helpers.h"

namespace kvr {

namespace {

struct TCaseFileKind {
  const char* title;
  const char* suffix;
};

// The case files of the collecting application, one extension per social network.
constexpr TCaseFileKind CaseFileKinds[] = {
    {"Social Network Twitter", "SNT"},   {"Social Network Vkontakte", "SNV"},
    {"Social Network Instagram", "SNI"}, {"Social Network Odnoklassniki", "SNO"},
    {"Social Network Telegramm", "SNG"}, {"Social Network Youtube", "SNY"},
    {"Social Network Facebook", "SNFN"}, {"Social Network TikTok", "SNTITO"},
};

QStringList SourceFilters() {
  QStringList filters;
  for (const TCaseFileKind& kind : CaseFileKinds) {
    filters
        << QStringLiteral("%1 (*.%2)").arg(QLatin1String(kind.title), QLatin1String(kind.suffix));
  }
  return filters;
}

QLabel* BoldLabel(const char* name, const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

// A text field with a browse button at its right end.
QLineEdit* FileField(const char* name, QWidget* parent, QAction** button) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  // Drops go to the window, which takes a case file as the source.
  edit->setAcceptDrops(false);
  *button = edit->addAction(parent->style()->standardIcon(QStyle::SP_DirOpenIcon),
                            QLineEdit::TrailingPosition);
  (*button)->setObjectName(QString::fromLatin1(name) + QStringLiteral("Button"));
  return edit;
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent), FExportRunner(RunExport) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("KVR Classic Exporter 1.0.0"));
  setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint);
  setAcceptDrops(true);

  Label1 = BoldLabel("Label1", QStringLiteral("Source File:"), this);
  EdtKvrfile01 = FileField("EdtKvrfile01", this, &EdtKvrfile01Button);
  Label3 = BoldLabel("Label3", QStringLiteral("Destination File:"), this);
  EdtExportFilename = FileField("EdtExportFilename", this, &EdtExportFilenameButton);
  Label4 = new QLabel(QStringLiteral("The destination file will be overwritten!"), this);
  Label4->setObjectName(QStringLiteral("Label4"));
  QPalette warning = Label4->palette();
  warning.setColor(QPalette::WindowText, Qt::red);
  Label4->setPalette(warning);
  BtnRun = new QPushButton(QStringLiteral("Run"), this);
  BtnRun->setObjectName(QStringLiteral("BtnRun"));
  BtnRun->setMinimumWidth(110);
  progressPanel = new QWidget(this);
  progressPanel->setObjectName(QStringLiteral("progressPanel"));
  lblStep = new QLabel(progressPanel);
  lblStep->setObjectName(QStringLiteral("lblStep"));
  lblStep->setTextFormat(Qt::PlainText);
  pbProgress = new QProgressBar(progressPanel);
  pbProgress->setObjectName(QStringLiteral("pbProgress"));
  pbProgress->setFixedWidth(220);
  pbProgress->setFormat(QStringLiteral("%v / %m"));
  auto* progressRow = new QHBoxLayout(progressPanel);
  progressRow->setContentsMargins(0, 4, 0, 0);
  progressRow->addWidget(lblStep, 1);
  progressRow->addWidget(pbProgress);
  progressPanel->hide();
  memoLog = new QPlainTextEdit(this);
  memoLog->setObjectName(QStringLiteral("memoLog"));
  memoLog->setReadOnly(true);
  memoLog->setAcceptDrops(false);
  memoLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memoLog->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

  auto* runRow = new QHBoxLayout;
  runRow->addWidget(Label4);
  runRow->addStretch(1);
  runRow->addWidget(BtnRun);
  auto* body = new QVBoxLayout;
  body->setContentsMargins(16, 12, 16, 16);
  body->addWidget(Label1);
  body->addWidget(EdtKvrfile01);
  body->addSpacing(8);
  body->addWidget(Label3);
  body->addWidget(EdtExportFilename);
  body->addSpacing(4);
  body->addLayout(runRow);
  body->addSpacing(8);
  body->addWidget(memoLog, 1);
  body->addWidget(progressPanel);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(CreateHeader());
  layout->addLayout(body, 1);
  setFixedSize(640, 560);

  CreateFileDialogs();
  connect(BtnRun, &QPushButton::clicked, this, &TForm1::BtnRunClick);
  connect(EdtKvrfile01Button, &QAction::triggered, this, &TForm1::EdtKvrfile01ClickBtn);
  connect(EdtExportFilenameButton, &QAction::triggered, this, &TForm1::EdtExportFilenameClickBtn);
  connect(this, &TForm1::LogLineReady, this, &TForm1::AppendLogLine, Qt::QueuedConnection);
  connect(this, &TForm1::ProgressReady, this, &TForm1::ShowProgress, Qt::QueuedConnection);
  connect(this, &TForm1::ExportDone, this, &TForm1::FinishRun, Qt::QueuedConnection);
}

TForm1::~TForm1() {
  // A run still going when the window closes is finished first, so the destination is not
  // left half written; its queued reports die with the window.
  if (FWorker) FWorker->wait();
}

QWidget* TForm1::CreateHeader() {
  QWidget* header =
      CreateHeaderPanel(this, QStringLiteral("labellbl1"), QStringLiteral("KVR Classic Exporter"),
                        Qt::white, QColor(0x1f, 0x4e, 0x79), 72, &labellbl1);
  QFont font = labellbl1->font();
  font.setPointSizeF(font.pointSizeF() * 1.2);
  labellbl1->setFont(font);
  return header;
}

void TForm1::CreateFileDialogs() {
  OpenDialogKVR = new QFileDialog(this);
  OpenDialogKVR->setObjectName(QStringLiteral("OpenDialogKVR"));
  OpenDialogKVR->setAcceptMode(QFileDialog::AcceptOpen);
  OpenDialogKVR->setFileMode(QFileDialog::ExistingFile);
  OpenDialogKVR->setDefaultSuffix(QStringLiteral("SNFN"));
  OpenDialogKVR->setNameFilters(SourceFilters());
  OpenDialogKVR->selectNameFilter(SourceFilters().front());

  // An open dialog, so that any file name can be typed; the overwrite question follows the
  // choice (Qt asks only in save dialogs).
  SaveDialog = new QFileDialog(this);
  SaveDialog->setObjectName(QStringLiteral("SaveDialog"));
  SaveDialog->setAcceptMode(QFileDialog::AcceptOpen);
  SaveDialog->setFileMode(QFileDialog::AnyFile);
  SaveDialog->setDefaultSuffix(QStringLiteral("kvrmeridon"));
  SaveDialog->setNameFilter(QStringLiteral("KVR Meridon Export File (*.kvrmeridon)"));
  SaveDialog->setOption(QFileDialog::DontConfirmOverwrite, false);
  SaveDialog->setOption(QFileDialog::ReadOnly, false);
  SaveDialog->setSizeGripEnabled(true);
}

void TForm1::EdtKvrfile01ClickBtn() {
  if (OpenDialogKVR->exec() != QDialog::Accepted) return;
  const QStringList chosen = OpenDialogKVR->selectedFiles();
  if (!chosen.isEmpty()) EdtKvrfile01->setText(QDir::toNativeSeparators(chosen.front()));
}

void TForm1::EdtExportFilenameClickBtn() {
  if (SaveDialog->exec() != QDialog::Accepted) return;
  const QStringList chosen = SaveDialog->selectedFiles();
  if (chosen.isEmpty()) return;
  const QString path = QDir::toNativeSeparators(chosen.front());
  if (QFileInfo::exists(path) &&
      Present(QMessageBox::Question,
              QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(path),
              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
    return;
  }
  EdtExportFilename->setText(path);
}

void TForm1::BtnRunClick() {
  if (FWorker) return;
  BtnRun->setEnabled(false);
  BtnRun->setText(QStringLiteral("Please Wait"));
  memoLog->clear();
  try {
    StartRun(EdtKvrfile01->text().toStdString(), EdtExportFilename->text().toStdString());
  } catch (const std::exception& error) {
    FWorker.reset();
    FinishRun(true, false, QString::fromStdString(error.what()));
  }
}

void TForm1::StartRun(const std::string& source, const std::string& destination) {
  // Runs on the worker thread: everything it reports is a signal, queued to this window.
  auto work = [this, source, destination, runner = FExportRunner] {
    TExportResult result;
    TExportProgress shown{-1, -1, {}};
    TExportOptions options;
    options.progress = [this, &shown](const TExportProgress& progress) {
      // Every half percent is enough for the bar; a step change always shows.
      const int stride = std::max(1, progress.total / 200);
      if (progress.step == shown.step && progress.total == shown.total &&
          progress.current - shown.current < stride && progress.current != progress.total) {
        return;
      }
      shown = progress;
      emit ProgressReady(progress.current, progress.total, QString::fromStdString(progress.step));
    };
    try {
      result = runner(
          source, destination,
          [this](const std::string& line) { emit LogLineReady(QString::fromStdString(line)); },
          options);
    } catch (const std::exception& error) {
      result.inputFound = true;
      result.success = false;
      result.error = error.what();
    }
    emit ExportDone(result.inputFound, result.success, QString::fromStdString(result.error));
  };
  FWorker.reset(QThread::create(std::move(work)));
  FWorker->setObjectName(QStringLiteral("ExportRun"));
  FWorker->start();
}

void TForm1::AppendLogLine(const QString& line) { memoLog->appendPlainText(line); }

void TForm1::ShowProgress(int current, int total, const QString& step) {
  if (!FWorker) return;
  lblStep->setText(step);
  // Until the profile count is known the bar only shows that the run is busy.
  pbProgress->setRange(0, std::max(total, 0));
  if (total > 0) pbProgress->setValue(std::clamp(current, 0, total));
  progressPanel->show();
}

void TForm1::FinishRun(bool inputFound, bool success, const QString& error) {
  try {
    if (FWorker) {
      FWorker->wait();
      FWorker.reset();
    }
    // The run empties the fields when it reached its end: after a missing input or a
    // finished export, not after a failure.
    const bool reachedEnd = !inputFound || success;
    if (reachedEnd) {
      EdtKvrfile01->clear();
      EdtExportFilename->clear();
    }
    progressPanel->hide();
    BtnRun->setEnabled(true);
    BtnRun->setText(QStringLiteral("Run"));
    Present(QMessageBox::Information, QStringLiteral("Export beendet."));
    if (!reachedEnd) {
      Present(QMessageBox::Critical,
              error.isEmpty() ? QStringLiteral("The export failed.") : error);
    }
  } catch (const std::exception& failure) {
    BtnRun->setEnabled(true);
    BtnRun->setText(QStringLiteral("Run"));
    QMessageBox::critical(this, windowTitle(), QString::fromStdString(failure.what()));
  }
  emit RunFinished();
}

QMessageBox::StandardButton TForm1::Present(QMessageBox::Icon icon, const QString& text,
                                            QMessageBox::StandardButtons buttons) {
  if (FPresenter) return FPresenter(icon, text, buttons);
  QMessageBox box(icon, QGuiApplication::applicationDisplayName(), text, buttons, this);
  // Error texts carry paths and collected data: show them as they are, never as markup.
  box.setTextFormat(Qt::PlainText);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

QString DroppedCaseFile(const QMimeData* data) {
  if (!data || !data->hasUrls() || data->urls().size() != 1) return {};
  const QUrl url = data->urls().front();
  if (!url.isLocalFile()) return {};
  const QFileInfo file(url.toLocalFile());
  if (!file.isFile()) return {};
  for (const TCaseFileKind& kind : CaseFileKinds) {
    if (file.suffix().compare(QLatin1String(kind.suffix), Qt::CaseInsensitive) == 0) {
      return QDir::toNativeSeparators(file.filePath());
    }
  }
  return {};
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  if (!DroppedCaseFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TForm1::dragMoveEvent(QDragMoveEvent* event) {
  if (!DroppedCaseFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  const QString path = DroppedCaseFile(event->mimeData());
  if (path.isEmpty()) return;
  EdtKvrfile01->setText(path);
  event->acceptProposedAction();
}

}  // namespace kvr
