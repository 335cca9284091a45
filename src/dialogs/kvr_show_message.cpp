/*
 * Shows one message in a rounded white panel under a black header, in a small always-on-top tool
 * window with a Close button. ShowMessage sets the header title to "Information", puts the text
 * into the label, and runs the dialog modally until it is closed. Each show started by the program
 * centres the window on the screen.
 */
#include "dialogs/kvr_show_message.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "dialogs/dialog_helpers.h"

namespace kvr {

TKVRShowMessage::TKVRShowMessage(QWidget* parent)
    : QDialog(parent,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("KVRShowMessage"));
  setWindowTitle(QStringLiteral("Kavrane"));
  setFixedSize(421, 189);

  // The address of titleLabel is passed in, and ShowMessage later uses that label to change the
  // header caption.
  QWidget* header = CreateHeaderPanel(this, QStringLiteral("labelTitle1"), QStringLiteral("Config"),
                                      Qt::white, Qt::black, 60, &titleLabel);

  auto* textPanel = new QFrame(this);
  textPanel->setObjectName(QStringLiteral("TextPanel"));
  textPanel->setStyleSheet(QStringLiteral(
      "#TextPanel { border: 1px solid #c0c0c0; border-radius: 8px; background: white; }"));
  LabelText = new QLabel(textPanel);
  LabelText->setObjectName(QStringLiteral("LabelText"));
  // Messages may carry FONT, B and BR markup; render it, never show the tags.
  LabelText->setTextFormat(Qt::RichText);
  // With no text interaction, the message cannot be selected and its links cannot be clicked.
  LabelText->setTextInteractionFlags(Qt::NoTextInteraction);
  LabelText->setWordWrap(true);
  // This starting text is replaced on every call to ShowMessage.
  LabelText->setText(QStringLiteral("<center>Testnachricht</center>"));
  auto* textLayout = new QVBoxLayout(textPanel);
  textLayout->addWidget(LabelText);

  BtnClose = new QPushButton(QStringLiteral("Close"), this);
  BtnClose->setObjectName(QStringLiteral("BtnClose"));
  connect(BtnClose, &QPushButton::clicked, this, &TKVRShowMessage::BtnCloseClick);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BtnClose);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 8);
  layout->addWidget(header);
  auto* body = new QVBoxLayout;
  body->setContentsMargins(10, 0, 10, 0);
  body->addWidget(textPanel, 1);
  body->addLayout(buttons);
  layout->addLayout(body, 1);
}

void TKVRShowMessage::ShowMessage(const QString& Text) {
  titleLabel->setText(QStringLiteral("Information"));
  LabelText->setText(Text);
  // exec blocks until the dialog closes; the Close button's close() rejects it.
  exec();
}

void TKVRShowMessage::showEvent(QShowEvent* event) {
  // Only shows started by the program move the window back to the centre, so a window the user has
  // moved stays put after a restore.
  if (!event->spontaneous()) CenterOnScreen(this);
  QDialog::showEvent(event);
}

void TKVRShowMessage::BtnCloseClick() { close(); }

}  // namespace kvr
