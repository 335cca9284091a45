#include <QApplication>

#include "gui/application_forms.h"

int main(int argc, char* argv[]) {
  // QApplication consumes Qt's own platform arguments; the program reads no others.
  QApplication application(argc, argv);
  kvr::SetUpApplication();

  kvr::TApplicationForms forms = kvr::CreateApplicationForms();
  forms.Form1->show();
  return application.exec();
}
