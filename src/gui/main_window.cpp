#include "gui/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <string>
#include <utility>

#include "dialogs/dialog_helpers.h"

namespace kvr {

namespace {

// One entry per network, then one for every case file.
QStringList SourceFilters() {
  QStringList filters;
  QStringList allPatterns;
  for (const TCaseFileKind& kind : CaseFileKinds) {
    const QString pattern = QStringLiteral("*.") + QLatin1String(kind.suffix);
    filters << QStringLiteral("%1 (%2)").arg(QLatin1String(kind.title), pattern);
    allPatterns << pattern;
  }
  filters << QStringLiteral("%1 (%2)").arg(QLatin1String(TextAllCaseFiles),
                                           allPatterns.join(QLatin1Char(' ')));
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

QString MainWindowCaption() {
  return QLatin1String(ProductName) + QStringLiteral(" ") + QStringLiteral(KVR_VERSION);
}

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(MainWindowCaption());
  setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint);
  setAcceptDrops(true);

  lblSourceFile = BoldLabel("Label1", QLatin1String(TextSourceFile), this);
  EdtSourceFile = FileField("EdtKvrfile01", this, &EdtSourceFileButton);
  lblDestinationFile = BoldLabel("Label3", QLatin1String(TextDestinationFile), this);
  EdtExportFilename = FileField("EdtExportFilename", this, &EdtExportFilenameButton);
  lblOverwriteWarning = new QLabel(QLatin1String(TextOverwriteWarning), this);
  lblOverwriteWarning->setObjectName(QStringLiteral("Label4"));
  QPalette warning = lblOverwriteWarning->palette();
  warning.setColor(QPalette::WindowText, Qt::red);
  lblOverwriteWarning->setPalette(warning);
  BtnRun = new QPushButton(QLatin1String(TextRun), this);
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
  progressRow->setAlignment(Qt::AlignTop);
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
  runRow->addWidget(lblOverwriteWarning);
  runRow->addStretch(1);
  runRow->addWidget(BtnRun);
  auto* body = new QVBoxLayout;
  body->setContentsMargins(16, 12, 16, 16);
  body->addWidget(lblSourceFile);
  body->addWidget(EdtSourceFile);
  body->addSpacing(8);
  body->addWidget(lblDestinationFile);
  body->addWidget(EdtExportFilename);
  body->addSpacing(4);
  body->addLayout(runRow);
  body->addSpacing(8);
  body->addWidget(memoLog, 1);
  body->addWidget(progressPanel);
  body->addWidget(CreateStatusPanel());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(CreateHeader());
  layout->addLayout(body, 1);
  // The progress row and the status row take turns below the log: one height for both, so
  // the log does not jump when a run starts or ends.
  const int rowHeight =
      std::max(progressPanel->sizeHint().height(), statusPanel->sizeHint().height());
  progressPanel->setFixedHeight(rowHeight);
  statusPanel->setFixedHeight(rowHeight);
  setFixedSize(640, 560);

