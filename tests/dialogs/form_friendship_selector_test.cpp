#include "dialogs/form_friendship_selector.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "dialog_tests.h"
#include "dialogs/dialog_widgets.h"

namespace kvr {

// Tests the friendship selector dialog: designed captions before showing, captions from the text
// table once shown, preset flags, label clicks and closing on Select. GetFriendshiptypes gives one
// bit per checked kind, at the kind's value (1u << kind).
class TFormFriendshipSelectorTest : public QObject {
  Q_OBJECT

 private slots:
  void DesignedCaptionsBeforeShow() {
    TFormFriendshipSelector dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Kavrane"));
    QCOMPARE(dialog.size(), QSize(321, 296));
    QVERIFY(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(dialog.CBFriendship->text(), QStringLiteral("Friendship"));
    QCOMPARE(dialog.CBComment->text(), QStringLiteral("Comment"));
    QCOMPARE(dialog.CBAbo->text(), QStringLiteral("Abonnement"));
    QCOMPARE(dialog.CBManual->text(), QStringLiteral("Manual"));
    QCOMPARE(dialog.CBReaction->text(), QStringLiteral("Reaction"));
    QCOMPARE(dialog.btnExportPDF->text(), QStringLiteral("Select"));
  }

  void CheckedBoxesGiveTheirKinds() {
    TFormFriendshipSelector dialog;
    dialog.CBAbo->setChecked(true);
    dialog.CBComment->setChecked(true);
    // The CBAbo box stands for FTFollower.
    const TFriendshipTypeFlags expected{TFriendshipType::FTFollower, TFriendshipType::FTComment};
    QCOMPARE(dialog.GetFriendshiptypes().Bits(), expected.Bits());
  }

  // Each row pairs a kind's numeric value with the object name of the one box that should be
  // checked.
  void PresetChecksOneBoxPerKind_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("box");
    QTest::newRow("friend") << 0 << "CBFriendship";
    QTest::newRow("follower") << 1 << "CBAbo";
    QTest::newRow("reaction") << 2 << "CBReaction";
    QTest::newRow("comment") << 3 << "CBComment";
    QTest::newRow("user entry") << 4 << "CBManual";
  }

  void PresetChecksOneBoxPerKind() {
    QFETCH(int, kind);
    QFETCH(QString, box);
    TFormFriendshipSelector dialog;
    dialog.SetPresetFlags({static_cast<TFriendshipType>(kind)});
    dialog.show();
    // Every THtmlCheckBox is checked only if its name matches the row's box.
    for (THtmlCheckBox* each : dialog.findChildren<THtmlCheckBox*>()) {
      QCOMPARE(each->isChecked(), each->objectName() == box);
    }
    // For example, comment is 3, so bit 0b1000 is expected.
    QCOMPARE(dialog.GetFriendshiptypes().Bits(), static_cast<uint8_t>(1u << kind));
    dialog.hide();
  }

  void KindsWithoutBoxAreDropped() {
    TFormFriendshipSelector dialog;
    dialog.SetPresetFlags(
        {TFriendshipType::FTQuote, TFriendshipType::FTPagelikes, TFriendshipType::FTReaction});
    dialog.show();
    // Quote and page-like kinds have no box and vanish; only reaction, value 2, remains as 0b100.
    QCOMPARE(dialog.GetFriendshiptypes().Bits(), static_cast<uint8_t>(0b100));
    dialog.hide();
  }

  void ShowingTakesCaptionsFromTable() {
    TFormFriendshipSelector dialog;
    dialog.show();
    QCOMPARE(dialog.CBReaction->text(), QStringLiteral("reaction/like"));
    QCOMPARE(dialog.CBComment->text(), QStringLiteral("comment"));
    QCOMPARE(dialog.CBManual->text(), QStringLiteral("manually"));
    // Composed from the network's own words; no network is chosen in this program.
    QCOMPARE(dialog.CBFriendship->text(), QString());
    QCOMPARE(dialog.CBAbo->text(), QString());
    dialog.hide();
  }

  void ClickOnCaptionTogglesBox() {
    TFormFriendshipSelector dialog;
    dialog.show();
    QVERIFY(!dialog.CBManual->isChecked());
    // A click on the caption label toggles the box, as on a plain check box.
    QTest::mouseClick(dialog.CBManual->label(), Qt::LeftButton);
    QVERIFY(dialog.CBManual->isChecked());
    QCOMPARE(dialog.GetFriendshiptypes().Bits(), static_cast<uint8_t>(1u << 4));
    dialog.hide();
  }

  void SelectCloses() {
    TFormFriendshipSelector dialog;
    dialog.show();
    // Select hides the dialog.
    dialog.btnExportPDF->click();
    QVERIFY(!dialog.isVisible());
  }
};

}  // namespace kvr

int RunFriendshipSelectorTests(int argc, char** argv) {
  kvr::TFormFriendshipSelectorTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "form_friendship_selector_test.moc"
