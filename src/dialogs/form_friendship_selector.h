#pragma once

#include <QDialog>

#include "records/user_data.h"

class QPushButton;

namespace kvr {

class THtmlCheckBox;

// Lets the user pick a set of connection kinds.
class TFormFriendshipSelector : public QDialog {
  Q_OBJECT

 public:
  explicit TFormFriendshipSelector(QWidget* parent = nullptr);

  // The kinds checked when the selector is next shown.
  void SetPresetFlags(TFriendshipTypeFlags flags) { FPresetFlags = flags; }
  TFriendshipTypeFlags PresetFlags() const { return FPresetFlags; }

  // The kinds whose boxes are checked now.
  TFriendshipTypeFlags GetFriendshiptypes() const;

  THtmlCheckBox* CBFriendship = nullptr;
  THtmlCheckBox* CBComment = nullptr;
  THtmlCheckBox* CBAbo = nullptr;
  THtmlCheckBox* CBManual = nullptr;
  THtmlCheckBox* CBReaction = nullptr;
  QPushButton* btnExportPDF = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private slots:
  void btnExportPDFClick();

 private:
  void FormShow();

  TFriendshipTypeFlags FPresetFlags;
};

}  // namespace kvr
