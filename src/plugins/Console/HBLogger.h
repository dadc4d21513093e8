#pragma once
// The page's console: each message the page logs becomes one line of the
// device log. Answers the page only when the command is malformed.

#include <memory>

#include "bridge/HBPlugin.h"

// Main thread only.
class HBLogger : public HBPlugin {
public:
  explicit HBLogger(const std::shared_ptr<plat::WebView> &webView);

  // Arguments: [level, message]. Level "LOG" logs the bare message; any other
  // level logs "<level>: <message>". Without a level (text) and a message it
  // logs nothing and answers an error.
  void logLevel(const HBInvokedUrlCommand &command);
};
