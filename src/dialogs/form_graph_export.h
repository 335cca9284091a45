#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kvr {

class TKVRShowMessage;

// Asks for the folder of a graph export and runs it.
class TFormGraphExport : public QDialog {
  Q_OBJECT

 public:
  explicit TFormGraphExport(QWidget* parent = nullptr);

  // The message box that reports a finished export; not owned. Without one a box of its own
  // is made for the report.
  void SetMessageDialog(TKVRShowMessage* messageDialog) { FMessageDialog = messageDialog; }

  QLabel* imgLogoInland = nullptr;
  QLabel* lbl2 = nullptr;
  QLineEdit* edtFolder = nullptr;
  QPushButton* btn1 = nullptr;
  QPushButton* btn2 = nullptr;
  QPushButton* btn3 = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private slots:
  void btn1Click();
  void btn2Click();
  void btn3Click();

 private:
  void FormShow();
  // The graph export itself; this program has no graph to write.
  void ExportGraph(const QString& folder);

  TKVRShowMessage* FMessageDialog = nullptr;
};

}  // namespace kvr
