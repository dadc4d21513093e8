/*
 * Logs the message on the calling thread, then shows it in an alert, directly when on the main
 * thread and otherwise through a post to it.
 */
#include "cardscanner/resources/ui/CardEyeShowMissingKeyAlert.h"

#include <memory>

#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/ui/alert_view.h"

void CardEyeShowMissingKeyAlert(const std::string& language, const std::string& key) {
  const std::string message = "No " + language + " string for key '" + key + "'";
  plat::log("Missing Key: %@", message);
  // Holds its own copy of the message, since a posted call can run after this function has
  // returned.
  auto show = [message] {
    auto alert = std::make_shared<plat::AlertView>("Missing Key", message, "OK");
    alert->show();
  };
  if (plat::RunLoop::isMainThread()) {
    show();
  } else {
    plat::RunLoop::main().post(show);
  }
}
