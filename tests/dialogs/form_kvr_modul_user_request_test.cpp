/*
 * Tests the confirmation-code request dialog. HandleConfirmationCode shows it modally and returns
 * the request's type and message with the typed answer. An optional countdown closes the dialog
 * after a number of ticks, and a picture may be decoded from Base64. Tests either let the
 * countdown run out or act inside OnNextModal while the dialog is open. PngBase64 supplies a
 * picture whose Base64 ends in padding.
 */
#include "dialogs/form_kvr_modul_user_request.h"

#include <QBuffer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "dialog_tests.h"
#include "dialogs/dialog_widgets.h"
#include "modal_helper.h"

namespace kvr {

namespace {

// A 4 x 3 PNG picture as Base64 text ending in "=" padding: a text chunk of growing length
// makes the byte count no multiple of three.
std::string PngBase64() {
  // A 4 x 3 blue picture; only its size is checked later.
  QImage image(4, 3, QImage::Format_RGB32);
  image.fill(Qt::blue);
  // The comment grows one character at a time, and the first encoding whose length is no multiple
  // of three is returned.
  for (int length = 1;; ++length) {
    image.setText(QStringLiteral("Comment"), QString(length, QLatin1Char('x')));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    if (bytes.size() % 3 != 0) return bytes.toBase64().toStdString();
  }
}

}  // namespace

class TFormKVRModulUserRequestTest : public QObject {
  Q_OBJECT

 private slots:
  void CountdownClosesAfterThreeTicksWithWhatWasTyped() {
    TFormKVRModulUserRequest dialog;
    // Twenty milliseconds keeps the test fast; only the number of ticks is checked.
    dialog.tmrCountDown->setInterval(20);  // the ticks, not their length, matter here
    int ticks = 0;
    QString placeholder;
    int maximumAtStart = -1;
    int valueAfterFirstTick = -1;
    bool imageHidden = false;
    // Typed on the first tick, so the answer is what the user had typed when time ran out.
    connect(dialog.tmrCountDown, &QTimer::timeout, [&] {
      // Only the first tick records state and types; later ticks just count.
      if (++ticks != 1) return;
      placeholder = dialog.edtTextmessage->placeholderText();
      maximumAtStart = dialog.pbCountDown->maximum();
      valueAfterFirstTick = dialog.pbCountDown->value();
      imageHidden = dialog.requestImage->isHidden();
      QTest::keyClicks(dialog.edtTextmessage, QStringLiteral("4711"));
    });
    // If the countdown never closes the dialog, this rejects it after twenty seconds.
    QTimer::singleShot(20000, &dialog, &QDialog::reject);  // never hang the suite
    const trequest_feedback_answer answer =
        dialog.HandleConfirmationCode({"confirmationCode", "Enter the code", "", 3, true});

    // Three ticks: the bar starts at 3, the first tick brings it to 2, and the third reaches 0 and
    // closes the dialog.
    QCOMPARE(ticks, 3);
    QCOMPARE(dialog.CountdownPos(), 0);
    QCOMPARE(dialog.pbCountDown->value(), 0);
    QVERIFY(!dialog.tmrCountDown->isActive());
    QVERIFY(!dialog.isVisible());
    QCOMPARE(placeholder, QStringLiteral("Confirmation Code"));
    QCOMPARE(maximumAtStart, 3);
    QCOMPARE(valueAfterFirstTick, 2);
    QVERIFY(imageHidden);
    QCOMPARE(answer.feedback_type, std::string("confirmationCode"));
    QCOMPARE(answer.feedback_message, std::string("Enter the code"));
    QCOMPARE(answer.feedback_answer_string, std::string("4711"));
    QCOMPARE(dialog.MemoMessage->toPlainText(), QStringLiteral("Enter the code"));
  }

  // A limit of 0 starts no timer and sets the bar's maximum to 10; of the 30 typed characters, 27
  // are kept.
  void NoTimeLimitWaitsForFertigAndCutsAnswerAt27() {
    TFormKVRModulUserRequest dialog;
    bool timerRunning = true;
    int maximum = -1;
    testing::OnNextModal([&](QWidget*) {
      timerRunning = dialog.tmrCountDown->isActive();
      maximum = dialog.pbCountDown->maximum();
      QTest::keyClicks(dialog.edtTextmessage, QString(30, QLatin1Char('7')));
      dialog.btnOk->click();
    });
    const trequest_feedback_answer answer =
        dialog.HandleConfirmationCode({"confirmationCode", "Code?", "", 0, false});
    QVERIFY(!timerRunning);
    QCOMPARE(maximum, 10);
    QCOMPARE(answer.feedback_answer_string, std::string(27, '7'));
  }

