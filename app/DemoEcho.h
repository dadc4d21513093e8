#pragma once
// The demo bundle's service: answers its first argument back to the page, so
// that the page can show a round trip through the bridge.

#include <memory>

#include "bridge/HBPlugin.h"

class DemoEcho : public HBPlugin {
 public:
  explicit DemoEcho(const std::shared_ptr<plat::WebView>& webView);
  void echo(const HBInvokedUrlCommand& command);
};
