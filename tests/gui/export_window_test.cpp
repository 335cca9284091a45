/*
 * Qt tests that drive the export window TForm1 end to end: each fills the two fields, presses Run,
 * waits for RunFinished, then checks the log lines, the fields, the status labels, the boxes shown
 * and the files written. Boxes are answered through SetMessagePresenter or OnNextModal, so no test
 * blocks on a dialog. init points the temp environment variable into a fresh temporary folder for
 * each test, and cleanup removes both, so working folders and outputs stay separate per test.
 */
#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "../dialogs/modal_helper.h"
#include "case_fixture.h"
#include "gui/main_window.h"
#include "gui_tests.h"

namespace kvr {

namespace fs = std::filesystem;

// Runs through the real export: the window, RunExport, the case database and the archiver.
class TExportWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Each test gets a fresh temporary folder; its temp subfolder must exist, since the run creates
  // its working folders inside it.
  void init() {
    FTemp = std::make_unique<testing::TTempDir>();
    // Working folders go below the "temp" folder; keep them inside this test's folder.
    qputenv("temp", QByteArray::fromStdString(FTemp->str("temp")));
    fs::create_directories(FTemp->path() / "temp");
  }

  // The variable is removed before the folder it names is deleted.
  void cleanup() {
    qunsetenv("temp");
    FTemp.reset();
  }

  // With both fields empty, the run still finishes: the closing box appears, and the log holds
  // only the line about missing input.
  void RunWithEmptyFieldsLogsOnlyTheMissingInput() {
    TForm1 form;
    QSignalSpy finished(&form, &TForm1::RunFinished);
    QString closingText;
    // Answers the next modal widget if it is a QMessageBox, recording its text.
    testing::OnNextModal([&](QWidget* modal) {
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        closingText = box->text();
        box->accept();
      }
    });
    form.BtnRun->click();
    // Waits up to 30 seconds for RunFinished.
    QVERIFY(finished.wait(30000));

