/*
 * Checks the userscript-selection dialog with Qt Test. It covers the designed window state and
 * texts, how Init clears the fields and sets new texts, and how testUserInput colours each empty
 * field's border and also requires a listed script. It also checks the Tab order between the three
 * edits and the empty script returned when nothing is picked. Each test builds its own dialog, so
 * no state carries between tests. Only the Tab test shows the window, because focus changes need
 * an active window.
 */
#include "dialogs/form_userscript_selection.h"

#include <QLabel>
#include <QToolButton>
#include <QtTest>

#include "dialog_tests.h"
#include "dialogs/dialog_widgets.h"

namespace kvr {

namespace {

// Border colour expected on an edit that passed the last input test or was reset by Init.
const QColor Silver(0xc0, 0xc0, 0xc0);
// Border colour expected on an edit that was empty at the last testUserInput call.
const QColor DarkRed(139, 0, 0);

}  // namespace

class TFormUserscriptSelectionTest : public QObject {
  Q_OBJECT

 private slots:
  // Before Init runs, the dialog keeps its designed texts. For example, "New script based case" is
  // later replaced by Init with "New Case". The window is also expected not to stay on top.
  void OrdinaryWindowWithDesignedTexts() {
    TFormUserscriptSelection dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("FormUserscriptSelection"));
    QCOMPARE(dialog.size(), QSize(712, 502));
    QVERIFY(!dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(dialog.lblTitleNewCase->text(), QStringLiteral("New script based case"));
    QCOMPARE(dialog.lblTitleCaseName->text(), QStringLiteral("Case Name"));
    QCOMPARE(dialog.lblTitleExaminerName->text(), QStringLiteral("Examiner Name"));
    QCOMPARE(dialog.lblTitleCaseNo->text(), QStringLiteral("Case Number"));
    QCOMPARE(dialog.imgReloadButton->toolTip(), QStringLiteral("Reload"));
  }

  // Marks the fields red first, so the test shows that Init resets the border to Silver as well as
  // clearing the text.
  void InitClearsFieldsAndSetsTextsFromTable() {
    TFormUserscriptSelection dialog;
    dialog.editCasename->setText(QStringLiteral("old"));
    dialog.testUserInput();
    dialog.Init();
    QCOMPARE(dialog.CaseName(), QString());
    QCOMPARE(dialog.editCaseNo->BorderColor(), Silver);
    QCOMPARE(dialog.lblTitleNewCase->text(), QStringLiteral("New Case"));
    QCOMPARE(dialog.lblTitleCaseName->text(), QStringLiteral("Case Name"));
    QCOMPARE(dialog.lblInfoCaseName->text(),
             QStringLiteral("Give a distinct case name for the KVR case"));
    QCOMPARE(dialog.lblTitleExaminerName->text(), QStringLiteral("Examiner Name"));
    QCOMPARE(dialog.lblInfoExaminerName->text(),
             QStringLiteral("Give the examiners name for the KVR case"));
    QCOMPARE(dialog.lblTitleCaseNo->text(), QStringLiteral("Case Number"));
    QCOMPARE(dialog.lblInfoCaseNo->text(), QStringLiteral("Give a unique case number"));
  }

  // Each row gives the three edit texts, whether a script item is added, and the expected result.
  // Only a non-empty name, examiner and number together with a listed script give true.
  void InputTestMarksEveryEmptyField_data() {
    QTest::addColumn<QString>("caseName");
    QTest::addColumn<QString>("examiner");
    QTest::addColumn<QString>("caseNo");
    QTest::addColumn<bool>("withScript");
    QTest::addColumn<bool>("result");
    QTest::newRow("case number missing") << "Case"
                                         << "Meyer"
                                         << "" << true << false;
    QTest::newRow("all missing") << ""
                                 << ""
                                 << "" << true << false;
    QTest::newRow("case name missing") << ""
                                       << "Meyer"
                                       << "12/24" << true << false;
    QTest::newRow("all filled, no script") << "Case"
                                           << "Meyer"
                                           << "12/24" << false << false;
    QTest::newRow("all filled with script") << "Case"
                                            << "Meyer"
                                            << "12/24" << true << true;
    // A single space is not empty, so no trimming is expected: the row passes and the name's
    // border stays Silver.
    QTest::newRow("blank counts as filled") << " "
                                            << "Meyer"
                                            << "12/24" << true << true;
  }

