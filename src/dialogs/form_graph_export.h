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

  // The object names stay the designed ones: lbl2, btn1 (save), btn2 (cancel), btn3 (browse).
  QLabel* imgLogoInland = nullptr;
  QLabel* folderLabel = nullptr;
  QLineEdit* edtFolder = nullptr;
  QPushButton* saveButton = nullptr;
  QPushButton* cancelButton = nullptr;
  QPushButton* browseButton = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private slots:
  void saveButtonClick();
  void cancelButtonClick();
  void browseButtonClick();

 private:
  void FormShow();
  // The graph export itself; this program has no graph to write.
  void ExportGraph(const QString& folder);

  TKVRShowMessage* FMessageDialog = nullptr;
};

}  // namespace kvr
