/*
 * Lays a gesture-password screen over the application's main view and turns the traces made on it
 * into an answer to the page. showSecurityGrid resets the state, reads the arguments and builds
 * the views. The grid then calls back as delegate: gestureLockViewDidEndWithPasscode keeps the
 * first long enough trace in passcodeOfFirstSetting_ and later ones in lastPasscode_, and refresh
 * compares them with the stored pattern or, without one, with each other. A match answers and
 * closes, except in change mode, where it drops the stored pattern so that the set flow follows.
 */
#include "plugins/LockPattern/LockPattern.h"

#include <utility>
#include <vector>

#include "bridge/HBBridgeHost.h"
#include "bridge/HBPluginResult.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/text/format.h"
#include "platform/foundation/text/text.h"
#include "platform/graphics/font.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"
#include "platform/web/web_view.h"
#include "plugins/LockPattern/GPGestureNodeImage.h"

namespace {

constexpr const char* kSetMode = "0";
constexpr const char* kVerifyMode = "1";
constexpr const char* kCancelTitle = "取消";
constexpr const char* kForgotTitle = "忘记密码";
constexpr double kGridSide = 250;
constexpr double kGridDrop = 40;

const plat::Color kPromptColor = plat::Color::whiteColor();
const plat::Color kFaultColor = plat::Color::redColor();

// The screen the lock lays itself over: the root view controller of the
// application delegate's window (the key window when the delegate names none).
std::shared_ptr<plat::ViewController> applicationRootController() {
  plat::Application& application = plat::Application::sharedApplication();
  std::shared_ptr<plat::Window> window;
  if (const auto& delegate = application.delegate()) window = delegate->window();
  plat::Window* shown = window ? window.get() : application.keyWindow();
  return shown ? shown->rootViewController() : nullptr;
}

// What the page passed as the stored pattern: text (a number as its text);
// absent for null, a missing argument or anything else.
std::optional<std::string> storedPatternArgument(const plat::Value& argument) {
  if (argument.isString()) return argument.asString();
  if (argument.isNumber()) return argument.stringValue();
  return std::nullopt;
}

std::shared_ptr<plat::Button> makeScreenButton(const std::string& title, const plat::Rect& frame) {
  auto button = std::make_shared<plat::Button>(frame, plat::ButtonType::Custom);
  button->setTitle(title, plat::kControlStateNormal);
  button->setTitleColor(plat::Color::whiteColor(), plat::kControlStateNormal);
  return button;
}

}  // namespace

LockPattern::LockPattern(const std::shared_ptr<plat::WebView>& webView) : HBPlugin(webView) {
  addAction("showSecurityGrid", &LockPattern::showSecurityGrid);
}

// The superviews hold the views too, so without this the lock would stay on screen after the
// plugin is gone.
LockPattern::~LockPattern() { removeScreen(); }

