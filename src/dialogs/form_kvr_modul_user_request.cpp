/*
 * Presents one input request from the collection: a dark-red read-only message, an optional
 * picture above a count-down bar, a code field and a finish button. HandleConfirmationCode fills
 * these widgets from the request and starts a one-second timer when the request has a time limit.
 * It then runs the dialog modally and returns the typed text together with the request's type and
 * message. Each timer tick lowers Fcountdownpos and closes the dialog at zero, and done stops the
 * timer however the dialog closes.
 */
#include "dialogs/form_kvr_modul_user_request.h"

#include <QByteArray>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "dialogs/dialog_helpers.h"
#include "dialogs/dialog_widgets.h"

namespace kvr {

TFormKVRModulUserRequest::TFormKVRModulUserRequest(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("FormKVRModulUserRequest"));
  setWindowTitle(QStringLiteral("Kavrane"));
  setFixedSize(459, 507);

  QWidget* header =
      CreateHeaderPanel(this, QStringLiteral("lblUserInput"), QStringLiteral("User Input"),
                        Qt::white, Qt::black, 60, nullptr);
  MemoMessage = new QPlainTextEdit(this);
  MemoMessage->setObjectName(QStringLiteral("MemoMessage"));
  MemoMessage->setReadOnly(true);
  MemoMessage->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  MemoMessage->setFixedHeight(80);
  QPalette memoPalette = MemoMessage->palette();
  memoPalette.setColor(QPalette::Text, QColor(0x80, 0x00, 0x00));
  MemoMessage->setPalette(memoPalette);
  ShowAsReadOnly(MemoMessage);
  // The message can be selected with the mouse; the keyboard goes to the code field.
  MemoMessage->setFocusPolicy(Qt::ClickFocus);

  ImagePanel = new QWidget(this);
  ImagePanel->setObjectName(QStringLiteral("ImagePanel"));
  ImagePanel->setAutoFillBackground(true);
  requestImage = new TProportionalImage(ImagePanel);
  requestImage->setObjectName(QStringLiteral("requestImage"));
  pbCountDown = new QProgressBar(ImagePanel);
  pbCountDown->setObjectName(QStringLiteral("pbCountDown"));
  // The text is hidden, so only the fill of the bar shows the time left.
  pbCountDown->setTextVisible(false);
  auto* panelLayout = new QVBoxLayout(ImagePanel);
  panelLayout->addWidget(requestImage, 1);
  panelLayout->addWidget(pbCountDown);

  edtTextmessage = new QLineEdit(this);
  edtTextmessage->setObjectName(QStringLiteral("edtTextmessage"));
  // Typed or pasted text is cut off at 27 characters.
  edtTextmessage->setMaxLength(27);
  btnOk = new QPushButton(QStringLiteral("Fertig"), this);
  btnOk->setObjectName(QStringLiteral("btnOk"));
  connect(btnOk, &QPushButton::clicked, this, &TFormKVRModulUserRequest::btnOkClick);

  tmrCountDown = new QTimer(this);
  tmrCountDown->setObjectName(QStringLiteral("tmrCountDown"));
  // With a 1000 ms interval, one tick is one second of the request's timer.
  tmrCountDown->setInterval(1000);
  connect(tmrCountDown, &QTimer::timeout, this, &TFormKVRModulUserRequest::tmrCountDownTimer);

  auto* buttonRow = new QHBoxLayout;
  buttonRow->addStretch(1);
  buttonRow->addWidget(btnOk);
  auto* body = new QVBoxLayout;
  body->setContentsMargins(10, 6, 10, 10);
  body->addWidget(MemoMessage);
  body->addWidget(ImagePanel, 1);
  body->addWidget(edtTextmessage);
  body->addLayout(buttonRow);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(header);
  layout->addLayout(body, 1);
}

trequest_feedback_answer TFormKVRModulUserRequest::HandleConfirmationCode(
    const trequest_feedback& request) {
  requestImage->hide();
  MemoMessage->setPlainText(QString::fromStdString(request.feedback_message));
  edtTextmessage->setPlaceholderText(QStringLiteral("Confirmation Code"));
  edtTextmessage->clear();
  // Requests without a limit keep this range of 0 to 10 with the bar at 0. Stopping the timer
  // first discards any count-down left from a previous request.
  pbCountDown->setRange(0, 10);
  pbCountDown->setValue(0);
  tmrCountDown->stop();
  // Example: a timer of 30 sets the range to 0..30 and Fcountdownpos to 30; the first tick sets
  // the bar to 29, and the 30th tick reaches 0 and closes the dialog.
  if (request.timer > 0) {
    pbCountDown->setRange(0, request.timer);
    pbCountDown->setValue(0);
    Fcountdownpos = request.timer;
    tmrCountDown->start();
  }
  // Any other feedback type keeps the panel colour of the previous request and the picture hidden
  // by the first line of this method.
  if (request.feedback_type == "scannableImage") {
    SetPanelColor(Qt::white);
    requestImage->show();
    loadImage(request.image_base64);
  } else if (request.feedback_type == "confirmationCode") {
    SetPanelColor(Qt::lightGray);
    requestImage->hide();
  }
  edtTextmessage->setEnabled(true);
  // exec blocks until the finish button accepts, the count-down closes the dialog, or the user
  // closes the window. The answer is built from the field in every case, so an expired request
  // returns whatever had been typed.
  exec();
  return {request.feedback_type, request.feedback_message, edtTextmessage->text().toStdString()};
}

void TFormKVRModulUserRequest::loadImage(const std::string& base64) {
  QByteArray text = QByteArray::fromStdString(base64);
  // Every '=' is removed before decoding because fromBase64 also accepts unpadded input; for
  // example "QQ==" and "QQ" both decode to the same single byte.
  text.replace('=', QByteArray());
  const QByteArray bytes = QByteArray::fromBase64(text);
  QImage image;
  // With no format given, loadFromData guesses the format from the data. On failure the image
  // stays null and the picture widget receives an empty image.
  image.loadFromData(bytes);
  requestImage->SetImage(image);
}

void TFormKVRModulUserRequest::showEvent(QShowEvent* event) {
  if (!event->spontaneous()) {
    CenterOnScreen(this);
    // The user is asked for a code: typing starts in its field.
    edtTextmessage->setFocus(Qt::OtherFocusReason);
  }
  QDialog::showEvent(event);
}

void TFormKVRModulUserRequest::done(int result) {
  // A count-down left running would close the next request early.
  tmrCountDown->stop();
  QDialog::done(result);
}

void TFormKVRModulUserRequest::btnOkClick() { accept(); }

void TFormKVRModulUserRequest::tmrCountDownTimer() {
  --Fcountdownpos;
  // qMax keeps the bar's value from going below its minimum.
  pbCountDown->setValue(qMax(Fcountdownpos, pbCountDown->minimum()));
  if (Fcountdownpos <= 0) {
    tmrCountDown->stop();
    // close() on a visible dialog rejects it, which ends exec through done and stops the timer
    // again.
    close();
  }
}

void TFormKVRModulUserRequest::SetPanelColor(const QColor& color) {
  // The Window colour shows because the constructor set autoFillBackground on the panel.
  QPalette palette = ImagePanel->palette();
  palette.setColor(QPalette::Window, color);
  ImagePanel->setPalette(palette);
}

}  // namespace kvr
