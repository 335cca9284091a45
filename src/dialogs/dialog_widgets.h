#pragma once

#include <QColor>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QWidget>

class QCheckBox;
class QLabel;

namespace kvr {

// A check box whose caption is rich text: FONT, B and BR markup is rendered. Clicking the
// caption toggles the box like a plain check box's text does.
class THtmlCheckBox : public QWidget {
  Q_OBJECT

 public:
  explicit THtmlCheckBox(const QString& caption, QWidget* parent = nullptr);

  bool isChecked() const;
  void setChecked(bool checked);
  QString text() const;
  void setText(const QString& caption);
  QCheckBox* box() const { return FBox; }
  QLabel* label() const { return FLabel; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QCheckBox* FBox;
  QLabel* FLabel;
};

// A line edit with a one-pixel border of a chosen colour (silver normally, dark red when a
// required entry is missing).
class TBorderedEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit TBorderedEdit(QWidget* parent = nullptr);

  void SetBorder(const QColor& color, int width);
  QColor BorderColor() const { return FBorderColor; }
  int BorderWidth() const { return FBorderWidth; }

 private:
  QColor FBorderColor;
  int FBorderWidth = 1;
};

// Shows a picture scaled to fit, keeping its proportions, centred.
class TProportionalImage : public QWidget {
  Q_OBJECT

 public:
  explicit TProportionalImage(QWidget* parent = nullptr);

  void SetImage(const QImage& image);
  const QImage& Image() const { return FImage; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage FImage;
};

// A combo box whose entries are rich text, rendered in the list and in the box itself.
class THtmlComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit THtmlComboBox(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace kvr
