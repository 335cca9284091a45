#include "gui/application_forms.h"

namespace kvr {

TApplicationForms CreateApplicationForms() {
  TApplicationForms forms;
  forms.Form1 = std::make_unique<TForm1>();
  forms.FormGraphExport = std::make_unique<TFormGraphExport>();
  forms.KVRShowMessage = std::make_unique<TKVRShowMessage>();
  forms.FormFriendshipSelector = std::make_unique<TFormFriendshipSelector>(forms.Form1.get());
  forms.FormKVRModulUserRequest = std::make_unique<TFormKVRModulUserRequest>();
  forms.FormUserscriptSelection = std::make_unique<TFormUserscriptSelection>();
  forms.FormGraphExport->SetMessageDialog(forms.KVRShowMessage.get());
  return forms;
}

}  // namespace kvr
