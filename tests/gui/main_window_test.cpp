/*
 * Tests the main export window by driving its buttons, file dialogs and drag-and-drop as a user
 * would, and checking what it shows. Each test swaps in a message recorder for the message
 * presenter and a fake for the export runner before it clicks Run. The recorder snapshots the
 * window state at the moment each box would appear. The fakes report log lines and progress, and
 * can block on a semaphore so the test can inspect the window mid-run before releasing it. Tests
 * wait for the RunFinished signal before checking the end state.
 */
#include "gui/main_window.h"

#include <qpa/qplatformwindow.h>

#include <QAction>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QUrl>
#include <QWindow>
#include <QtTest>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "../dialogs/modal_helper.h"
#include "case_fixture.h"
#include "gui/application_forms.h"
#include "gui_tests.h"

namespace kvr {

namespace {

// A snapshot of what the user sees behind a message box at the moment it is asked for.
struct TShownMessage {
  QMessageBox::Icon icon;
  QString text;
  bool runEnabled;
  QString runCaption;
  QString source;
  QString destination;
  QString status;  // the status line, empty while it is hidden
};

// Records the message boxes of a window instead of showing them.
struct TMessageRecorder {
  std::vector<TShownMessage> shown;
  QMessageBox::StandardButton answer = QMessageBox::Ok;
  std::function<void()> whileShown;  // runs once, while the next box is up

  // The presenter lambda captures both the recorder and the form by reference, so both must
  // outlive every box the form shows.
  void Attach(TForm1& form) {
    form.SetMessagePresenter(
        [this, &form](QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons) {
          // A hidden panel gives an empty status, and a hidden package field gives the label
          // alone. Otherwise the label and path are joined by a space, e.g. "Package written:" and
          // "/out/export.kvrmeridon" give "Package written: /out/export.kvrmeridon".
          const QString status = form.statusPanel->isHidden() ? QString()
                                 : form.edtPackage->isHidden()
                                     ? form.lblStatus->text()
                                     : form.lblStatus->text() + " " + form.edtPackage->text();
          shown.push_back({icon, text, form.BtnRun->isEnabled(), form.BtnRun->text(),
                           form.EdtSourceFile->text(), form.EdtExportFilename->text(), status});
          // The action is cleared before it runs, so it fires for exactly one box, even if it
          // causes another box to be shown.
          if (const std::function<void()> action = std::exchange(whileShown, nullptr)) action();
          // Every box gets the same answer until a test changes it.
          return answer;
        });
  }
};

// Takes the URLs the window asks the desktop to open.
class TUrlRecorder : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> opened;

 public slots:
  // This has to be a slot, because QDesktopServices::setUrlHandler invokes it by name.
  void Open(const QUrl& url) { opened << url; }
};

// An export run that reports what it is told to, optionally waits to be released, then
// returns the given result or throws.
struct TFakeRun {
  std::vector<std::string> lines;
  std::vector<TExportProgress> progress;
  TExportResult result;
  std::string throwText;
  bool block = false;
  // When block is set, the runner waits here for one permit, so the run stays open until the test
  // releases it.
  QSemaphore released;
  // The count is atomic because the test reads it while the run may still be under way.
  std::atomic<int> calls{0};
  std::string source;
  std::string destination;
};

// Only these three fields are set; every other field of the result keeps its default.
TExportResult Result(bool inputFound, bool success, const std::string& error) {
  TExportResult result;
  result.inputFound = inputFound;
  result.success = success;
  result.error = error;
  return result;
}

// The shared_ptr keeps the fake alive for as long as the form holds a copy of the runner.
TExportRunner FakeRunner(const std::shared_ptr<TFakeRun>& fake) {
  return [fake](const std::string& source, const std::string& destination, const TLogSink& log,
                const TExportOptions& options) {
    ++fake->calls;
    fake->source = source;
    fake->destination = destination;
    // Lines and progress are reported before any blocking, so a blocked run has already shown
    // them.
    for (const std::string& line : fake->lines) log(line);
    for (const TExportProgress& step : fake->progress) options.progress(step);
    if (fake->block) fake->released.acquire();
    // The throw comes after the release, and an empty text means the run returns normally.
    if (!fake->throwText.empty()) throw std::runtime_error(fake->throwText);
    return fake->result;
  };
}

// An export run that goes on until it is asked to stop, then ends as a stopped run does.
struct TRunUntilStopped {
  std::atomic<bool> started{false};
  std::atomic<bool> stopSeen{false};