  void InputTestMarksEveryEmptyField() {
    QFETCH(QString, caseName);
    QFETCH(QString, examiner);
    QFETCH(QString, caseNo);
    QFETCH(bool, withScript);
    QFETCH(bool, result);
    TFormUserscriptSelection dialog;
    // Without this item the selector is empty, and that alone makes testUserInput return false, as
    // the "no script" row shows.
    if (withScript) dialog.ScriptSelector->addItem(QStringLiteral("<b>script</b>"));
    dialog.editCasename->setText(caseName);
    dialog.editExaminerName->setText(examiner);
    dialog.editCaseNo->setText(caseNo);
    QCOMPARE(dialog.testUserInput(), result);
    // Every empty field is expected to be marked, not only the first one found, so rows with
    // several gaps check all three borders.
    QCOMPARE(dialog.editCasename->BorderColor(), caseName.isEmpty() ? DarkRed : Silver);
    QCOMPARE(dialog.editExaminerName->BorderColor(), examiner.isEmpty() ? DarkRed : Silver);
    QCOMPARE(dialog.editCaseNo->BorderColor(), caseNo.isEmpty() ? DarkRed : Silver);
    // The border width is expected to stay 1 whether the border is red or silver.
    QCOMPARE(dialog.editCaseNo->BorderWidth(), 1);
  }

  // Border colours are recomputed on each call. After the case number gets "7", its border returns
  // to Silver while the still-empty case name stays DarkRed.
  void FilledFieldLosesErrorBorder() {
    TFormUserscriptSelection dialog;
    dialog.testUserInput();
    QCOMPARE(dialog.editCaseNo->BorderColor(), DarkRed);
    dialog.editCaseNo->setText(QStringLiteral("7"));
    dialog.testUserInput();
    QCOMPARE(dialog.editCaseNo->BorderColor(), Silver);
    QCOMPARE(dialog.editCasename->BorderColor(), DarkRed);
  }

  void TabCyclesThroughTheThreeFields() {
    TFormUserscriptSelection dialog;
    // Focus and key events only reach a shown, active window, so the test waits for activation
    // before sending Tab.
    dialog.show();
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    dialog.editCasename->setFocus();
    // QTRY_COMPARE keeps processing events and retrying, because setFocus may only take effect
    // after pending events run.
    QTRY_COMPARE(QApplication::focusWidget(), dialog.editCasename);
    // Starting on the case name, four Tabs should visit examiner, number, name and examiner again,
    // which shows the order wraps around.
    const QWidget* ring[] = {dialog.editExaminerName, dialog.editCaseNo, dialog.editCasename,
                             dialog.editExaminerName};
    for (const QWidget* expected : ring) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), expected);
    }
    QCOMPARE(dialog.CaseName(), QString());  // Tab is no character
    dialog.hide();
  }

  // With nothing added to the selector, getSelectedScript is expected to return a script whose
  // name, path and id are all empty.
  void SelectedScriptIsEmpty() {
    TFormUserscriptSelection dialog;
    const tUserscript script = dialog.getSelectedScript();
    QVERIFY(script.name.empty() && script.path.empty() && script.unique_id.empty());
  }
};

}  // namespace kvr

// Runs every private slot of the test object through QTest::qExec and returns its result, which is
// non-zero when a test failed.
int RunUserscriptSelectionTests(int argc, char** argv) {
  kvr::TFormUserscriptSelectionTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "form_userscript_selection_test.moc"
