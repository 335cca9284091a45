/*
 * Qt tests for CreateApplicationForms: the main window and five dialogs are created hidden with no
 * modal widget active, and only their creation handlers have run, as their titles and label texts
 * show.
 */
#include "gui/application_forms.h"

#include <QLabel>
#include <QLineEdit>
#include <QtTest>

#include "dialogs/dialog_widgets.h"
#include "gui_tests.h"

namespace kvr {

class TApplicationFormsTest : public QObject {
  Q_OBJECT

 private slots:
  void StartCreatesMainWindowAndFiveHiddenDialogs() {
    const TApplicationForms forms = CreateApplicationForms();
    QVERIFY(forms.Form1);
    const QWidget* dialogs[] = {
        forms.FormGraphExport.get(), forms.KVRShowMessage.get(), forms.FormFriendshipSelector.get(),
        forms.FormKVRModulUserRequest.get(), forms.FormUserscriptSelection.get()};
    for (const QWidget* dialog : dialogs) {
      QVERIFY(dialog);
      QVERIFY(!dialog->isVisible());
    }
    QVERIFY(!forms.Form1->isVisible());  // shown by the program once everything exists
    // Nothing was opened modally while the forms were being created.
    QVERIFY(QApplication::activeModalWidget() == nullptr);
  }

  void OnlyCreationHandlersRanAtStart() {
    const TApplicationForms forms = CreateApplicationForms();
    // The graph export dialog's creation hid its logo; no show handler set table texts.
    QVERIFY(forms.FormGraphExport->imgLogoInland->isHidden());
    QCOMPARE(forms.FormGraphExport->windowTitle(), QStringLiteral("Export Graph"));
    QCOMPARE(forms.KVRShowMessage->titleLabel->text(), QStringLiteral("Config"));
    QCOMPARE(forms.FormFriendshipSelector->CBFriendship->text(), QStringLiteral("Friendship"));
    QCOMPARE(forms.FormUserscriptSelection->lblTitleNewCase->text(),
             QStringLiteral("New script based case"));
  }
};

}  // namespace kvr

// Runs the slots of this test object through QTest and returns its exit status.
int RunApplicationFormsTests(int argc, char** argv) {
  kvr::TApplicationFormsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "application_forms_test.moc"