  // The returned runner captures this, so the object must outlive the run.
  TExportRunner Runner() {
    return [this](const std::string&, const std::string&, const TLogSink& log,
                  const TExportOptions& options) {
      log("Creating Export - Please wait ...");
      started = true;
      std::mutex mutex;
      std::condition_variable_any stopped;
      std::unique_lock lock(mutex);
      // The predicate never holds, so this returns only once the stop token is requested; nothing
      // ever notifies the condition variable.
      stopped.wait(lock, options.stop, [] { return false; });
      stopSeen = options.stop.stop_requested();
      TExportResult result;
      result.inputFound = true;
      // This is reported as a stopped run: the input was found, but the run was cancelled with an
      // error text.
      result.cancelled = true;
      result.error = "the export was stopped";
      return result;
    };
  }
};

// The caption the window system gets for a window: what the platform layer makes of the
// window's title, as the X11 platform passes it on.
struct TPlatformTitle : QPlatformWindow {
  // The struct derives from QPlatformWindow only to reach formatWindowTitle. Before a native
  // window exists, e.g. before show(), this returns the placeholder text instead.
  static QString Of(QWidget* widget) {
    QWindow* window = widget->windowHandle();
    if (!window || !window->handle()) return QStringLiteral("<no platform window>");
    return formatWindowTitle(window->title(), QStringLiteral(" \u2014 "));
  }
};

// Types `path` into a file dialog's name field and confirms, as a user would.
void ChooseFile(QFileDialog* dialog, const QString& path) {
  // The name field is only found in Qt's own dialog widget; if it is missing, QVERIFY fails the
  // test and returns.
  auto* nameField = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  QVERIFY(nameField);
  nameField->setText(path);
  // accept is virtual, so this still reaches the file dialog's own accept, which takes the typed
  // name as pressing the button would.
  static_cast<QDialog*>(dialog)->accept();
}

}  // namespace

class TForm1Test : public QObject {
  Q_OBJECT

