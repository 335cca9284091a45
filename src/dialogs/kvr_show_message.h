#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace kvr {

// The product's own message box: a title, a rich-text message and a Close button.
class TKVRShowMessage : public QDialog {
  Q_OBJECT

 public:
  explicit TKVRShowMessage(QWidget* parent = nullptr);

  // Shows `Text` (which may hold HTML markup, rendered) under the title "Information" and
  // waits until the user closes the box.
  void ShowMessage(const QString& Text);

  QLabel* titleLabel = nullptr;  // object name labelTitle1, as designed
  QLabel* LabelText = nullptr;
  QPushButton* BtnClose = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private slots:
  void BtnCloseClick();
};

}  // namespace kvr
