/*
 * Sets up Qt's application identity and builds the program's windows, owned together in one
 * returned struct that the caller keeps alive for the run.
 */
#include "gui/application_forms.h"

#include <QApplication>
#include <QIcon>

#include "dialogs/dialog_helpers.h"

namespace kvr {

void SetUpApplication() {
  QApplication::setApplicationName(QLatin1String(ProductName));
  QApplication::setApplicationVersion(QStringLiteral(KVR_VERSION));
  // Desktops find the installed entry, and its icon, by this name.
  QApplication::setDesktopFileName(QStringLiteral("kvr-exporter"));
  QApplication::setWindowIcon(QIcon(KvrLogoPixmap(64)));
}

TApplicationForms CreateApplicationForms() {
  TApplicationForms forms;
  forms.Form1 = std::make_unique<TForm1>();
  forms.FormGraphExport = std::make_unique<TFormGraphExport>();
  forms.KVRShowMessage = std::make_unique<TKVRShowMessage>();
  // Takes the main window as parent, so Form1 must be created before this line.
  forms.FormFriendshipSelector = std::make_unique<TFormFriendshipSelector>(forms.Form1.get());
  forms.FormKVRModulUserRequest = std::make_unique<TFormKVRModulUserRequest>();
  forms.FormUserscriptSelection = std::make_unique<TFormUserscriptSelection>();
  // The graph export dialog gets a raw pointer to the message dialog; both live in the same
  // struct.
  forms.FormGraphExport->SetMessageDialog(forms.KVRShowMessage.get());
  return forms;
}

}  // namespace kvr