    QCOMPARE(closingText, QStringLiteral("Export beendet."));
    QCOMPARE(form.memoLog->toPlainText(), QStringLiteral("The Inputfiles can't be found. "));
    QVERIFY(form.BtnRun->isEnabled());
    QCOMPARE(form.BtnRun->text(), QStringLiteral("Run"));
    // The run cleans up its two working folders.
    const fs::path workFolders = FTemp->path() / "temp" / "Kavrane";
    QVERIFY(!fs::exists(workFolders) || fs::is_empty(workFolders));
  }

  // On a valid small case, the log has four lines, both fields are cleared, the package and its
  // .sha256 file are written, and the labels show the package path and both hashes.
  void RunOnSmallCaseLogsFourLinesAndEmptiesFields() {
    const std::string caseFile = WriteSmallCase("small case.SNFN");
    const std::string destination = FTemp->str("export.kvrmeridon");

    TForm1 form;
    std::vector<QString> shown;
    RecordBoxTexts(form, shown);
    QSignalSpy finished(&form, &TForm1::RunFinished);
    Run(form, caseFile, destination);
    // Run is disabled while the export is in progress; this is checked before waiting.
    QVERIFY(!form.BtnRun->isEnabled());
    QVERIFY(finished.wait(120000));

    const QStringList lines = form.memoLog->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 4);
    // The first log line must be a GUID in braces, written as upper-case hexadecimal groups of 8,
    // 4, 4, 4 and 12 digits.
    QVERIFY2(
        QRegularExpression(QStringLiteral("^Input GUID: \\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-"
                                          "[0-9A-F]{4}-[0-9A-F]{12}\\}$"))
            .match(lines[0])
            .hasMatch(),
        qPrintable(lines[0]));
    QCOMPARE(lines[1], QStringLiteral("Input File: ") + QString::fromStdString(caseFile));
    QCOMPARE(lines[2], QStringLiteral("Creating Export - Please wait ..."));
    QCOMPARE(lines[3], QStringLiteral("Export successfully created!"));
    QCOMPARE(form.EdtSourceFile->text(), QString());
    QCOMPARE(form.EdtExportFilename->text(), QString());
    QCOMPARE(shown, std::vector<QString>{QStringLiteral("Export beendet.")});
    QCOMPARE(form.lblStatus->text(), QStringLiteral("Package written:"));
    QCOMPARE(form.edtPackage->text(), QString::fromStdString(destination));
    QVERIFY(fs::is_regular_file(destination));
    QVERIFY(testing::ReadFile(destination).starts_with("PK"));  // a zip archive
    // Both hashes under the package's name, and the checksum file sha256sum reads.
    const QString packageHash = Sha256Of(destination);
    QCOMPARE(form.lblHashes->text(), QStringLiteral("Source SHA-256:  ") + Sha256Of(caseFile) +
                                         QStringLiteral("\nPackage SHA-256: ") + packageHash);
    QVERIFY(!form.lblHashes->isHidden());
    // The checksum file holds the hash, two spaces, the package's bare file name and a newline.
    QCOMPARE(QString::fromStdString(testing::ReadFile(destination + ".sha256")),
             packageHash + QStringLiteral("  export.kvrmeridon\n"));
  }

  // A case whose database is 4096 bytes of 'x' fails. The fields keep their text, and two boxes
  // appear: the closing text, then a Critical box mentioning the database. No package path, hashes
  // or checksum file are shown or written.
  void RunOnBrokenCaseKeepsFieldsAndShowsTheError() {
    const std::string caseFile = FTemp->str("broken.SNT");
    testing::WriteZip(caseFile, {{"database.sqlite", std::string(4096, 'x')},
                                 {"meta.txt", "Kavrane Twitter\r\n"}});
    const QString destination = QString::fromStdString(FTemp->str("broken.kvrmeridon"));

    TForm1 form;
    std::vector<std::pair<QMessageBox::Icon, QString>> shown;
    form.SetMessagePresenter(
        [&](QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons) {
          shown.emplace_back(icon, text);
          return QMessageBox::Ok;
        });
    QSignalSpy finished(&form, &TForm1::RunFinished);
    form.EdtSourceFile->setText(QString::fromStdString(caseFile));
    form.EdtExportFilename->setText(destination);
    form.BtnRun->click();
    QVERIFY(finished.wait(120000));

    QVERIFY(!form.memoLog->toPlainText().contains(QStringLiteral("Export successfully created!")));
    QCOMPARE(form.EdtSourceFile->text(), QString::fromStdString(caseFile));
    QCOMPARE(form.EdtExportFilename->text(), destination);
    QCOMPARE(shown.size(), size_t{2});
    QCOMPARE(shown[0].second, QStringLiteral("Export beendet."));
    QCOMPARE(shown[1].first, QMessageBox::Critical);
    QVERIFY2(shown[1].second.contains(QStringLiteral("database")), qPrintable(shown[1].second));
    QCOMPARE(form.lblStatus->text(), QStringLiteral("Export failed"));
    QVERIFY(form.edtPackage->isHidden());
    QVERIFY(form.lblHashes->isHidden());
    QVERIFY(!fs::exists(FTemp->str("broken.kvrmeridon.sha256")));
    QVERIFY(form.BtnRun->isEnabled());
  }

  // The window's run refuses, as kvr-export does, a destination whose checksum file would be
  // written over the case file: the reason in the log and in the box, the case untouched.
  void RunOverTheCaseFileIsRefusedInTheLogAndTheBox() {
    // Naming the case file after the destination plus .sha256 makes the checksum path equal the
    // case file's path.
    const std::string caseFile = WriteSmallCase("q.kvrmeridon.sha256");
    const std::string caseBytes = testing::ReadFile(caseFile);
    const std::string destination = FTemp->str("q.kvrmeridon");

    TForm1 form;
    std::vector<QString> shown;
    RecordBoxTexts(form, shown);
    QSignalSpy finished(&form, &TForm1::RunFinished);
    Run(form, caseFile, destination);
    QVERIFY(finished.wait(120000));

    const QString reason = QString::fromStdString("the checksum file \"" + caseFile +
                                                  "\" is the case file \"" + caseFile + "\"");
    const QStringList lines = form.memoLog->toPlainText().split(QLatin1Char('\n'));
    // The third and last log line is the refusal reason prefixed with "Error: ".
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[2], QStringLiteral("Error: ") + reason);
    QCOMPARE(shown, (std::vector<QString>{QStringLiteral("Export beendet."), reason}));
    QCOMPARE(form.lblStatus->text(), QStringLiteral("Export failed"));
    // The case file keeps its bytes, and no package is written.
    QVERIFY(testing::ReadFile(caseFile) == caseBytes);
    QVERIFY(!fs::exists(destination));
  }

 private:
  // A small case file in the test's folder: the base database and meta.txt; its path.
  std::string WriteSmallCase(const std::string& name) const {
    // The base database is built in the test folder first, then its bytes are placed in the zip
    // together with meta.txt.
    const std::string database = FTemp->str("database.sqlite");
    testing::CreateBaseCaseDatabase(database);
    const std::string caseFile = FTemp->str(name);
    testing::WriteZip(caseFile, {{"database.sqlite", testing::ReadFile(database)},
                                 {"meta.txt", "Kavrane Facebook\r\n"}});
    return caseFile;
  }

  // The texts of the boxes the window shows go to `shown`, each answered OK.
  static void RecordBoxTexts(TForm1& form, std::vector<QString>& shown) {
    form.SetMessagePresenter(
        [&shown](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons) {
          shown.push_back(text);
          return QMessageBox::Ok;
        });
  }

  // Fills both fields and presses Run.
  static void Run(TForm1& form, const std::string& caseFile, const std::string& destination) {
    form.EdtSourceFile->setText(QString::fromStdString(caseFile));
    form.EdtExportFilename->setText(QString::fromStdString(destination));
    form.BtnRun->click();
  }

  // Qt's own SHA-256 of the file, apart from the one the export run uses.
  static QString Sha256Of(const std::string& path) {
    // Hex digest in lower case, as toHex gives it, which is the form both the label and the
    // checksum file must match.
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromStdString(testing::ReadFile(path)),
                                 QCryptographicHash::Sha256)
            .toHex());
  }

  // Created by init and reset by cleanup, so each test slot has its own folder.
  std::unique_ptr<testing::TTempDir> FTemp;
};

}  // namespace kvr

int RunExportWindowTests(int argc, char** argv) {
  kvr::TExportWindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "export_window_test.moc"
