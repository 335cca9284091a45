#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QString>

class QLabel;
class QWidget;

namespace kvr {

// The product logo, drawn in code so the programs need no image files. The image needs no
// application object, so the build can render the desktop icon from it.
QImage KvrLogoImage(int size);
QPixmap KvrLogoPixmap(int size);

// Gives a read-only text field the look Qt gives a field that takes no input (the disabled
// group's base colour) while its text stays as readable as an editable field's.
void ShowAsReadOnly(QWidget* field);

// A header strip across the top of a window: a bold title at the left and the logo at the
// right. `titleLabel` receives the title's label (named by `titleName`); `logoLabel`, when
// given, the logo's label.
QWidget* CreateHeaderPanel(QWidget* parent, const QString& titleName, const QString& title,
                           const QColor& background, const QColor& titleColor, int height,
                           QLabel** titleLabel, QLabel** logoLabel = nullptr);

// Places a top-level window in the middle of the screen it is on (or the primary screen).
void CenterOnScreen(QWidget* window);

// Places a top-level window in the middle of `anchor`'s window, or of the screen without one.
void CenterOnWidget(QWidget* window, const QWidget* anchor);

// Converts the UTF-8 interface text of `key` for use in a widget.
QString LanguageText(const char* key);

}  // namespace kvr
