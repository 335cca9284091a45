/*
 * Checks the message dialog: its fixed-size, always-on-top designed state, and ShowMessage itself.
 * ShowMessage is expected to open the dialog modally, set the title to "Information" and render
 * the message as rich text until Close is clicked. ShowMessage does not return while the dialog is
 * open, so the test acts through OnNextModal from inside the dialog's own event loop.
 */
#include "dialogs/kvr_show_message.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "dialog_tests.h"
#include "modal_helper.h"

namespace kvr {

namespace {

// Returns true on the first pixel with strong red and little green or blue. For example, (139,0,0)
// passes, while black text or grey antialiasing does not. This tells whether a font colour was
// actually drawn.
bool HasDarkRedPixel(const QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      if (pixel.red() > 90 && pixel.green() < 50 && pixel.blue() < 50) return true;
    }
  }
  return false;
}

}  // namespace

class TKVRShowMessageTest : public QObject {
  Q_OBJECT

 private slots:
  void DesignedStateBeforeFirstMessage() {
    TKVRShowMessage dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Kavrane"));
    QCOMPARE(dialog.size(), QSize(421, 189));
    // Equal minimum and maximum sizes mean the dialog cannot be resized.
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    QVERIFY(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(!dialog.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    QCOMPARE(dialog.titleLabel->text(), QStringLiteral("Config"));
    QCOMPARE(dialog.LabelText->text(), QStringLiteral("<center>Testnachricht</center>"));
    QCOMPARE(dialog.BtnClose->text(), QStringLiteral("Close"));
  }

  void ShowMessageRendersMarkupAndWaitsForClose() {
    TKVRShowMessage dialog;
    const QString message =
        QStringLiteral("<b>Done</b><br><font color=\"#8b0000\">three files</font>");
    bool seenModal = false;
    QImage rendered;
    // Registered before ShowMessage because ShowMessage blocks. The callback grabs the label while
    // it is on screen, then clicks Close so that ShowMessage can return.
    testing::OnNextModal([&](QWidget* modal) {
      seenModal = modal == &dialog;
      rendered = dialog.LabelText->grab().toImage();
      dialog.BtnClose->click();
    });
    dialog.ShowMessage(message);

    QVERIFY(seenModal);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.titleLabel->text(), QStringLiteral("Information"));
    QCOMPARE(dialog.LabelText->text(), message);
    QCOMPARE(dialog.LabelText->textFormat(), Qt::RichText);
    // The FONT tag took effect: its dark red is drawn, so the tags were not shown as text.
    QVERIFY(HasDarkRedPixel(rendered));
    // Control case: the same markup shown as plain text must draw no dark red, so the check above
    // cannot pass on the tag text alone.
    QLabel literal(message);
    literal.setTextFormat(Qt::PlainText);
    QVERIFY(!HasDarkRedPixel(literal.grab().toImage()));
  }
};

}  // namespace kvr

int RunShowMessageTests(int argc, char** argv) {
  kvr::TKVRShowMessageTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "kvr_show_message_test.moc"
