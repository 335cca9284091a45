/*
 * Widgets for dialogs that show HTML captions or entries: a check box with a rich-text label, a
 * combo box whose list and current entry render as rich text, a bordered line edit and an image
 * view that keeps proportions. The combo box and its item delegate share PaintRichText. Each first
 * lets the style draw the control with its text cleared, then lays the HTML over the text area.
 */
#include "dialogs/dialog_widgets.h"

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <QTextDocument>

namespace kvr {

namespace {

void PaintRichText(QPainter* painter, const QRect& rect, const QString& html,
                   const QPalette& palette, bool selected) {
  // A fresh document for each call, with zero margin so the text starts at the rectangle's edge.
  QTextDocument document;
  document.setDocumentMargin(0);
  document.setHtml(html);
  QAbstractTextDocumentLayout::PaintContext context;
  context.palette = palette;
  // Selected rows use the highlighted-text colour so the text stays readable on the highlight.
  context.palette.setColor(QPalette::Text,
                           palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
  painter->save();
  // Centres the text vertically: a rect 24 high with a document 16 high puts the top 4 pixels
  // down.
  const qreal top = rect.top() + (rect.height() - document.size().height()) / 2;
  painter->translate(rect.left(), top);
  // The clip keeps wide HTML within the rectangle's width.
  painter->setClipRect(QRectF(0, 0, rect.width(), document.size().height()));
  document.documentLayout()->draw(painter, context);
  painter->restore();
}

// Draws the entries of an HTML combo box's list as rich text.
class THtmlItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    // initStyleOption fills in the model's text. Clearing it lets the style draw background,
    // selection and focus without plain text under the HTML.
    QStyleOptionViewItem plain = option;
    initStyleOption(&plain, index);
    const QString html = plain.text;
    plain.text.clear();
    plain.widget->style()->drawControl(QStyle::CE_ItemViewItem, &plain, painter, plain.widget);
    // A 4-pixel inset on each side; sizeHint adds 8 to the width to match.
    PaintRichText(painter, option.rect.adjusted(4, 0, -4, 0), html, option.palette,
                  option.state & QStyle::State_Selected);
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QTextDocument document;
    document.setDocumentMargin(0);
    document.setHtml(index.data().toString());
    const QSize plain = QStyledItemDelegate::sizeHint(option, index);
    // The larger of the plain hint and the rich document's size, so either rendering fits.
    return {qMax(plain.width(), qCeil(document.idealWidth()) + 8),
            qMax(plain.height(), qCeil(document.size().height()) + 4)};
  }
};

}  // namespace

THtmlCheckBox::THtmlCheckBox(const QString& caption, QWidget* parent)
    : QWidget(parent), FBox(new QCheckBox(this)), FLabel(new QLabel(this)) {
  FLabel->setTextFormat(Qt::RichText);
  FLabel->setTextInteractionFlags(Qt::NoTextInteraction);
  FLabel->setText(caption);
  // The filter lets a click on the label toggle the box, as a check box's own text would.
  FLabel->installEventFilter(this);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FBox);
  layout->addWidget(FLabel, 1);
  // Keyboard focus, and with it Space, goes to the box.
  setFocusProxy(FBox);
}

bool THtmlCheckBox::isChecked() const { return FBox->isChecked(); }
void THtmlCheckBox::setChecked(bool checked) { FBox->setChecked(checked); }
QString THtmlCheckBox::text() const { return FLabel->text(); }
void THtmlCheckBox::setText(const QString& caption) { FLabel->setText(caption); }

bool THtmlCheckBox::eventFilter(QObject* watched, QEvent* event) {
  // Only a left-button release on an enabled widget toggles the box. Returning true keeps the
  // label from handling the event further.
  if (watched == FLabel && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && isEnabled()) {
    FBox->toggle();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

TBorderedEdit::TBorderedEdit(QWidget* parent) : QLineEdit(parent) {
  SetBorder(QColor(0xc0, 0xc0, 0xc0), 1);
}

void TBorderedEdit::SetBorder(const QColor& color, int width) {
  FBorderColor = color;
  FBorderWidth = width;
  // The style sheet gives the line edit its border and 2-pixel padding. The colour and width are
  // also kept in FBorderColor and FBorderWidth.
  setStyleSheet(QStringLiteral("QLineEdit { border: %1px solid %2; padding: 2px; }")
                    .arg(width)
                    .arg(color.name()));
}

TProportionalImage::TProportionalImage(QWidget* parent) : QWidget(parent) {}

void TProportionalImage::SetImage(const QImage& image) {
  FImage = image;
  update();
}

void TProportionalImage::paintEvent(QPaintEvent*) {
  if (FImage.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Scales to fit inside the widget while keeping the aspect ratio, then centres. A 200x100 image
  // in a 100x100 widget is drawn 100x50 at y 25.
  const QSize scaled = FImage.size().scaled(size(), Qt::KeepAspectRatio);
  QRect target(QPoint(0, 0), scaled);
  target.moveCenter(rect().center());
  painter.drawImage(target, FImage);
}

THtmlComboBox::THtmlComboBox(QWidget* parent) : QComboBox(parent) {
  setItemDelegate(new THtmlItemDelegate(this));
}

// Draws the frame and label with the text cleared, then paints the HTML in the edit-field
// rectangle, always in the unselected colours.
void THtmlComboBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  const QString html = option.currentText;
  option.currentText.clear();
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
  const QRect textRect =
      style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  PaintRichText(&painter, textRect.adjusted(2, 0, -2, 0), html, palette(), false);
}

}  // namespace kvr