  void TypingStartsInTheCodeFieldAndTheMessageLooksReadOnly() {
    TFormKVRModulUserRequest dialog;
    QWidget* focused = nullptr;
    testing::OnNextModal([&](QWidget*) {
      focused = dialog.focusWidget();
      // Keys go where the keyboard focus is, as a user's typing does.
      QTest::keyClicks(nullptr, QStringLiteral("123456"));
      dialog.btnOk->click();
    });
    const trequest_feedback_answer answer =
        dialog.HandleConfirmationCode({"confirmationCode", "Enter the code", "", 0, true});
    // The code field has focus when the dialog opens, so typing lands there.
    QCOMPARE(focused, dialog.edtTextmessage);
    QCOMPARE(answer.feedback_answer_string, std::string("123456"));

    QVERIFY(dialog.MemoMessage->isReadOnly());
    const QPalette looks = dialog.MemoMessage->palette();
    QCOMPARE(looks.color(QPalette::Active, QPalette::Base),
             looks.color(QPalette::Disabled, QPalette::Base));
    QVERIFY(looks.color(QPalette::Active, QPalette::Base) !=
            QPlainTextEdit().palette().color(QPalette::Active, QPalette::Base));
    // The message is written in dark red, 0x800000.
    QCOMPARE(looks.color(QPalette::Active, QPalette::Text), QColor(0x80, 0x00, 0x00));
  }

  void EarlierAnswerIsClearedAndEarlyCloseStopsCountdown() {
    TFormKVRModulUserRequest dialog;
    testing::OnNextModal([&](QWidget*) {
      QTest::keyClicks(dialog.edtTextmessage, QStringLiteral("first"));
      dialog.btnOk->click();
    });
    // OK before the 60-tick countdown ends stops the timer.
    dialog.HandleConfirmationCode({"confirmationCode", "One", "", 60, false});
    QVERIFY(!dialog.tmrCountDown->isActive());

    testing::OnNextModal([&](QWidget*) { dialog.btnOk->click(); });
    const trequest_feedback_answer answer =
        dialog.HandleConfirmationCode({"confirmationCode", "Two", "", 0, false});
    // The second request clears "first", so OK without typing returns an empty answer.
    QCOMPARE(answer.feedback_answer_string, std::string());
  }

  void ScannableImageShowsDecodedPicture() {
    TFormKVRModulUserRequest dialog;
    bool imageShown = false;
    QColor panelColor;
    testing::OnNextModal([&](QWidget*) {
      imageShown = dialog.requestImage->isVisible();
      panelColor = dialog.ImagePanel->palette().color(QPalette::Window);
      dialog.btnOk->click();
    });
    // "scannableImage" shows the decoded picture on a white panel.
    dialog.HandleConfirmationCode({"scannableImage", "Scan this", PngBase64(), 0, true});
    QVERIFY(imageShown);
    QCOMPARE(panelColor, QColor(Qt::white));
    QCOMPARE(dialog.requestImage->Image().size(), QSize(4, 3));
  }

  void LoadImageAcceptsMissingPaddingAndRejectsGarbage_data() {
    QTest::addColumn<QString>("base64");
    QTest::addColumn<QSize>("size");
    const QString padded = QString::fromStdString(PngBase64());
    QString unpadded = padded;
    unpadded.remove(QLatin1Char('='));
    QTest::newRow("padded") << padded << QSize(4, 3);
    // Base64 with the "=" stripped still decodes.
    QTest::newRow("padding removed") << unpadded << QSize(4, 3);
    // CR LF is inserted after 20 characters.
    QTest::newRow("line breaks inside") << padded.left(20) + "\r\n" + padded.mid(20) << QSize(4, 3);
    // Valid Base64 that is not a picture gives an empty image.
    QTest::newRow("not a picture") << QStringLiteral("SGVsbG8gd29ybGQ=") << QSize(0, 0);
    QTest::newRow("empty") << QString() << QSize(0, 0);
  }

  void LoadImageAcceptsMissingPaddingAndRejectsGarbage() {
    QFETCH(QString, base64);
    QFETCH(QSize, size);
    TFormKVRModulUserRequest dialog;
    // A good picture is loaded first, so the empty rows show that bad input clears it rather than
    // keeping the old image.
    dialog.loadImage(PngBase64());
    dialog.loadImage(base64.toStdString());
    QCOMPARE(dialog.requestImage->Image().size(), size);
  }
};

}  // namespace kvr

int RunUserRequestTests(int argc, char** argv) {
  kvr::TFormKVRModulUserRequestTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "form_kvr_modul_user_request_test.moc"
