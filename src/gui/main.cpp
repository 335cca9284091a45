#include <QApplication>
#include <QIcon>

#include "dialogs/dialog_helpers.h"
#include "gui/application_forms.h"

int main(int argc, char* argv[]) {
  // QApplication consumes Qt's own platform arguments; the program reads no others.
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("KVR Classic Exporter"));
  QApplication::setApplicationDisplayName(QStringLiteral("KVR Classic Exporter"));
  QApplication::setApplicationVersion(QStringLiteral(KVR_VERSION));
  QApplication::setWindowIcon(QIcon(kvr::KvrLogoPixmap(64)));

  kvr::TApplicationForms forms = kvr::CreateApplicationForms();
  forms.Form1->show();
  return application.exec();
}
