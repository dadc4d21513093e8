#include "shell/delegate/AppMain.h"

#include "platform/ui/application_main.h"
#include "shell/delegate/AppDelegate.h"

int AppMain(int argc, char** argv, const plat::Value& launchOptions) {
  AppDelegate::registerClass();
  return plat::ApplicationMain(argc, argv, std::nullopt, AppDelegate::kClassName, launchOptions);
}
