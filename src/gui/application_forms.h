#pragma once

#include <memory>

#include "dialogs/form_friendship_selector.h"
#include "dialogs/form_graph_export.h"
#include "dialogs/form_kvr_modul_user_request.h"
#include "dialogs/form_userscript_selection.h"
#include "dialogs/kvr_show_message.h"
#include "gui/main_window.h"

namespace kvr {

// The windows of the program. The dialogs are made hidden and nothing in the exporter opens
// them. Members go in reverse order, the main window last.
struct TApplicationForms {
  std::unique_ptr<TForm1> Form1;
  std::unique_ptr<TFormGraphExport> FormGraphExport;
  std::unique_ptr<TKVRShowMessage> KVRShowMessage;
  std::unique_ptr<TFormFriendshipSelector> FormFriendshipSelector;
  std::unique_ptr<TFormKVRModulUserRequest> FormKVRModulUserRequest;
  std::unique_ptr<TFormUserscriptSelection> FormUserscriptSelection;
};

// Names the program to Qt and gives its windows the logo as icon. No display name is set:
// Qt would append it to every window's caption.
void SetUpApplication();

// Creates the main window first, then the five dialogs in their fixed order; shows nothing.
TApplicationForms CreateApplicationForms();

}  // namespace kvr
