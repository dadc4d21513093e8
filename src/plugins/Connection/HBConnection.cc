/*
 * Keeps the current network type and sends it to the page. The constructor reads the first type,
 * starts the reachability notifier and subscribes to three notices. A reachability notice passes
 * through updateConnectionType and updateReachability to sendPluginResult, while the background
 * and foreground notices stop and restart the notifier. connectionType_ holds the last type seen
 * and callbackId_ the page's latest callback; sendPluginResult combines the two.
 */
#include "plugins/Connection/HBConnection.h"

#include "bridge/HBCommandDelegate.h"
#include "bridge/HBPluginResult.h"
#include "platform/device/application_notifications.h"

HBConnection::HBConnection(const std::shared_ptr<plat::WebView>& webView) : HBPlugin(webView) {
  addAction("getConnectionInfo", &HBConnection::getConnectionInfo);
  internetReach_ = HBReachability::reachabilityForInternetConnection();
  if (internetReach_) {
    // Read before any change is reported, so an early getConnectionInfo already has a measured
    // type; without a reachability the type stays "none".
    connectionType_ = w3cConnectionTypeFor(*internetReach_);
    internetReach_->startNotifier();
  }
  // The plugin owns the tokens, so the observers never outlive it.
  plat::NotificationCenter& center = plat::NotificationCenter::defaultCenter();
  observers_.push_back(center.addObserver(kNetworkReachabilityChangedNotification,
                                          [this](const plat::Notification& n) { updateConnectionType(n); }));
  observers_.push_back(center.addObserver(plat::UIApplicationDidEnterBackgroundNotification,
                                          [this](const plat::Notification&) { onPause(); }));
  observers_.push_back(center.addObserver(plat::UIApplicationWillEnterForegroundNotification,
                                          [this](const plat::Notification&) { onResume(); }));
}

HBConnection::~HBConnection() {
  // The observers capture this, so they go first: no notice can reach a plugin that is being taken
  // down.
  observers_.clear();
  if (internetReach_) internetReach_->stopNotifier();
}

void HBConnection::getConnectionInfo(const HBInvokedUrlCommand& command) {
  callbackId_ = command.callbackId();
  sendPluginResult();
}

void HBConnection::sendPluginResult() {
  HBPluginResult result(HBPluginResultStatusOK, plat::Value(connectionType_));
  result.setKeepCallback(true);
  if (auto delegate = commandDelegate()) delegate->sendPluginResult(result, callbackId_);
}

std::string HBConnection::w3cConnectionTypeFor(const HBReachability& reachability) {
  switch (reachability.currentReachabilityStatus()) {
    case HBReachableViaWiFi: return "wifi";
    case HBReachableViaWWAN: return reachability.connectionRequired() ? "none" : "cellular";
    case HBNotReachable: return "none";
  }
  return "unknown";
}

bool HBConnection::isCellularConnection(std::string_view type) {
  return type == "2g" || type == "3g" || type == "4g" || type == "cellular";
}

void HBConnection::updateReachability(const std::shared_ptr<HBReachability>& reachability) {
  if (reachability) {
    std::string type = w3cConnectionTypeFor(*reachability);
    // A flags change that leaves the type alone ends here: "wifi" to "wifi" sends nothing, "wifi"
    // to "none" is stored and sent.
    if (type == connectionType_) return;
    connectionType_ = std::move(type);
  }
  sendPluginResult();
}

void HBConnection::updateConnectionType(const plat::Notification& notification) {
  if (std::shared_ptr<HBReachability> reachability = notification.object.sharedAs<HBReachability>()) {
    updateReachability(reachability);
  }
}

void HBConnection::onPause() {
  if (internetReach_) internetReach_->stopNotifier();
}

void HBConnection::onResume() {
  if (!internetReach_) return;
  internetReach_->startNotifier();
  // Changes made while the notifier was stopped posted no notice, so the type is read again here.
  updateReachability(internetReach_);
}
