/*
 * Runs each dialog test class in turn under one QApplication, adds up their failure counts and
 * exits with 1 if any test failed.
 */
#include <QApplication>

#include "dialog_tests.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  int failures = 0;
  failures += RunShowMessageTests(argc, argv);
  failures += RunGraphExportTests(argc, argv);
  failures += RunFriendshipSelectorTests(argc, argv);
  failures += RunUserRequestTests(argc, argv);
  failures += RunUserscriptSelectionTests(argc, argv);
  return failures == 0 ? 0 : 1;
}
