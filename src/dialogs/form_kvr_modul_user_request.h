#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace kvr {

class TProportionalImage;

// A request of the collection for input from the user.
struct trequest_feedback {
  std::string feedback_type;     // "scannableImage" or "confirmationCode"
  std::string feedback_message;  // shown to the user
  std::string image_base64;      // the picture of a "scannableImage" request
  int32_t timer = 0;             // seconds until the request closes by itself; <= 0: no limit
  bool needAnswer = false;
};

struct trequest_feedback_answer {
  std::string feedback_type;
  std::string feedback_message;
  std::string feedback_answer_string;  // what the user typed
};

// Asks the user for a confirmation code, optionally showing a picture to scan, and closes by
// itself when the request's time runs out.
class TFormKVRModulUserRequest : public QDialog {
  Q_OBJECT

 public:
  explicit TFormKVRModulUserRequest(QWidget* parent = nullptr);

  // Shows the request modally; the answer carries what was typed when the window closed.
  trequest_feedback_answer HandleConfirmationCode(const trequest_feedback& request);

  // Shows the picture held in `base64` (padding optional, "=" ignored); the format is
  // recognised from the bytes. Undecodable data leave the picture empty.
  void loadImage(const std::string& base64);

  int32_t CountdownPos() const { return Fcountdownpos; }

  QPlainTextEdit* MemoMessage = nullptr;
  QWidget* ImagePanel = nullptr;
  TProportionalImage* requestImage = nullptr;
  QProgressBar* pbCountDown = nullptr;
  QLineEdit* edtTextmessage = nullptr;
  QPushButton* btnOk = nullptr;
  QTimer* tmrCountDown = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

 private slots:
  void btnOkClick();
  void tmrCountDownTimer();

 private:
  void SetPanelColor(const QColor& color);

  int32_t Fcountdownpos = 0;
};

}  // namespace kvr
