#pragma once
// The page's network type: "none", "wifi", "cellular" or "unknown", answered
// at once when asked and again, on the same callback, whenever it changes.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/HBPlugin.h"
#include "platform/foundation/notifications/notification_center.h"
#include "plugins/Connection/HBReachability.h"

// Main thread only. Watches the internet's reachability from its creation to
// its end; in the background it stops watching and, on returning, tells the
// page only of a type that changed meanwhile.
class HBConnection : public HBPlugin {
 public:
  explicit HBConnection(const std::shared_ptr<plat::WebView>& webView);
  ~HBConnection() override;

  // Keeps the command's callback for every later change and answers the current
  // type on it.
  void getConnectionInfo(const HBInvokedUrlCommand& command);
  // An OK result with the type, keeping the callback, to the last callback
  // of getConnectionInfo (none before the first: the bridge drops it).
  void sendPluginResult();

  // "wifi", "cellular" ("none" when a connection must be set up first),
  // "none", or "unknown" for any other status.
  static std::string w3cConnectionTypeFor(const HBReachability& reachability);
  // True for "2g", "3g", "4g" and "cellular".
  static bool isCellularConnection(std::string_view type);

  // Takes the type of `reachability` when it differs from the current one and
  // answers the page; without a reachability it only answers.
  void updateReachability(const std::shared_ptr<HBReachability>& reachability);
  // A reachability change notice: updates from its HBReachability; other
  // senders are ignored.
  void updateConnectionType(const plat::Notification& notification);
  void onPause();
  void onResume();

  const std::string& connectionType() const { return connectionType_; }
  const std::shared_ptr<HBReachability>& internetReach() const { return internetReach_; }
  const std::optional<std::string>& callbackId() const { return callbackId_; }

 private:
  std::string type_;  // kept for plugins written against it; never read
  std::optional<std::string> callbackId_;
  std::shared_ptr<HBReachability> internetReach_;
  std::string connectionType_ = "none";
  std::vector<plat::ObserverToken> observers_;
};
