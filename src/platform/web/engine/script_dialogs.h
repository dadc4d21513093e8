#pragma once
// The page's alert, confirm and prompt as the platform's alert views: the
// page waits in its own process until the user answers.

#include <webkit2/webkit2.h>

namespace plat::web {

// Shows `dialog` (whose reference it takes over) and answers it when the user
// taps a button. Main thread.
void showScriptDialog(WebKitScriptDialog* dialog);

}  // namespace plat::web