 private slots:
  void WindowHasItsControlsAndTexts() {
    TForm1 form;
    QCOMPARE(form.windowTitle(), QStringLiteral("KVR Classic Exporter " KVR_VERSION));
    // Equal minimum and maximum sizes mean the window cannot be resized.
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QCOMPARE(form.lblTitle->text(), QStringLiteral("KVR Classic Exporter"));
    QCOMPARE(form.lblSourceFile->text(), QStringLiteral("Source File:"));
    QVERIFY(form.lblSourceFile->font().bold());
    QCOMPARE(form.lblDestinationFile->text(), QStringLiteral("Destination File:"));
    QVERIFY(form.lblDestinationFile->font().bold());
    QCOMPARE(form.lblOverwriteWarning->text(),
             QStringLiteral("The destination file will be overwritten!"));
    QCOMPARE(form.lblOverwriteWarning->palette().color(QPalette::WindowText), QColor(Qt::red));
    QCOMPARE(form.BtnRun->text(), QStringLiteral("Run"));
    QVERIFY(form.BtnRun->isEnabled());
    QCOMPARE(form.EdtSourceFile->text(), QString());
    QCOMPARE(form.EdtExportFilename->text(), QString());
    QVERIFY(!form.EdtSourceFile->isReadOnly());
    QVERIFY(form.memoLog->isReadOnly());
    QCOMPARE(form.memoLog->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // The log is set in the desktop's fixed font, whichever family that is, so its columns
    // line up. Glyph widths, not the family's fixed-pitch flag, say whether they do.
    QCOMPARE(form.memoLog->font(), QFontDatabase::systemFont(QFontDatabase::FixedFont));
    const QFontMetrics log(form.memoLog->font());
    // A fixed-pitch font gives a narrow, a wide and a mid-width glyph the same advance.
    QCOMPARE(log.horizontalAdvance(QLatin1Char('i')), log.horizontalAdvance(QLatin1Char('W')));
    QCOMPARE(log.horizontalAdvance(QLatin1Char('i')), log.horizontalAdvance(QLatin1Char('m')));
    QVERIFY(form.progressPanel->isHidden());
    QVERIFY(form.statusPanel->isHidden());
  }

  void CaptionReachesTheWindowSystemAsItIs() {
    SetUpApplication();
    TForm1 form;
    form.show();
    // Without an exposed window there is no platform window, and the check would only see the
    // placeholder.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(TPlatformTitle::Of(&form), QStringLiteral("KVR Classic Exporter " KVR_VERSION));
    // The file dialogs keep their own titles too.
    QString dialogTitle;
    QString dialogPlatformTitle;
    // The callback runs while the dialog is modal; rejecting it lets trigger() below return.
    testing::OnNextModal([&](QWidget* modal) {
      dialogTitle = modal->windowTitle();
      dialogPlatformTitle = TPlatformTitle::Of(modal);
      form.OpenDialogKVR->reject();
    });
    form.EdtSourceFileButton->trigger();
    QVERIFY(!dialogTitle.isEmpty());
    // The platform layer adds nothing to the dialog's own title.
    QCOMPARE(dialogPlatformTitle, dialogTitle);
    // So does a message box, which also shows its whole title.
    int boxWidth = 0;
    int titleWidth = 0;
    QString boxPlatformTitle;
    testing::OnNextModal([&](QWidget* modal) {
      titleWidth = QFontMetrics(modal->font()).horizontalAdvance(modal->windowTitle());
      boxWidth = modal->width();
      boxPlatformTitle = TPlatformTitle::Of(modal);
      static_cast<QDialog*>(modal)->accept();
    });
    ShowMessageBox(&form, QMessageBox::Information, QStringLiteral("Export beendet."),
                   QMessageBox::Ok);
    // The box's title is the product name without the version.
    QCOMPARE(boxPlatformTitle, QStringLiteral("KVR Classic Exporter"));
    // The 100-pixel margin leaves room beyond the title text itself, so the title is not cut off.
    QVERIFY2(boxWidth >= titleWidth + 100,
             qPrintable(QStringLiteral("%1 < %2 + 100").arg(boxWidth).arg(titleWidth)));
    form.hide();
  }

  void FileDialogsHaveTheirFiltersAndSuffixes() {
    TForm1 form;
    const QStringList sourceFilters = {
        "Social Network Twitter (*.SNT)",
        "Social Network Vkontakte (*.SNV)",
        "Social Network Instagram (*.SNI)",
        "Social Network Odnoklassniki (*.SNO)",
        "Social Network Telegramm (*.SNG)",
        "Social Network Youtube (*.SNY)",
        "Social Network Facebook (*.SNFN)",
        "Social Network TikTok (*.SNTITO)",
        "All case files (*.SNT *.SNV *.SNI *.SNO *.SNG *.SNY *.SNFN *.SNTITO)"};
    QCOMPARE(form.OpenDialogKVR->nameFilters(), sourceFilters);
    // The first filter, for a single network, is the one preselected.
    QCOMPARE(form.OpenDialogKVR->selectedNameFilter(), sourceFilters.front());
    QCOMPARE(form.OpenDialogKVR->defaultSuffix(), QStringLiteral("SNFN"));
    QCOMPARE(form.SaveDialog->nameFilters(),
             QStringList{QStringLiteral("KVR Meridon Export File (*.kvrmeridon)")});
    QCOMPARE(form.SaveDialog->defaultSuffix(), QStringLiteral("kvrmeridon"));
    // The destination dialog is an open dialog that also accepts names of files that do not yet
    // exist.
    QCOMPARE(form.SaveDialog->acceptMode(), QFileDialog::AcceptOpen);
    QCOMPARE(form.SaveDialog->fileMode(), QFileDialog::AnyFile);
    QVERIFY(!form.SaveDialog->testOption(QFileDialog::DontConfirmOverwrite));
    QVERIFY(form.SaveDialog->isSizeGripEnabled());
  }

  void EndOfRunEmptiesFieldsOnlyWhenTheRunReachedItsEnd_data() {
    QTest::addColumn<bool>("inputFound");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("thrown");
    QTest::addColumn<bool>("fieldsEmptied");
    QTest::addColumn<QString>("errorBox");
    QTest::addColumn<QString>("status");
    // The error ends in a markup-like fragment, which must reach the box exactly as it is.
    const QString dbError = QStringLiteral(
        "cannot open case database \"/tmp/x/database.sqlite\": file is not a "
        "database <b>");
    const QString failed = QStringLiteral("Export failed");
    // A missing input counts as a run that reached its end: fields are emptied and no error box
    // appears, yet the status still says it failed.
    QTest::newRow("input missing") << false << false << ""
                                   << "" << true << "" << failed;
    QTest::newRow("exported") << true << true << ""
                              << "" << true << ""
                              << "Package written: /out/export.kvrmeridon";
    // A failure keeps both fields and adds a Critical box with the runner's error text after the
    // closing box.
    QTest::newRow("failed") << true << false << dbError << "" << false << dbError << failed;
    // With an empty error text, the window falls back to its own sentence.
    QTest::newRow("failed without text") << true << false << ""
                                         << "" << false << "The export failed." << failed;
    // An exception overrides a successful result: its text becomes the error box, and the fields
    // are kept.
    QTest::newRow("runner threw") << true << true << ""
                                  << "out of memory" << false << "out of memory" << failed;
  }

  void EndOfRunEmptiesFieldsOnlyWhenTheRunReachedItsEnd() {
    QFETCH(bool, inputFound);
    QFETCH(bool, success);
    QFETCH(QString, error);
    QFETCH(QString, thrown);
    QFETCH(bool, fieldsEmptied);
    QFETCH(QString, errorBox);
    QFETCH(QString, status);
    TForm1 form;
    TMessageRecorder messages;
    messages.Attach(form);
    auto fake = std::make_shared<TFakeRun>();
    fake->result = Result(inputFound, success, error.toStdString());
    fake->throwText = thrown.toStdString();
    form.SetExportRunner(FakeRunner(fake));
    form.EdtSourceFile->setText(QStringLiteral("/cases/case one.SNFN"));
    form.EdtExportFilename->setText(QStringLiteral("/out/export.kvrmeridon"));
    // The spy is created before the click so the signal cannot be missed.
    QSignalSpy finished(&form, &TForm1::RunFinished);

    form.BtnRun->click();
    QVERIFY(finished.wait(10000));

    QCOMPARE(fake->source, std::string("/cases/case one.SNFN"));
    QCOMPARE(fake->destination, std::string("/out/export.kvrmeridon"));
    // The closing box always comes first, and any error box comes second.
    QCOMPARE(messages.shown.size(), errorBox.isEmpty() ? size_t{1} : size_t{2});
    const TShownMessage& closing = messages.shown.front();
    QCOMPARE(closing.icon, QMessageBox::Information);
    QCOMPARE(closing.text, QStringLiteral("Export beendet."));
    // Button back and fields settled before the closing box appears.
    QVERIFY(closing.runEnabled);
    QCOMPARE(closing.runCaption, QStringLiteral("Run"));
    QCOMPARE(closing.source.isEmpty(), fieldsEmptied);
    QCOMPARE(closing.destination.isEmpty(), fieldsEmptied);
    // The status line tells the outcome behind the closing box and stays after it.
    QCOMPARE(closing.status, status);
    QVERIFY(!form.statusPanel->isHidden());
    // The open-folder button is only shown after a successful run that did not throw.
    QCOMPARE(form.btnOpenFolder->isHidden(), !success || !thrown.isEmpty());
    if (!errorBox.isEmpty()) {
      QCOMPARE(messages.shown.back().icon, QMessageBox::Critical);
      QCOMPARE(messages.shown.back().text, errorBox);
    }
    QCOMPARE(form.EdtSourceFile->text().isEmpty(), fieldsEmptied);
    QVERIFY(!form.IsRunning());
  }

  void ButtonStaysDisabledWhileTheRunGoesOn() {
    TForm1 form;
    TMessageRecorder messages;
    messages.Attach(form);
    auto fake = std::make_shared<TFakeRun>();
    fake->lines = {"Input GUID: {0}", "Creating Export - Please wait ..."};
    fake->progress = {{0, 0, "Reading the network"}, {5, 10, "Writing profiles"}};
    fake->block = true;
    fake->result = Result(true, true, "");
    form.SetExportRunner(FakeRunner(fake));
    form.memoLog->setPlainText(QStringLiteral("line of an earlier run"));
    QSignalSpy finished(&form, &TForm1::RunFinished);

    form.BtnRun->click();
    // These are checked right after the click, before the run has reported anything.
    QVERIFY(!form.BtnRun->isEnabled());
    QCOMPARE(form.BtnRun->text(), QStringLiteral("Please Wait"));
    // The earlier run's log is cleared as soon as a run starts.
    QCOMPARE(form.memoLog->toPlainText(), QString());
    QVERIFY(form.IsRunning());

    // The window keeps working during the run: lines and progress arrive while it blocks.
    QTRY_COMPARE(form.memoLog->toPlainText(),
                 QStringLiteral("Input GUID: {0}\nCreating Export - Please wait ..."));
    QTRY_VERIFY(!form.progressPanel->isHidden());
    // The last step reported, {5, 10}, sets the bar to 5 of 10 and replaces the first step's text.
    QTRY_COMPARE(form.pbProgress->maximum(), 10);
    QCOMPARE(form.pbProgress->value(), 5);
    QCOMPARE(form.lblStep->text(), QStringLiteral("Writing profiles"));
    // Both a click on the disabled button and a direct call to the handler are ignored while a run
    // is going on, so the runner is still called only once.
    form.BtnRun->click();
    form.BtnRunClick();
    QCOMPARE(fake->calls.load(), 1);
    QVERIFY(!form.BtnRun->isEnabled());
    QVERIFY(messages.shown.empty());

    // The release lets the blocked runner return its successful result.
    fake->released.release();
    QVERIFY(finished.wait(10000));
    QVERIFY(form.BtnRun->isEnabled());
    QCOMPARE(form.BtnRun->text(), QStringLiteral("Run"));
    QVERIFY(form.progressPanel->isHidden());
    QCOMPARE(fake->calls.load(), 1);
  }

  void StepWithoutProfileCountShowsBusyBar() {
    TForm1 form;
    TMessageRecorder messages;
    messages.Attach(form);
    auto fake = std::make_shared<TFakeRun>();
    fake->progress = {{0, 0, "Unpacking the case file"}};
    fake->block = true;
    form.SetExportRunner(FakeRunner(fake));
    QSignalSpy finished(&form, &TForm1::RunFinished);
    form.BtnRun->click();
    QTRY_COMPARE(form.lblStep->text(), QStringLiteral("Unpacking the case file"));
    QVERIFY(!form.progressPanel->isHidden());
    // A step with no profile count, {0, 0}, gives the bar a maximum of 0, which QProgressBar shows
    // as busy.
    QCOMPARE(form.pbProgress->maximum(), 0);
    QVERIFY(form.memoLog->toPlainText().isEmpty());  // steps never enter the log itself
    fake->released.release();
    QVERIFY(finished.wait(10000));
    QVERIFY(form.progressPanel->isHidden());
  }

  void WrittenPackageIsNamedInFullAndItsFolderOpens() {
    testing::TTempDir folder;
    const QDir previous = QDir::current();
    // The relative destination below resolves inside the temp folder because of this directory
    // change, which is undone right after the run.
    QVERIFY(QDir::setCurrent(QString::fromStdString(folder.str(""))));
    TForm1 form;
    TMessageRecorder messages;
    messages.Attach(form);
    auto fake = std::make_shared<TFakeRun>();
    fake->result = Result(true, true, "");
    form.SetExportRunner(FakeRunner(fake));
    form.EdtSourceFile->setText(QStringLiteral("/cases/a.SNFN"));
    form.EdtExportFilename->setText(QStringLiteral("exports/run one.kvrmeridon"));
    QSignalSpy finished(&form, &TForm1::RunFinished);
    form.BtnRun->click();
    QVERIFY(finished.wait(10000));
    QDir::setCurrent(previous.path());

    // The status shows the absolute path, resolved against the working directory at the time of
    // the run.
    const QString written = QString::fromStdString(folder.str("exports/run one.kvrmeridon"));
    QCOMPARE(form.lblStatus->text(), QStringLiteral("Package written:"));
    QCOMPARE(form.edtPackage->text(), written);
    QVERIFY(form.edtPackage->isReadOnly());
    TUrlRecorder desktop;
    // File URLs go to the recorder instead of the desktop while the button is clicked.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &desktop, "Open");
    form.btnOpenFolder->click();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    // The folder that is opened is the package's containing folder, not the package file.
    QCOMPARE(desktop.opened,
             QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(folder.str("exports")))});

