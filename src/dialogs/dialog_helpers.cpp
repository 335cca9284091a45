/*
 * Small Qt helpers shared by the dialogs: drawing the logo, giving a field a read-only look,
 * building a header strip, centring windows and fetching interface text as a QString.
 * CreateHeaderPanel takes its logo from KvrLogoPixmap, sized from the strip's height. Both
 * centring helpers move a window by its frame rectangle, so the title bar counts in the centring.
 */
#include "dialogs/dialog_helpers.h"

#include <QFont>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWidget>

#include "common/language.h"

namespace kvr {

QImage KvrLogoImage(int size) {
  // A premultiplied format filled with transparent keeps the corners outside the rounded square
  // see-through.
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // The one-pixel inset keeps the antialiased edge inside the image. The corner radius is a sixth
  // of the size.
  const QRectF frame(1, 1, size - 2, size - 2);
  QPainterPath rounded;
  rounded.addRoundedRect(frame, size / 6.0, size / 6.0);
  painter.fillPath(rounded, QColor(0x1f, 0x4e, 0x79));
  // Three linked nodes: the connection graph the product is about.
  const QPointF nodes[] = {
      {size * 0.28, size * 0.30}, {size * 0.72, size * 0.36}, {size * 0.45, size * 0.74}};
  // Line width and node radius scale with size. At size 64 the pen is 3.2 and each node radius
  // about 7.1.
  painter.setPen(QPen(QColor(0xbd, 0xd7, 0xee), size / 20.0));
  painter.drawLine(nodes[0], nodes[1]);
  painter.drawLine(nodes[1], nodes[2]);
  painter.drawLine(nodes[2], nodes[0]);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xf4, 0xb1, 0x83));
  for (const QPointF& node : nodes) painter.drawEllipse(node, size / 9.0, size / 9.0);
  // Ends painting before the image is returned.
  painter.end();
  return image;
}

QPixmap KvrLogoPixmap(int size) { return QPixmap::fromImage(KvrLogoImage(size)); }

void ShowAsReadOnly(QWidget* field) {
  QPalette palette = field->palette();
  // Copies the disabled group's Base brush into the active and inactive groups; the text colours
  // are left as they are.
  const QBrush readOnlyBase = palette.brush(QPalette::Disabled, QPalette::Base);
  palette.setBrush(QPalette::Active, QPalette::Base, readOnlyBase);
  palette.setBrush(QPalette::Inactive, QPalette::Base, readOnlyBase);
  field->setPalette(palette);
}

QWidget* CreateHeaderPanel(QWidget* parent, const QString& titleName, const QString& title,
                           const QColor& background, const QColor& titleColor, int height,
                           QLabel** titleLabel, QLabel** logoLabel) {
  auto* panel = new QWidget(parent);
  panel->setObjectName(QStringLiteral("headerPanel"));
  // Without automatic background filling the Window colour would not be painted.
  panel->setAutoFillBackground(true);
  QPalette palette = panel->palette();
  palette.setColor(QPalette::Window, background);
  panel->setPalette(palette);
  panel->setFixedHeight(height);

  auto* label = new QLabel(title, panel);
  label->setObjectName(titleName);
  QFont font = label->font();
  font.setBold(true);
  font.setPointSizeF(font.pointSizeF() * 1.4);
  label->setFont(font);
  QPalette labelPalette = label->palette();
  labelPalette.setColor(QPalette::WindowText, titleColor);
  label->setPalette(labelPalette);

  auto* logo = new QLabel(panel);
  logo->setObjectName(QStringLiteral("imgLogo"));
  // Subtracting 16 matches the layout's top and bottom margins of 8, so height 64 gives a 48-pixel
  // logo.
  logo->setPixmap(KvrLogoPixmap(height - 16));

  auto* layout = new QHBoxLayout(panel);
  layout->setContentsMargins(12, 8, 12, 8);
  layout->addWidget(label);
  layout->addStretch(1);
  layout->addWidget(logo);
  // Either out-pointer may be null.
  if (titleLabel) *titleLabel = label;
  if (logoLabel) *logoLabel = logo;
  return panel;
}

void CenterOnScreen(QWidget* window) {
  // Falls back to the primary screen. With no screen at all the window stays where it is.
  QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect frame = window->frameGeometry();
  // The available geometry leaves out areas such as task bars.
  frame.moveCenter(screen->availableGeometry().center());
  window->move(frame.topLeft());
}

void CenterOnWidget(QWidget* window, const QWidget* anchor) {
  if (!anchor) {
    CenterOnScreen(window);
    return;
  }
  // Centres on the anchor's top-level window, not on the anchor widget itself.
  const QWidget* anchorWindow = anchor->window();
  QRect frame = window->frameGeometry();
  frame.moveCenter(anchorWindow->frameGeometry().center());
  window->move(frame.topLeft());
}

// fromStdString reads the bytes as UTF-8.
QString LanguageText(const char* key) { return QString::fromStdString(GetLanguageText(key)); }

}  // namespace kvr
