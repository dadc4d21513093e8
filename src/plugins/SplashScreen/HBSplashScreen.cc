/*
 * Covers the page with the bundle's launch image, and if wanted a spinner, until the page has
 * loaded or asks to hide it. pluginInitialize shows the splash and waits for the load
 * notification; show, hide and pageDidLoad then lead to setVisible, which creates the views or
 * removes them, at once or after a fade. While the views exist, a geometry observer on the parent
 * view calls updateImage, which sizes the image through updateBounds. visible_ holds the wanted
 * state, so during a fade it is already false though the views are still there.
 */
#include "plugins/SplashScreen/HBSplashScreen.h"

#include "bridge/HBCommandDelegate.h"
#include "bridge/HBSystemVersion.h"
#include "bridge/HBViewController.h"
#include "bridge/HBWebViewDelegate.h"
#include "platform/foundation/bundle/bundle.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/text/text.h"
#include "platform/graphics/image.h"
#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/application.h"
#include "platform/ui/image_view.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_device.h"
#include "platform/ui/view_controller.h"

HBSplashScreen::HBSplashScreen(const std::shared_ptr<plat::WebView> &webView)
    : HBPlugin(webView) {
  addAction("show", &HBSplashScreen::show);
  addAction("hide", &HBSplashScreen::hide);
}

HBSplashScreen::~HBSplashScreen() { stopObservingGeometry(); }

void HBSplashScreen::pluginInitialize() {
  std::weak_ptr<HBPlugin> weak = weak_from_this();
  pageDidLoadObserver_ = plat::NotificationCenter::defaultCenter().addObserver(
      HBPageDidLoadNotification, webView().get(),
      [weak](const plat::Notification &) {
        if (auto self = std::static_pointer_cast<HBSplashScreen>(weak.lock()))
          self->pageDidLoad();
      });
  setVisible(true);
}

void HBSplashScreen::show(const HBInvokedUrlCommand &command) {
  (void)command;
  setVisible(true);
}

void HBSplashScreen::hide(const HBInvokedUrlCommand &command) {
  (void)command;
  setVisible(false);
}

void HBSplashScreen::pageDidLoad() {
  const plat::Value autoHide = setting("AutoHideSplashScreen");
  // An absent setting counts as true; just a setting that is given and not true leaves the splash
  // up until hide is called.
  if (!autoHide.isAbsent() && !HBViewController::settingIsTrue(autoHide))
    return;
  setVisible(false);
}

void HBSplashScreen::observeValueForKeyPath(const std::string &keyPath) {
  if (keyPath == "frame" || keyPath == "bounds")
    updateImage();
}

void HBSplashScreen::setVisible(bool visible) {
  if (visible == visible_)
    return;
  visible_ = visible;
  if (visible) {
    if (!imageView_) {
      createViews();
    } else {
      // Shown again while fading out: the views stay, at full strength.
      imageView_->setAlpha(1);
      if (activityView_)
        activityView_->setAlpha(1);
    }
    return;
  }
  const plat::Value fade = setting("FadeSplashScreen");
  const plat::Value durationSetting = setting("FadeSplashScreenDuration");
  double duration = durationSetting.isAbsent() ? kDefaultFadeDuration
                                               : durationSetting.doubleValue();
  if (fade.isAbsent() || !HBViewController::settingIsTrue(fade))
    duration = 0;
  std::shared_ptr<plat::View> parent = parentView();
  // A fade needs a setting that is present and true, a duration other than zero, and views to
  // fade; otherwise the views go at once.
  if (duration == 0 || !parent || !imageView_) {
    destroyViews();
    return;
  }
  // The completion runs after the fade, when the plugin may be gone, so it holds the plugin
  // weakly.
  std::weak_ptr<HBPlugin> weak = weak_from_this();
  plat::View::transitionWithView(
      *parent, duration, 0,
      [this] {
        imageView_->setAlpha(0);
        if (activityView_)
          activityView_->setAlpha(0);
      },
      [weak](bool) {
        auto self = std::static_pointer_cast<HBSplashScreen>(weak.lock());
        // Shown again during the fade: the splash stays.
        if (self && !self->visible_)
          self->destroyViews();
      });
}

void HBSplashScreen::createViews() {
  std::shared_ptr<plat::View> parent = parentView();
  if (!parent)
    return;
  const plat::Value styleName = setting("TopActivityIndicator");
  plat::ActivityIndicatorViewStyle style =
      plat::ActivityIndicatorViewStyle::Gray;
  if (styleName.isString() && styleName.asString() == "whiteLarge")
    style = plat::ActivityIndicatorViewStyle::WhiteLarge;
  if (styleName.isString() && styleName.asString() == "white")
    style = plat::ActivityIndicatorViewStyle::White;

  // Touches are kept from the page while the splash covers it; destroyViews must turn them on
  // again.
  parent->setUserInteractionEnabled(false);
  activityView_ = std::make_shared<plat::ActivityIndicatorView>(style);
  const plat::Rect bounds = parent->bounds();
  activityView_->setCenter(
      plat::Point{bounds.width() / 2, bounds.height() / 2});
  activityView_->setAutoresizingMask(kIndicatorAutoresizingMask);
  activityView_->startAnimating();

  // Starts with an empty frame; updateBounds gives the real one once an image is found. It is
  // added before the spinner, which would otherwise be hidden behind it.
  imageView_ = std::make_shared<plat::ImageView>(plat::Rect());
  parent->addSubview(imageView_);
  const plat::Value spinner = setting("ShowSplashScreenSpinner");
  if (spinner.isAbsent() || HBViewController::settingIsTrue(spinner))
    parent->addSubview(activityView_);

  // The old observer is removed from the view it was added to, so this must come before
  // observedView_ changes.
  stopObservingGeometry();
  observedView_ = parent;
  std::weak_ptr<HBPlugin> weak = weak_from_this();
  auto observe = [weak](const char *keyPath) {
    if (auto self = std::static_pointer_cast<HBSplashScreen>(weak.lock()))
      self->observeValueForKeyPath(keyPath);
  };
  // It watches the parent, while updateBounds changes just the image view, so an update does not
  // set off another.
  geometryObserver_ = parent->addGeometryObserver(observe);
  updateImage();
}