void LockPattern::showSecurityGrid(const HBInvokedUrlCommand& command) {
  std::shared_ptr<plat::ViewController> root = applicationRootController();
  auto self = std::static_pointer_cast<LockPattern>(weak_from_this().lock());
  if (!root || !self) {
    plat::logLine("LockPattern: there is no application window to show the lock screen on");
    return;
  }
  // A screen still up from an earlier call would stay behind the new one for good.
  removeScreen();

  // The state of an earlier showing is reset before the arguments are read; a leftover first entry
  // would make the next trace count as the repeat.
  isvisable_ = true;
  lastPasscode_.clear();
  passcodeOfFirstSetting_.clear();
  counter_ = 0;
  callbackID_ = command.callbackId();
  const plat::Value account = command.argumentAtIndex(0);
  const plat::Value stored = command.argumentAtIndex(1);
  accountName_ = account.isAbsent() || account.isNull() ? std::string() : plat::format("%@", account);
  inputPasscode_ = storedPatternArgument(stored);
  type_ = command.argumentAtIndex(2).stringValue();
  // These differ for a stored "": it was given, so "忘记密码" appears in modes "0" and "1", but it is
  // empty, so the prompt is the plain one and refresh takes the set flow.
  const bool storedGiven = !stored.isAbsent() && !stored.isNull();
  const bool storedNonEmpty = inputPasscode_ && !inputPasscode_->empty();

  // The page's frame on the main screen: the web view's, or the whole view.
  const std::shared_ptr<plat::View>& rootView = root->view();
  plat::Rect pageFrame = rootView->bounds();
  if (auto host = std::dynamic_pointer_cast<HBBridgeHost>(root)) {
    if (auto webView = host->webView()) pageFrame = webView->view()->frame();
  }

  lockView_ = std::make_shared<GPGestureLockView>(plat::Rect(0, 0, kGridSide, kGridSide));
  lockView_->setNormalGestureNodeImage(GPGestureNodeImage::imageNamed(GPGestureNodeImage::kNormal));
  lockView_->setSelectedGestureNodeImage(GPGestureNodeImage::imageNamed(GPGestureNodeImage::kSelected));
  lockView_->setLineColor(GPGestureLockView::restingLineColor());
  lockView_->setLineWidth(8.0);
  // Held weakly: the plugin owns the grid, so a strong delegate would keep both alive for good.
  lockView_->setDelegate(std::weak_ptr<GPGestureLockViewDelegate>(self));
  // The rest is placed from the grid's frame, so the centre must be set before that is read. On a
  // page of 320 x 480 at the origin the centre is (160, 280) and the grid spans 155 to 405 down;
  // the tip then starts at 120, the name at 95 and the logo at 5.
  lockView_->setCenter(plat::Point{pageFrame.midX(), pageFrame.midY() + kGridDrop});
  const plat::Rect grid = lockView_->frame();

  backgroundImageView_ = std::make_shared<plat::ImageView>(pageFrame);
  backgroundImageView_->setImage(plat::Image::imageNamed("login_bg.jpg"));
  // Without the artwork the page must still not show through the lock.
  backgroundImageView_->setBackgroundColor(plat::Color::rgba255(16, 32, 56));
  backgroundImageView_->setUserInteractionEnabled(true);
  rootView->addSubview(backgroundImageView_);
  rootView->addSubview(lockView_);

  tipsLabel_ = std::make_shared<plat::Label>(plat::Rect(grid.minX(), grid.minY() - 35, kGridSide, 30));
  tipsLabel_->setBackgroundColor(plat::Color::clearColor());
  tipsLabel_->setFont(plat::Font::systemFontOfSize(14));
  tipsLabel_->setTextAlignment(plat::TextAlignment::Center);
  tipsLabel_->setTextColor(kPromptColor);
  tipsLabel_->setText(type_ == kSetMode && storedNonEmpty ? "请输入旧的手势密码" : "请输入手势密码");
  rootView->addSubview(tipsLabel_);

  userNameLabel_ = std::make_shared<plat::Label>(plat::Rect(grid.minX(), grid.minY() - 60, kGridSide, 30));
  userNameLabel_->setBackgroundColor(plat::Color::clearColor());
  userNameLabel_->setTextColor(plat::Color::whiteColor());
  userNameLabel_->setTextAlignment(plat::TextAlignment::Center);
  userNameLabel_->setText(accountName_);
  rootView->addSubview(userNameLabel_);

  logoImageView_ = std::make_shared<plat::ImageView>(plat::Rect(grid.midX() - 39, grid.minY() - 150, 66, 89));
  logoImageView_->setImage(plat::Image::imageNamed("logo"));
  backgroundImageView_->addSubview(logoImageView_);

  if (storedGiven && (type_ == kVerifyMode || type_ == kSetMode)) {
    reloginButton_ = makeScreenButton(kForgotTitle, plat::Rect(grid.midX() - 100, grid.maxY() + 20, 200, 30));
    reloginButton_->addTarget(self, &LockPattern::reloginAction, plat::kControlEventTouchUpInside);
    backgroundImageView_->addSubview(reloginButton_);
  }
  // With a stored pattern, mode "1" shows just "忘记密码" and mode "0" shows both buttons; without
  // one, "取消" is the sole button in either mode.
  if (type_ == kSetMode || !storedGiven) {
    cancelButton_ = makeScreenButton(kCancelTitle, plat::Rect(grid.midX() - 100, grid.maxY() + 60, 200, 30));
    cancelButton_->addTarget(self, &LockPattern::reloginAction, plat::kControlEventTouchUpInside);
    backgroundImageView_->addSubview(cancelButton_);
  }
}

void LockPattern::gestureLockViewDidBeginWithPasscode(GPGestureLockView& view, const std::string& passcode) {
  (void)passcode;
  view.clearButtonImageView();
}

void LockPattern::gestureLockViewDidEndWithPasscode(GPGestureLockView& view, const std::string& passcode) {
  (void)view;
  // Measured in characters: on a grid of nine, four nodes or more.
  if (plat::text::utf16Length(passcode) <= kLongestRefusedPattern) {
    showTip("密码长度必须大于4位", kFaultColor, true);
    return;
  }
  // The first entry stays until it is cleared, and each later one replaces lastPasscode_. In the
  // set flow a user who repeats wrongly thus tries again against the same first entry.
  if (passcodeOfFirstSetting_.empty()) {
    passcodeOfFirstSetting_ = passcode;
  } else {
    lastPasscode_ = passcode;
  }
  refresh();
}

// inputPasscode_ alone decides the flow, not type_: verify mode without a stored pattern also runs
// the set flow.
void LockPattern::refresh() {
  if (inputPasscode_ && !inputPasscode_->empty()) {
    refreshAgainstStoredPattern();
  } else {
    refreshSetFlow();
  }
}

