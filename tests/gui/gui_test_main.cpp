/*
 * Runs every GUI test class under one QApplication and exits with 1 if any test failed.
 */
#include <QApplication>

#include "gui_tests.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  int failures = 0;
  failures += RunApplicationFormsTests(argc, argv);
  failures += RunMainWindowTests(argc, argv);
  failures += RunExportWindowTests(argc, argv);
  return failures == 0 ? 0 : 1;
}