void HBSplashScreen::destroyViews() {
  if (imageView_)
    imageView_->removeFromSuperview();
  if (activityView_)
    activityView_->removeFromSuperview();
  // A null imageView_ is what makes setVisible build the views anew at the next showing.
  imageView_.reset();
  activityView_.reset();
  curImageName_.clear();
  if (std::shared_ptr<plat::View> parent = parentView())
    parent->setUserInteractionEnabled(true);
  stopObservingGeometry();
}

void HBSplashScreen::updateImage() {
  if (!imageView_)
    return;
  const plat::Value name =
      plat::Bundle::mainBundle()->objectForInfoDictionaryKey(
          "UILaunchImageFile");
  const std::string imageName =
      name.isString() ? name.asString() : std::string();
  // A missing or unknown name gives a null image, which empties the view; its frame then stays as
  // it was.
  std::shared_ptr<plat::Image> image =
      imageName.empty() ? nullptr : plat::Image::imageNamed(imageName);
  imageView_->setImage(image);
  curImageName_ = imageName;
  plat::log("image name: %@", name);
  if (image) {
    updateBounds();
  } else {
    plat::log("WARNING: The splashscreen image named %@ was not found", name);
  }
}

void HBSplashScreen::updateBounds() {
  std::shared_ptr<plat::View> parent = parentView();
  if (!imageView_ || !parent)
    return;
  const std::shared_ptr<plat::Image> &image = imageView_->image();
  const plat::Size imageSize = image ? image->size() : plat::Size{};
  plat::log("width: %f ,height:%f", imageSize.width, imageSize.height);
  plat::Rect frame(0, 0, imageSize.width, imageSize.height);
  plat::AffineTransform transform = plat::AffineTransform::identity();

  const plat::Rect screen =
      parent->convertRectFromView(plat::Screen::mainScreen().bounds(), nullptr);
  auto controller =
      std::dynamic_pointer_cast<plat::ViewController>(viewController());
  const bool landscape =
      controller && plat::isLandscape(controller->interfaceOrientation());
  // Off the iPad, the image is turned a quarter on a landscape screen, and the frame's sides are
  // swapped to match: 320 x 480 becomes 480 x 320.
  if (landscape && plat::UIDevice::currentDevice().userInterfaceIdiom() !=
                       plat::InterfaceIdiom::Pad) {
    transform = plat::AffineTransform::makeRotation(1.5707963267948966);
    frame = plat::Rect(frame.origin.x, frame.origin.y, imageSize.height,
                       imageSize.width);
  }

  if (screen.size == frame.size) {
    // Before system 7 the status bar stood above the view, not over it.
    if (!hb::systemVersionAtLeast("7.0")) {
      const plat::Rect statusBar = parent->convertRectFromView(
          plat::Application::sharedApplication().statusBarFrame(), nullptr);
      frame.origin.y -= statusBar.height();
    }
  } else if (frame.width() > 0) {
    // Scales the image to cover the view and keep its proportions. For a view of 375 x 667 and an
    // image of 320 x 480, 0.56 is below 0.67, so the height decides: the scale is 667 / 480, about
    // 1.39, and the frame about 445 x 667. The origin stays at zero, so the surplus width lies to
    // the right.
    const plat::Size view = parent->bounds().size;
    const double scale =
        view.width / view.height > frame.width() / frame.height()
            ? view.width / frame.width()
            : view.height / frame.height();
    frame = plat::Rect(frame.origin.x, frame.origin.y, frame.width() * scale,
                       frame.height() * scale);
  }
  imageView_->setTransform(transform);
  imageView_->setFrame(frame);
}

std::shared_ptr<plat::View> HBSplashScreen::parentView() const {
  auto controller =
      std::dynamic_pointer_cast<plat::ViewController>(viewController());
  return controller ? controller->view() : nullptr;
}

plat::Value HBSplashScreen::setting(const std::string &name) const {
  std::shared_ptr<HBCommandDelegate> delegate = commandDelegate();
  if (!delegate)
    return plat::Value();
  // Keys are looked up in lower case, so "FadeSplashScreen" is read as "fadesplashscreen".
  return delegate->settings()[plat::text::toLower(name)];
}

void HBSplashScreen::stopObservingGeometry() {
  // A parent already destroyed needs no removal. Clearing both members lets a second call do
  // nothing.
  if (std::shared_ptr<plat::View> observed = observedView_.lock())
    observed->removeGeometryObserver(geometryObserver_);
  observedView_.reset();
  geometryObserver_ = 0;
}