void LockPattern::refreshAgainstStoredPattern() {
  showTip("", kPromptColor, false);
  const std::string& stored = *inputPasscode_;
  // The newest entry is in passcodeOfFirstSetting_ on the first try and in lastPasscode_
  // afterwards, so both are compared. An older first entry cannot match here, as a match would
  // have ended this flow at once.
  if (stored == lastPasscode_ || stored == passcodeOfFirstSetting_) {
    if (type_ == kSetMode) {
      // The old pattern is proven: what follows sets the new one.
      showTip("请输入新的手势密码", plat::Color::blackColor(), false);
      // With both entries empty the next trace counts as a first one, and without inputPasscode_
      // refresh turns to the set flow. stored refers into inputPasscode_ and must not be read
      // after the reset.
      passcodeOfFirstSetting_.clear();
      inputPasscode_.reset();
      lastPasscode_.clear();
      return;
    }
    // Proven at the first entry, the answer has no message.
    write2JavascriptWithPasscode(lastPasscode_.empty() ? std::nullopt : std::optional<std::string>(lastPasscode_));
    close();
    return;
  }
  // With a limit of 5, failures one to four allow another trace; the fifth stops the grid but
  // leaves the screen up and sends the page nothing.
  ++counter_;
  if (counter_ < kMaxFailures) {
    addErrorForLockView();
    showTip("您输入的手势密码不正确，请重新输入", kFaultColor, true);
  } else {
    // Locked: only "忘记密码" leads on.
    if (lockView_) lockView_->setUserInteractionEnabled(false);
    showTip(plat::format("您输入错误已超过%d次", kMaxFailures), kFaultColor, true);
  }
}

void LockPattern::refreshSetFlow() {
  if (lastPasscode_.empty()) {
    showTip("请再输入一次", kPromptColor, false);
    return;
  }
  if (lastPasscode_ == passcodeOfFirstSetting_) {
    write2JavascriptWithPasscode(lastPasscode_);
    close();
    return;
  }
  ++counter_;
  if (counter_ >= kMaxFailures) {
    // The page hears nothing: setting the pattern failed.
    showTip("手势密码未能设置成功", kFaultColor, false);
    close();
    return;
  }
  addErrorForLockView();
  showTip("与首次输入不一致", kFaultColor, true);
}

void LockPattern::showTip(const std::string& text, const plat::Color& color, bool shake) {
  if (!tipsLabel_) return;
  tipsLabel_->setText(text);
  tipsLabel_->setTextColor(color);
  if (shake) addAnimationForView(*tipsLabel_);
}

void LockPattern::addErrorForLockView() {
  if (!lockView_) return;
  lockView_->setSelectedGestureNodeImage(GPGestureNodeImage::imageNamed(GPGestureNodeImage::kSelectedError));
  lockView_->setLineColor(plat::Color::rgba255(252, 45, 84, 1.0));
  lockView_->setErrorHasOccured(true);
}

// Swings the layer's position 5 points to each side three times in half a second: from x = 125 it
// goes to 120, 130 and back to 125. The last value is the centre, so the view does not jump when
// the animation ends.
void LockPattern::addAnimationForView(plat::View& view) {
  const plat::Point c = view.center();
  const plat::Point left{c.x - 5, c.y};
  const plat::Point right{c.x + 5, c.y};
  plat::KeyframeAnimation shake;
  shake.keyPath = "position";
  shake.values = {c, left, right, c, left, right, c, left, right, c};
  for (int i = 1; i <= 10; ++i) shake.keyTimes.push_back(i / 10.0);
  shake.duration = 0.5;
  view.layer()->addAnimation(std::move(shake), "TextAnim");
}

void LockPattern::write2JavascriptWithPasscode(const std::optional<std::string>& passcode) {
  const HBPluginResult result = passcode ? HBPluginResult(HBPluginResultStatusOK, plat::Value(*passcode))
                                         : HBPluginResult(HBPluginResultStatusOK, plat::Value());
  sendResult(result, false);
}

// A screen the application opened has no callback id: nobody waits, and no
// script is made from a missing id.
void LockPattern::sendResult(const HBPluginResult& result, bool asError) {
  if (!callbackID_) return;
  const std::string script =
      asError ? result.toErrorCallbackString(callbackID_) : result.toSuccessCallbackString(callbackID_);
  if (!script.empty()) writeJavascript(script);
}

// Both buttons call this, so the title tells them apart; a button whose title is not kCancelTitle
// logs the page out.
void LockPattern::reloginAction(plat::Control& sender) {
  auto* button = dynamic_cast<plat::Button*>(&sender);
  if (button && button->titleForState(plat::kControlStateNormal) == kCancelTitle) {
    close();
    return;
  }
  if (!webView()) return;
  // The script is written for a screen without a callback id as well; the error result after it is
  // then dropped by sendResult.
  writeJavascript("logout()");
  sendResult(HBPluginResult(HBPluginResultStatusError, plat::Value(kForgotMessage)), true);
  close();
}

void LockPattern::close() {
  isvisable_ = false;
  inputPasscode_.reset();
  removeScreen();
}

void LockPattern::removeScreen() {
  // The logo and both buttons are children of backgroundImageView_ and leave with it. Views not
  // yet made are null and skipped.
  for (const std::shared_ptr<plat::View>& view : std::vector<std::shared_ptr<plat::View>>{
           lockView_, backgroundImageView_, tipsLabel_, userNameLabel_}) {
    if (view) view->removeFromSuperview();
  }
}
