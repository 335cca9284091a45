// kvr-logo-icon: writes the product logo as a PNG file, for the desktop icon of the install.
// Usage: kvr-logo-icon SIZE OUTPUT.png
#include <QImage>
#include <QString>
#include <cstdio>
#include <cstdlib>

#include "dialogs/dialog_helpers.h"

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kvr-logo-icon SIZE OUTPUT.png\n");
    return 2;
  }
  const int size = std::atoi(argv[1]);
  if (size < 16 || size > 1024) {
    std::fprintf(stderr, "kvr-logo-icon: size must be 16 to 1024 pixels, not \"%s\"\n", argv[1]);
    return 2;
  }
  if (!kvr::KvrLogoImage(size).save(QString::fromLocal8Bit(argv[2]), "PNG")) {
    std::fprintf(stderr, "kvr-logo-icon: cannot write \"%s\"\n", argv[2]);
    return 1;
  }
  return 0;
}
