#include "dialogs/form_graph_export.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "dialog_tests.h"
#include "dialogs/kvr_show_message.h"
#include "modal_helper.h"

namespace kvr {

class TFormGraphExportTest : public QObject {
  Q_OBJECT

 private slots:
  void CreationHidesLogoAndKeepsDesignedTexts() {
    TFormGraphExport dialog;
    QVERIFY(dialog.imgLogoInland->isHidden());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Export Graph"));
    QCOMPARE(dialog.size(), QSize(398, 185));
    QVERIFY(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(dialog.lbl2->text(), QStringLiteral("Folder"));
    QCOMPARE(dialog.btn1->text(), QStringLiteral("Save"));
    QCOMPARE(dialog.btn2->text(), QStringLiteral("Cancel"));
    QCOMPARE(dialog.btn3->text(), QStringLiteral(".."));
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
    QCOMPARE(dialog.edtFolder->text(), QString());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Graph Export"));
    QCOMPARE(dialog.lbl2->text(), QStringLiteral("Export directory:"));
    QCOMPARE(dialog.btn1->text(), QStringLiteral("Save"));
    QCOMPARE(dialog.btn2->text(), QStringLiteral("Cancel"));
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
    testing::OnNextModal([&](QWidget* modal) {
      if (modal == &messages) reported = messages.LabelText->text();
      captionDuringReport = dialog.btn1->text();
      buttonsLocked = !dialog.btn1->isEnabled() && !dialog.btn2->isEnabled();
      messages.BtnClose->click();
    });
    dialog.btn1->click();

    QCOMPARE(reported, QStringLiteral("The export process has been successully finished."));
    QCOMPARE(captionDuringReport, QStringLiteral("wait"));
    QVERIFY(buttonsLocked);
    QVERIFY(dialog.btn1->isEnabled());
    QVERIFY(dialog.btn2->isEnabled());
    QVERIFY(!dialog.isVisible());
    // The caption comes back from the table at the next show.
    QCOMPARE(dialog.btn1->text(), QStringLiteral("wait"));
    dialog.show();
    QCOMPARE(dialog.btn1->text(), QStringLiteral("Save"));
    dialog.hide();
  }

  void CancelCloses() {
    TFormGraphExport dialog;
    dialog.show();
    dialog.btn2->click();
    QVERIFY(!dialog.isVisible());
  }
};

}  // namespace kvr

int RunGraphExportTests(int argc, char** argv) {
  kvr::TFormGraphExportTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "form_graph_export_test.moc"
