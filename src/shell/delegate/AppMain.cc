#include "shell/delegate/AppMain.h"

#include "platform/diagnostics/crash_capture.h"
#include "platform/ui/application_main.h"
#include "shell/delegate/AppDelegate.h"

int AppMain(int argc, char** argv, const plat::Value& launchOptions) {
  // Before the script engine puts its fault handlers in front: crash capture
  // must see only the faults the engine does not handle itself.
  plat::CrashCapture::installProcessHandlers();
  AppDelegate::registerClass();
  return plat::ApplicationMain(argc, argv, std::nullopt, AppDelegate::kClassName, launchOptions);
}
