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

  lbl2 = new QLabel(QStringLiteral("Folder"), this);
  lbl2->setObjectName(QStringLiteral("lbl2"));
  edtFolder = new QLineEdit(this);
  edtFolder->setObjectName(QStringLiteral("edtFolder"));
  edtFolder->setReadOnly(true);
  ShowAsReadOnly(edtFolder);
  btn3 = new QPushButton(QStringLiteral(".."), this);
  btn3->setObjectName(QStringLiteral("btn3"));
  btn3->setFixedWidth(32);
  btn2 = new QPushButton(QStringLiteral("Cancel"), this);
  btn2->setObjectName(QStringLiteral("btn2"));
  btn1 = new QPushButton(QStringLiteral("Save"), this);
  btn1->setObjectName(QStringLiteral("btn1"));
  connect(btn1, &QPushButton::clicked, this, &TFormGraphExport::btn1Click);
  connect(btn2, &QPushButton::clicked, this, &TFormGraphExport::btn2Click);
  connect(btn3, &QPushButton::clicked, this, &TFormGraphExport::btn3Click);

  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(edtFolder, 1);
  folderRow->addWidget(btn3);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->addWidget(btn2);
  buttonRow->addStretch(1);
  buttonRow->addWidget(btn1);
  auto* body = new QVBoxLayout;
  body->setContentsMargins(12, 6, 12, 10);
  body->addWidget(lbl2);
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
  edtFolder->clear();
  setWindowTitle(LanguageText("GraphDotExportTitle"));
  lbl2->setText(LanguageText("GraphDotExportFilename"));
  btn1->setText(LanguageText("GraphDotExportSavebutton"));
  btn2->setText(LanguageText("GraphDotExportCancelButton"));
}

void TFormGraphExport::btn1Click() {
  btn1->setEnabled(false);
  btn2->setEnabled(false);
  btn1->setText(QStringLiteral("wait"));
  try {
    ExportGraph(edtFolder->text());
  } catch (const std::exception& error) {
    // The caption stays "wait" until the next show, as after a successful export.
    btn1->setEnabled(true);
    btn2->setEnabled(true);
    QMessageBox::critical(this, windowTitle(), QString::fromStdString(error.what()));
    return;
  }
  const QString report = LanguageText("GraphFormExportSuccessfull");
  if (FMessageDialog) {
    FMessageDialog->ShowMessage(report);
  } else {
    TKVRShowMessage(this).ShowMessage(report);
  }
  btn1->setEnabled(true);
  btn2->setEnabled(true);
  close();
}

void TFormGraphExport::btn2Click() { close(); }

void TFormGraphExport::btn3Click() {
  const QString folder = QFileDialog::getExistingDirectory(this, lbl2->text(), edtFolder->text());
  if (!folder.isEmpty()) edtFolder->setText(folder);
}

void TFormGraphExport::ExportGraph(const QString&) {}

}  // namespace kvr