    // The next run starts without the last one's outcome.
    fake->block = true;
    form.BtnRun->click();
    QVERIFY(form.statusPanel->isHidden());
    fake->released.release();
    QVERIFY(finished.wait(10000));
  }

  void ClosingDuringARunAsksAndStopsOnlyWhenTold() {
    TForm1 form;
    TMessageRecorder messages;
    messages.Attach(form);
    TRunUntilStopped run;
    form.SetExportRunner(run.Runner());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.BtnRun->click();
    QTRY_VERIFY(run.started);

    // With No, close() is refused, and the run and the disabled button are left as they were.
    messages.answer = QMessageBox::No;
    QVERIFY(!form.close());
    QCOMPARE(messages.shown.size(), size_t{1});
    QCOMPARE(messages.shown[0].icon, QMessageBox::Question);
    QCOMPARE(messages.shown[0].text,
             QStringLiteral("An export is running.\nStop it and close the window?"));
    // Pending events are processed so any deferred close would have happened before visibility is
    // checked.
    QCoreApplication::processEvents();
    QVERIFY(form.isVisible());
    QVERIFY(form.IsRunning());
    QVERIFY(!form.BtnRun->isEnabled());

    messages.answer = QMessageBox::Yes;
    QSignalSpy finished(&form, &TForm1::RunFinished);
    // With Yes, the window requests a stop, which wakes TRunUntilStopped's wait.
    form.close();  // the window waits for the stopped run, then closes
    QVERIFY(finished.wait(10000));
    QVERIFY(run.stopSeen);
    QVERIFY(!form.IsRunning());
    // The window only hides after the stopped run has ended, hence the polling.
    QTRY_VERIFY(!form.isVisible());
    // Only the two questions: a stopped run that closes the window shows no closing box.
    QCOMPARE(messages.shown.size(), size_t{2});
    QCOMPARE(messages.shown[1].icon, QMessageBox::Question);
  }

  void RunThatEndsWhileTheQuestionIsOpenWaitsForTheAnswer_data() {
    QTest::addColumn<bool>("stop");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("visible");
    const QString question = QStringLiteral("An export is running.\nStop it and close the window?");
    // Keep: the closing box for the run that ended still follows the question, and the window
    // stays open.
    QTest::newRow("keep") << false << QStringList{question, QStringLiteral("Export beendet.")}
                          << true;
    // Stop: only the question is shown, and the window closes without a closing box.
    QTest::newRow("stop") << true << QStringList{question} << false;
  }

  void RunThatEndsWhileTheQuestionIsOpenWaitsForTheAnswer() {
    QFETCH(bool, stop);
    QFETCH(QStringList, boxes);
    QFETCH(bool, visible);
    TForm1 form;
    TMessageRecorder messages;
    messages.Attach(form);
    auto fake = std::make_shared<TFakeRun>();
    fake->block = true;
    fake->result = Result(true, true, "");
    form.SetExportRunner(FakeRunner(fake));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QSignalSpy done(&form, &TForm1::ExportDone);
    QSignalSpy finished(&form, &TForm1::RunFinished);
    form.BtnRun->click();
    messages.answer = stop ? QMessageBox::Yes : QMessageBox::No;
    // The run ends while the question is up.
    messages.whileShown = [&] {
      fake->released.release();
      QVERIFY(done.wait(10000));
      // This delivers the queued end-of-run events before the box returns its answer.
      QCoreApplication::processEvents();
    };
    form.close();
    QTRY_COMPARE(finished.size(), 1);
    QStringList shown;
    for (const TShownMessage& message : messages.shown) shown << message.text;
    QCOMPARE(shown, boxes);
    QTRY_COMPARE(form.isVisible(), visible);
    QVERIFY(!form.IsRunning());
  }

  void CancellingTheSourceDialogKeepsTheField() {
    TForm1 form;
    form.EdtSourceFile->setText(QStringLiteral("/cases/kept.SNT"));
    bool sawDialog = false;
    testing::OnNextModal([&](QWidget* modal) {
      // This checks that the modal which opened is the form's own source dialog.
      sawDialog = modal == form.OpenDialogKVR;
      form.OpenDialogKVR->reject();
    });
    form.EdtSourceFileButton->trigger();
    QVERIFY(sawDialog);
    QCOMPARE(form.EdtSourceFile->text(), QStringLiteral("/cases/kept.SNT"));
  }

  void ChosenSourceFileFillsTheField() {
    testing::TTempDir folder;
    const QString path = QString::fromStdString(folder.str("case.SNI"));
    // The file is created first, so the chosen path names a real file.
    testing::WriteFile(path.toStdString(), "zip");
    TForm1 form;
    testing::OnNextModal([&](QWidget*) { ChooseFile(form.OpenDialogKVR, path); });
    form.EdtSourceFileButton->trigger();
    QCOMPARE(form.EdtSourceFile->text(), path);
  }

  void ExistingDestinationIsTakenOnlyAfterConfirmation_data() {
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<int>("questions");
    // New file: it is taken with no question. Existing file: one question, and only Yes replaces
    // the field.
    QTest::newRow("new file") << false << false << true << 0;
    QTest::newRow("existing, replace") << true << true << true << 1;
    QTest::newRow("existing, keep") << true << false << false << 1;
  }

  void ExistingDestinationIsTakenOnlyAfterConfirmation() {
    QFETCH(bool, exists);
    QFETCH(bool, confirm);
    QFETCH(bool, taken);
    QFETCH(int, questions);
    testing::TTempDir folder;
    const QString path = QString::fromStdString(folder.str("out.kvrmeridon"));
    if (exists) testing::WriteFile(path.toStdString(), "old");
    TForm1 form;
    TMessageRecorder messages;
    messages.answer = confirm ? QMessageBox::Yes : QMessageBox::No;
    messages.Attach(form);
    // An earlier value is set so the test can tell whether the field was replaced or kept.
    form.EdtExportFilename->setText(QStringLiteral("/earlier.kvrmeridon"));
    testing::OnNextModal([&](QWidget*) { ChooseFile(form.SaveDialog, path); });
    form.EdtExportFilenameButton->trigger();
    QCOMPARE(static_cast<int>(messages.shown.size()), questions);
    QCOMPARE(form.EdtExportFilename->text(), taken ? path : QStringLiteral("/earlier.kvrmeridon"));
  }

  void CancellingTheDestinationDialogKeepsTheField() {
    TForm1 form;
    form.EdtExportFilename->setText(QStringLiteral("/out/kept.kvrmeridon"));
    testing::OnNextModal([&](QWidget*) { form.SaveDialog->reject(); });
    form.EdtExportFilenameButton->trigger();
    QCOMPARE(form.EdtExportFilename->text(), QStringLiteral("/out/kept.kvrmeridon"));
  }

  void DroppedCaseFileFillsTheSource() {
    testing::TTempDir folder;
    // The lower-case suffix is accepted, so suffixes are matched regardless of case.
    const std::string caseFile = folder.str("dropped.snfn");
    const std::string otherFile = folder.str("notes.txt");
    testing::WriteFile(caseFile, "zip");
    testing::WriteFile(otherFile, "text");
    auto mime = [](const QList<QUrl>& urls) {
      // Ownership passes to the unique_ptrs below; the events only borrow the data.
      auto* data = new QMimeData;
      data->setUrls(urls);
      return data;
    };
    const QUrl caseUrl = QUrl::fromLocalFile(QString::fromStdString(caseFile));
    const std::unique_ptr<QMimeData> single(mime({caseUrl}));
    const std::unique_ptr<QMimeData> other(
        mime({QUrl::fromLocalFile(QString::fromStdString(otherFile))}));
    const std::unique_ptr<QMimeData> two(mime({caseUrl, caseUrl}));
    const std::unique_ptr<QMimeData> missing(
        mime({QUrl::fromLocalFile(QString::fromStdString(folder.str("gone.SNT")))}));
    // A non-local URL is refused, even with a case suffix.
    const std::unique_ptr<QMimeData> remote(mime({QUrl("https://example.org/a.SNT")}));
    QCOMPARE(DroppedCaseFile(single.get()), QString::fromStdString(caseFile));
    QCOMPARE(DroppedCaseFile(other.get()), QString());
    // Two URLs are refused even when both name the same valid case file.
    QCOMPARE(DroppedCaseFile(two.get()), QString());
    QCOMPARE(DroppedCaseFile(missing.get()), QString());
    QCOMPARE(DroppedCaseFile(remote.get()), QString());

    TForm1 form;
    form.EdtExportFilename->setText(QStringLiteral("/out/x.kvrmeridon"));
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, single.get(), Qt::LeftButton,
                          Qt::NoModifier);
    // Only a drag carrying a single case file is accepted on enter.
    QApplication::sendEvent(&form, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, single.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &drop);
    QCOMPARE(form.EdtSourceFile->text(), QString::fromStdString(caseFile));
    // A drop fills only the source field and leaves the destination as it was.
    QCOMPARE(form.EdtExportFilename->text(), QStringLiteral("/out/x.kvrmeridon"));
    QDragEnterEvent wrongEnter(QPoint(20, 20), Qt::CopyAction, other.get(), Qt::LeftButton,
                               Qt::NoModifier);
    QApplication::sendEvent(&form, &wrongEnter);
    QVERIFY(!wrongEnter.isAccepted());
    QDropEvent wrongDrop(QPointF(20, 20), Qt::CopyAction, other.get(), Qt::LeftButton,
                         Qt::NoModifier);
    // A refused drop leaves the source from the earlier drop.
    QApplication::sendEvent(&form, &wrongDrop);
    QCOMPARE(form.EdtSourceFile->text(), QString::fromStdString(caseFile));
  }
};

}  // namespace kvr

int RunMainWindowTests(int argc, char** argv) {
  kvr::TForm1Test test;
  // qExec returns the number of failed tests, which the caller adds up.
  return QTest::qExec(&test, argc, argv);
}

#include "main_window_test.moc"
