#pragma once
// Covers the web view with the launch image and an activity indicator while
// the start page loads, and takes them away when the page has loaded (unless
// the settings say otherwise) or when the page asks, fading when set to.

#include <cstdint>
#include <memory>
#include <string>

#include "bridge/HBPlugin.h"
#include "platform/foundation/notifications/notification_center.h"
#include "platform/foundation/value/value.h"

namespace plat {
class ActivityIndicatorView;
class ImageView;
class View;
} // namespace plat

// A start-up plugin. Main thread only. Its settings are the command
// delegate's ("AutoHideSplashScreen", "TopActivityIndicator",
// "ShowSplashScreenSpinner", "FadeSplashScreen", "FadeSplashScreenDuration");
// the image is the one Info.plist's "UILaunchImageFile" names.
class HBSplashScreen : public HBPlugin {
public:
  static constexpr double kDefaultFadeDuration = 0.25;
  // Flexible left, right, top and bottom margins.
  static constexpr uint32_t kIndicatorAutoresizingMask = 45;

  explicit HBSplashScreen(const std::shared_ptr<plat::WebView> &webView);
  ~HBSplashScreen() override;

  // Listens for the web view's page loads, then shows the splash.
  void pluginInitialize() override;

  // No arguments, no answer.
  void show(const HBInvokedUrlCommand &command);
  void hide(const HBInvokedUrlCommand &command);

  // Hides the splash unless "AutoHideSplashScreen" is present and false.
  void pageDidLoad();
  // The observed view's "frame" or "bounds" changed: the image is placed anew.
  void observeValueForKeyPath(const std::string &keyPath);

  bool isVisible() const { return visible_; }
  // Nothing when unchanged. Showing makes the views when there are none;
  // hiding removes them, at once or after the fade.
  void setVisible(bool visible);
  void createViews();
  void destroyViews();
  void updateImage();
  void updateBounds();

  const std::shared_ptr<plat::ActivityIndicatorView> &activityView() const {
    return activityView_;
  }
  const std::shared_ptr<plat::ImageView> &imageView() const {
    return imageView_;
  }
  const std::string &curImageName() const { return curImageName_; }

private:
  // The view controller's view, which the splash covers; null without one.
  std::shared_ptr<plat::View> parentView() const;
  // The setting of that name (any case); absent when not set.
  plat::Value setting(const std::string &name) const;
  void stopObservingGeometry();

  std::shared_ptr<plat::ActivityIndicatorView> activityView_;
  std::shared_ptr<plat::ImageView> imageView_;
  std::string curImageName_;
  bool visible_ = false;
  plat::ObserverToken pageDidLoadObserver_;
  // The view whose "frame" and "bounds" are observed, and the observer.
  std::weak_ptr<plat::View> observedView_;
  uint64_t geometryObserver_ = 0;
};