  CreateFileDialogs();
  connect(BtnRun, &QPushButton::clicked, this, &TForm1::BtnRunClick);
  connect(EdtSourceFileButton, &QAction::triggered, this, &TForm1::EdtSourceFileClickBtn);
  connect(EdtExportFilenameButton, &QAction::triggered, this, &TForm1::EdtExportFilenameClickBtn);
  // Told on the run's thread; the news is taken on the window's.
  FSession.SetNotify(
      [this] { QMetaObject::invokeMethod(this, &TForm1::TakeSessionNews, Qt::QueuedConnection); });
}

TForm1::~TForm1() {
  // No news for a window that is going. The session then stops a run still going and waits
  // for it, so the destination is never left half written.
  FSession.SetNotify(nullptr);
}

QWidget* TForm1::CreateHeader() {
  QWidget* header = CreateHeaderPanel(this, QStringLiteral("labellbl1"), QLatin1String(ProductName),
                                      Qt::white, QColor(0x1f, 0x4e, 0x79), 72, &lblTitle);
  QFont font = lblTitle->font();
  font.setPointSizeF(font.pointSizeF() * 1.2);
  lblTitle->setFont(font);
  return header;
}

QWidget* TForm1::CreateStatusPanel() {
  statusPanel = new QWidget(this);
  statusPanel->setObjectName(QStringLiteral("statusPanel"));
  lblStatus = new QLabel(statusPanel);
  lblStatus->setObjectName(QStringLiteral("lblStatus"));
  lblStatus->setTextFormat(Qt::PlainText);
  // A field rather than a label: a long path scrolls instead of being cut, and can be copied.
  edtPackage = new QLineEdit(statusPanel);
  edtPackage->setObjectName(QStringLiteral("edtPackage"));
  edtPackage->setReadOnly(true);
  edtPackage->setAcceptDrops(false);
  ShowAsReadOnly(edtPackage);
  btnOpenFolder = new QPushButton(QLatin1String(TextOpenFolder), statusPanel);
  btnOpenFolder->setObjectName(QStringLiteral("btnOpenFolder"));
  connect(btnOpenFolder, &QPushButton::clicked, this, &TForm1::btnOpenFolderClick);
  // The hashes for the examiner's notes: selectable, in the log's fixed-pitch font.
  lblHashes = new QLabel(statusPanel);
  lblHashes->setObjectName(QStringLiteral("lblHashes"));
  lblHashes->setTextFormat(Qt::PlainText);
  lblHashes->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  lblHashes->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  lblHashes->setText(QLatin1String(TextSourceSha256) + QLatin1Char('\n') +
                     QLatin1String(TextPackageSha256));  // for the height
  auto* row = new QHBoxLayout;
  row->addWidget(lblStatus);
  row->addWidget(edtPackage, 1);
  row->addWidget(btnOpenFolder);
  auto* rows = new QVBoxLayout(statusPanel);
  rows->setContentsMargins(0, 4, 0, 0);
  rows->addLayout(row);
  rows->addWidget(lblHashes);
  rows->addStretch(1);
  statusPanel->hide();
  return statusPanel;
}

void TForm1::CreateFileDialogs() {
  OpenDialogKVR = new QFileDialog(this);
  OpenDialogKVR->setObjectName(QStringLiteral("OpenDialogKVR"));
  OpenDialogKVR->setAcceptMode(QFileDialog::AcceptOpen);
  OpenDialogKVR->setFileMode(QFileDialog::ExistingFile);
  OpenDialogKVR->setDefaultSuffix(QLatin1String(SourceDefaultSuffix));
  OpenDialogKVR->setNameFilters(SourceFilters());
  OpenDialogKVR->selectNameFilter(SourceFilters().front());

  // An open dialog, so that any file name can be typed; the overwrite question follows the
  // choice (Qt asks only in save dialogs).
  SaveDialog = new QFileDialog(this);
  SaveDialog->setObjectName(QStringLiteral("SaveDialog"));
  SaveDialog->setAcceptMode(QFileDialog::AcceptOpen);
  SaveDialog->setFileMode(QFileDialog::AnyFile);
  SaveDialog->setDefaultSuffix(QLatin1String(PackageSuffix));
  SaveDialog->setNameFilter(
      QStringLiteral("%1 (*.%2)")
          .arg(QLatin1String(TextPackageFileKind), QLatin1String(PackageSuffix)));
  SaveDialog->setOption(QFileDialog::DontConfirmOverwrite, false);
  SaveDialog->setOption(QFileDialog::ReadOnly, false);
  SaveDialog->setSizeGripEnabled(true);
}

void TForm1::EdtSourceFileClickBtn() {
  if (OpenDialogKVR->exec() != QDialog::Accepted) return;
  const QStringList chosen = OpenDialogKVR->selectedFiles();
  if (!chosen.isEmpty()) EdtSourceFile->setText(QDir::toNativeSeparators(chosen.front()));
}

void TForm1::EdtExportFilenameClickBtn() {
  if (SaveDialog->exec() != QDialog::Accepted) return;
  const QStringList chosen = SaveDialog->selectedFiles();
  if (chosen.isEmpty()) return;
  const QString path = QDir::toNativeSeparators(chosen.front());
  if (QFileInfo::exists(path) &&
      Present(QMessageBox::Question, path + QLatin1String(TextAlreadyExists),
              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
    return;
  }
  EdtExportFilename->setText(path);
}

void TForm1::BtnRunClick() {
  if (FSession.IsRunning()) return;
  BtnRun->setEnabled(false);
  BtnRun->setText(QLatin1String(TextPleaseWait));
  memoLog->clear();
  statusPanel->hide();
  FSession.Start(EdtSourceFile->text().toStdString(), EdtExportFilename->text().toStdString());
}

void TForm1::TakeSessionNews() {
  TSessionNews news = FSession.TakeNews();
  for (const std::string& line : news.logLines)
    memoLog->appendPlainText(QString::fromStdString(line));
  if (news.progress && !news.end) ShowProgress(*news.progress);
  if (news.ended) emit ExportDone();
  if (!news.end) return;
  if (news.end->closeWindow) {
    // The user chose to stop and close: no closing boxes for a run they ended themselves.
    emit RunFinished();
    close();
    return;
  }
  FinishRun(*news.end);
}

void TForm1::ShowProgress(const TExportProgress& progress) {
  lblStep->setText(QString::fromStdString(ProgressText(progress, false)));
  // Until the profile count is known the bar only shows that the run is busy.
  pbProgress->setRange(0, std::max(progress.total, 0));
  if (progress.total > 0) pbProgress->setValue(std::clamp(progress.current, 0, progress.total));
  progressPanel->show();
}

void TForm1::FinishRun(const TSessionResult& end) {
  // The fields are emptied when the run reached its end: after a missing input or a finished
  // export, not after a failure.
  if (end.ReachedEnd()) {
    EdtSourceFile->clear();
    EdtExportFilename->clear();
  }
  progressPanel->hide();
  ShowStatus(end);
  BtnRun->setEnabled(true);
  BtnRun->setText(QLatin1String(TextRun));
  Present(QMessageBox::Information, QLatin1String(TextExportFinished));
  if (!end.ReachedEnd()) {
    Present(QMessageBox::Critical, end.result.error.empty()
                                       ? QLatin1String(TextExportFailedBox)
                                       : QString::fromStdString(end.result.error));
  }
  emit RunFinished();
}

void TForm1::ShowStatus(const TSessionResult& end) {
  const bool written = end.PackageWritten();
  if (written) {
    lblStatus->setText(QLatin1String(TextPackageWritten));
  } else if (end.result.cancelled) {
    lblStatus->setText(QLatin1String(TextExportStopped));
  } else {
    lblStatus->setText(QLatin1String(TextExportFailed));
  }
  edtPackage->setText(written ? QDir::toNativeSeparators(QString::fromStdString(end.packagePath))
                              : QString());
  edtPackage->setCursorPosition(0);
  edtPackage->setVisible(written);
  btnOpenFolder->setVisible(written);
  QStringList hashes;
  if (written && !end.result.sourceSha256.empty())
    hashes << QLatin1String(TextSourceSha256) + QString::fromStdString(end.result.sourceSha256);
  if (written && !end.result.packageSha256.empty())
    hashes << QLatin1String(TextPackageSha256) + QString::fromStdString(end.result.packageSha256);
  lblHashes->setText(hashes.join(QLatin1Char('\n')));
  lblHashes->setVisible(!hashes.isEmpty());
  statusPanel->show();
}

void TForm1::btnOpenFolderClick() {
  const QString folder = QFileInfo(edtPackage->text()).absolutePath();
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) {
    Present(QMessageBox::Warning, QLatin1String(TextFolderNotOpenedBefore) + folder +
                                      QLatin1String(TextFolderNotOpenedAfter));
  }
}

void TForm1::closeEvent(QCloseEvent* event) {
  const TCloseAction action = FSession.RequestClose();
  if (action == TCloseAction::Close) {
    event->accept();
    return;
  }
  // The window closes once the run has ended, never under it.
  event->ignore();
  if (action == TCloseAction::Keep) return;
  const bool stop = Present(QMessageBox::Question, QString::fromUtf8(TextStopAndClose),
                            QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  if (FSession.AnswerClose(stop) == TCloseAction::Close) {
    // The run ended while the question was open: nothing is left to stop, and this close goes
    // ahead (a close() from here would be ignored).
    FSession.TakeNews();
    emit RunFinished();
    event->accept();
    return;
  }
  if (!stop) {
    TakeSessionNews();  // an end the question held back shows now
    return;
  }
  lblStep->setText(QLatin1String(TextStopping));
  pbProgress->setRange(0, 0);
  progressPanel->show();
}

QMessageBox::StandardButton TForm1::Present(QMessageBox::Icon icon, const QString& text,
                                            QMessageBox::StandardButtons buttons) {
  if (FPresenter) return FPresenter(icon, text, buttons);
  return ShowMessageBox(this, icon, text, buttons);
}

QMessageBox::StandardButton ShowMessageBox(QWidget* parent, QMessageBox::Icon icon,
                                           const QString& text,
                                           QMessageBox::StandardButtons buttons) {
  const QString title = QLatin1String(ProductName);
  QMessageBox box(icon, title, text, buttons, parent);
  // Error texts carry paths and collected data: show them as they are, never as markup.
  box.setTextFormat(Qt::PlainText);
  if (buttons.testFlag(QMessageBox::No)) box.setDefaultButton(QMessageBox::No);
  // A message box is as wide as its text; a short text would leave the title bar too narrow
  // for the title. The title bar's font and buttons belong to the window manager: allow for a
  // bold title and room for the icon and buttons around it.
  QFont titleFont = box.font();
  titleFont.setBold(true);
  const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(title) + 160;
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
  }
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

QString DroppedCaseFile(const QMimeData* data) {
  if (!data || !data->hasUrls() || data->urls().size() != 1) return {};
  const QUrl url = data->urls().front();
  if (!url.isLocalFile()) return {};
  const QFileInfo file(url.toLocalFile());
  if (!file.isFile()) return {};
  if (!IsCaseFileSuffix(file.suffix().toStdString())) return {};
  return QDir::toNativeSeparators(file.filePath());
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
  EdtSourceFile->setText(path);
  event->acceptProposedAction();
}

}  // namespace kvr
