#include "dialogs/form_graph_export.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "dialog_tests.h"
#include "dialogs/kvr_show_message.h"
#include "modal_helper.h"

namespace kvr {

// Tests the graph export dialog. At creation the logo is hidden and the designed texts remain.
// Showing empties the folder field and takes texts from the table. Save locks both buttons and
// shows the message dialog modally, then unlocks them and closes. Cancel closes the dialog.
class TFormGraphExportTest : public QObject {
  Q_OBJECT

 private slots:
  void CreationHidesLogoAndKeepsDesignedTexts() {
    TFormGraphExport dialog;
    QVERIFY(dialog.imgLogoInland->isHidden());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Export Graph"));
    QCOMPARE(dialog.size(), QSize(398, 185));
    QVERIFY(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(dialog.folderLabel->text(), QStringLiteral("Folder"));
    QCOMPARE(dialog.saveButton->text(), QStringLiteral("Save"));
    QCOMPARE(dialog.cancelButton->text(), QStringLiteral("Cancel"));
    QCOMPARE(dialog.browseButton->text(), QStringLiteral(".."));
    // The folder is set only by browsing, so the field is read-only.
    QVERIFY(dialog.edtFolder->isReadOnly());
    // It looks it: the base of a field that takes no input, not an editable field's.
    const QPalette looks = dialog.edtFolder->palette();
    QCOMPARE(looks.color(QPalette::Active, QPalette::Base),
             looks.color(QPalette::Disabled, QPalette::Base));
    QVERIFY(looks.color(QPalette::Active, QPalette::Base) !=
            QLineEdit().palette().color(QPalette::Active, QPalette::Base));
  }

  void ShowingEmptiesFolderAndSetsTextsFromTable() {
    TFormGraphExport dialog;
    dialog.edtFolder->setText(QStringLiteral("/old/folder"));
    dialog.show();
    // A folder shown earlier does not carry over to the next show.
    QCOMPARE(dialog.edtFolder->text(), QString());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Graph Export"));
    QCOMPARE(dialog.folderLabel->text(), QStringLiteral("Export directory:"));
    QCOMPARE(dialog.saveButton->text(), QStringLiteral("Save"));
    QCOMPARE(dialog.cancelButton->text(), QStringLiteral("Cancel"));
    dialog.hide();
  }

  void SaveReportsSuccessWithButtonsLockedThenCloses() {
    TKVRShowMessage messages;
    TFormGraphExport dialog;
    dialog.SetMessageDialog(&messages);
    dialog.show();
    QString reported;
    QString captionDuringReport;
    bool buttonsLocked = false;
    // The report opens modally, so the checks run in this callback while it is open. Clicking
    // BtnClose ends it and lets the click on Save return.
    testing::OnNextModal([&](QWidget* modal) {
      if (modal == &messages) reported = messages.LabelText->text();
      captionDuringReport = dialog.saveButton->text();
      buttonsLocked = !dialog.saveButton->isEnabled() && !dialog.cancelButton->isEnabled();
      messages.BtnClose->click();
    });
    dialog.saveButton->click();

    // The expected text matches the table's wording exactly.
    QCOMPARE(reported, QStringLiteral("The export process has been successully finished."));
    QCOMPARE(captionDuringReport, QStringLiteral("wait"));
    QVERIFY(buttonsLocked);
    QVERIFY(dialog.saveButton->isEnabled());
    QVERIFY(dialog.cancelButton->isEnabled());
    // After the report, the buttons are enabled again and the dialog is hidden.
    QVERIFY(!dialog.isVisible());
    // The caption comes back from the table at the next show.
    QCOMPARE(dialog.saveButton->text(), QStringLiteral("wait"));
    dialog.show();
    QCOMPARE(dialog.saveButton->text(), QStringLiteral("Save"));
    dialog.hide();
  }

  void CancelCloses() {
    TFormGraphExport dialog;
    dialog.show();
    dialog.cancelButton->click();
    QVERIFY(!dialog.isVisible());
  }
};

}  // namespace kvr

int RunGraphExportTests(int argc, char** argv) {
  kvr::TFormGraphExportTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "form_graph_export_test.moc"
