/*
 * Asks for a target folder under a black header, through a read-only field that only the directory
 * chooser fills, with Cancel and Save buttons. Each show started by the program centres the dialog
 * on the screen, clears the folder and loads the captions from the language texts. Save disables
 * both buttons while ExportGraph runs on the folder text. A std::exception from it is shown in a
 * critical box and the dialog stays open. On success the report goes to the message dialog set by
 * SetMessageDialog, or to a temporary one, and the dialog then closes.
 */
#include "dialogs/form_graph_export.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <exception>

#include "dialogs/dialog_helpers.h"
#include "dialogs/kvr_show_message.h"

namespace kvr {

namespace {

// Colours the text through the palette's WindowText role. The bold flag changes only the weight,
// so the label keeps its font family and size.
QLabel* ColoredLabel(const QString& text, const QColor& color, bool bold, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
  QFont font = label->font();
  font.setBold(bold);
  label->setFont(font);
  return label;
}

}  // namespace

TFormGraphExport::TFormGraphExport(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("FormGraphExport"));
  setWindowTitle(QStringLiteral("Export Graph"));
  setFixedSize(398, 185);

  auto* header = new QWidget(this);
  header->setAutoFillBackground(true);
  QPalette headerPalette = header->palette();
  headerPalette.setColor(QPalette::Window, Qt::black);
  header->setPalette(headerPalette);
  header->setFixedHeight(54);
  QLabel* title = ColoredLabel(QStringLiteral("Export"), Qt::white, true, header);
  QLabel* subtitle = ColoredLabel(QStringLiteral("HTML5 Export"), Qt::gray, false, header);
  imgLogoInland = new QLabel(header);
  imgLogoInland->setObjectName(QStringLiteral("imgLogoInland"));
  imgLogoInland->setPixmap(KvrLogoPixmap(38));
  auto* titles = new QVBoxLayout;
  titles->addWidget(title);
  titles->addWidget(subtitle);
  auto* headerLayout = new QHBoxLayout(header);
  headerLayout->setContentsMargins(12, 4, 12, 4);
  headerLayout->addLayout(titles);
  headerLayout->addStretch(1);
  headerLayout->addWidget(imgLogoInland);

  folderLabel = new QLabel(QStringLiteral("Folder"), this);
  folderLabel->setObjectName(QStringLiteral("lbl2"));
  edtFolder = new QLineEdit(this);
  edtFolder->setObjectName(QStringLiteral("edtFolder"));
  // Because the field is read-only, its text is either empty or a path returned by the directory
  // chooser.
  edtFolder->setReadOnly(true);
  ShowAsReadOnly(edtFolder);
  browseButton = new QPushButton(QStringLiteral(".."), this);
  browseButton->setObjectName(QStringLiteral("btn3"));
  browseButton->setFixedWidth(32);
  cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  cancelButton->setObjectName(QStringLiteral("btn2"));
  saveButton = new QPushButton(QStringLiteral("Save"), this);
  saveButton->setObjectName(QStringLiteral("btn1"));
  connect(saveButton, &QPushButton::clicked, this, &TFormGraphExport::saveButtonClick);
  connect(cancelButton, &QPushButton::clicked, this, &TFormGraphExport::cancelButtonClick);
  connect(browseButton, &QPushButton::clicked, this, &TFormGraphExport::browseButtonClick);

  auto* folderRow = new QHBoxLayout;
  // The stretch factor of 1 gives the edit all the width left beside the 32-pixel browse button.
  folderRow->addWidget(edtFolder, 1);
  folderRow->addWidget(browseButton);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->addWidget(cancelButton);
  buttonRow->addStretch(1);
  buttonRow->addWidget(saveButton);
  auto* body = new QVBoxLayout;
  body->setContentsMargins(12, 6, 12, 10);
  body->addWidget(folderLabel);
  body->addLayout(folderRow);
  body->addStretch(1);
  body->addLayout(buttonRow);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(header);
  layout->addLayout(body, 1);

  // FormCreate: the inland logo is not shown in this edition.
  imgLogoInland->hide();
}

void TFormGraphExport::showEvent(QShowEvent* event) {
  if (!event->spontaneous()) {
    CenterOnScreen(this);
    FormShow();
  }
  QDialog::showEvent(event);
}

void TFormGraphExport::FormShow() {
  // The field is cleared on every show, so an earlier folder is not offered again and the chooser
  // opens from an empty starting path.
  edtFolder->clear();
  setWindowTitle(LanguageText("GraphDotExportTitle"));
  folderLabel->setText(LanguageText("GraphDotExportFilename"));
  saveButton->setText(LanguageText("GraphDotExportSavebutton"));
  cancelButton->setText(LanguageText("GraphDotExportCancelButton"));
}

void TFormGraphExport::saveButtonClick() {
  // Both buttons are disabled before the export so it cannot be started twice or cancelled while
  // it runs.
  saveButton->setEnabled(false);
  cancelButton->setEnabled(false);
  saveButton->setText(QStringLiteral("wait"));
  try {
    ExportGraph(edtFolder->text());
  } catch (const std::exception& error) {
    // The caption stays "wait" until the next show, as after a successful export.
    saveButton->setEnabled(true);
    cancelButton->setEnabled(true);
    QMessageBox::critical(this, windowTitle(), QString::fromStdString(error.what()));
    return;
  }
  const QString report = LanguageText("GraphFormExportSuccessfull");
  // A shared message dialog is used when one has been set. Otherwise a temporary TKVRShowMessage
  // parented to this form is made on the stack, shown modally, and destroyed once ShowMessage
  // returns.
  if (FMessageDialog) {
    FMessageDialog->ShowMessage(report);
  } else {
    TKVRShowMessage(this).ShowMessage(report);
  }
  // The buttons are enabled again before closing so the form works the next time it is shown;
  // FormShow then resets the Save caption.
  saveButton->setEnabled(true);
  cancelButton->setEnabled(true);
  close();
}

void TFormGraphExport::cancelButtonClick() { close(); }

void TFormGraphExport::browseButtonClick() {
  const QString folder =
      QFileDialog::getExistingDirectory(this, folderLabel->text(), edtFolder->text());
  // Cancelling the chooser returns an empty string, which keeps the folder already in the field.
  if (!folder.isEmpty()) edtFolder->setText(folder);
}

void TFormGraphExport::ExportGraph(const QString&) {}

}  // namespace kvr
