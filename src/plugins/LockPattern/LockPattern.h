#pragma once
// The gesture-password screen: laid over the application's main screen, it
// lets the user set, change or prove a pattern on a 3 x 3 grid and answers
// the page with the pattern. The page opens it through the bridge; the
// application opens it itself, in verify mode and without a callback id, at
// launch and on every return to the foreground.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "bridge/HBPlugin.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/view_controller.h"
#include "plugins/LockPattern/GPGestureLockView.h"

// Held by std::shared_ptr (the grid holds it weakly as its delegate); main
// thread only. It keeps no pattern of its own: the stored one comes in with
// each showing.
class LockPattern : public HBPlugin, public GPGestureLockViewDelegate {
 public:
  // Failed checks after which the grid stops taking touches (verify and
  // change modes) or the set flow gives up.
  static constexpr int kMaxFailures = 5;
  // The longest pattern text refused: three nodes and their two commas.
  static constexpr size_t kLongestRefusedPattern = 6;
  // The page's answer to "忘记密码": the page learns the user chose to log
  // out, which a proven pattern's OK must not look like.
  static constexpr const char* kForgotMessage = "forgot";

  explicit LockPattern(const std::shared_ptr<plat::WebView>& webView);
  ~LockPattern() override;

  // Arguments: [account name, stored pattern (absent or null when none),
  // mode ("0" set or change, "1" verify)]. Shows the lock screen; the page
  // hears once, later, through the callback id of the command (none when the
  // application opened the screen).
  void showSecurityGrid(const HBInvokedUrlCommand& command);

  void gestureLockViewDidBeginWithPasscode(GPGestureLockView& view, const std::string& passcode) override;
  void gestureLockViewDidEndWithPasscode(GPGestureLockView& view, const std::string& passcode) override;

  // Weighs the entries held so far against the stored pattern or each other.
  void refresh();
  // Takes the lock screen away.
  void close();
  // Shakes the view sideways (the "TextAnim" animation of its layer).
  void addAnimationForView(plat::View& view);
  // The OK result with the pattern as message (none without one), for the
  // saved callback id; nothing when the screen has no callback id.
  void write2JavascriptWithPasscode(const std::optional<std::string>& passcode);
  // Both buttons: "取消" closes without an answer; "忘记密码" logs the page out.
  void reloginAction(plat::Control& sender);
  // The grid's error look for the pattern just traced.
  void addErrorForLockView();

  const std::optional<std::string>& callbackID() const { return callbackID_; }
  void setCallbackID(std::optional<std::string> callbackId) { callbackID_ = std::move(callbackId); }
  const std::shared_ptr<GPGestureLockView>& lockView() const { return lockView_; }
  void setLockView(std::shared_ptr<GPGestureLockView> lockView) { lockView_ = std::move(lockView); }
  // The lock screen is showing.
  bool isvisable() const { return isvisable_; }
  void setIsvisable(bool visible) { isvisable_ = visible; }

  // ---- the screen's parts and state (null or empty when not shown) ----
  const std::shared_ptr<plat::ImageView>& backgroundImageView() const { return backgroundImageView_; }
  const std::shared_ptr<plat::ImageView>& logoImageView() const { return logoImageView_; }
  const std::shared_ptr<plat::Label>& tipsLabel() const { return tipsLabel_; }
  const std::shared_ptr<plat::Label>& userNameLabel() const { return userNameLabel_; }
  const std::shared_ptr<plat::Button>& reloginButton() const { return reloginButton_; }
  const std::shared_ptr<plat::Button>& cancelButton() const { return cancelButton_; }
  const std::string& accountName() const { return accountName_; }
  int32_t counter() const { return counter_; }
  const std::string& type() const { return type_; }
  const std::optional<std::string>& inputPasscode() const { return inputPasscode_; }
  const std::string& passcodeOfFirstSetting() const { return passcodeOfFirstSetting_; }
  const std::string& lastPasscode() const { return lastPasscode_; }

 private:
  // The tip in a colour, shaken when it reports a fault.
  void showTip(const std::string& text, const plat::Color& color, bool shake);
  void refreshAgainstStoredPattern();
  void refreshSetFlow();
  // Removes every view of the screen from its superview.
  void removeScreen();
  void sendResult(const HBPluginResult& result, bool asError);

  std::shared_ptr<plat::ImageView> backgroundImageView_;
  // Absent when none was given; a stored pattern of "" counts as none.
  std::optional<std::string> inputPasscode_;
  std::string lastPasscode_;
  std::string passcodeOfFirstSetting_;
  std::string accountName_;
  std::shared_ptr<plat::Label> tipsLabel_;
  std::shared_ptr<plat::Label> userNameLabel_;
  int32_t counter_ = 0;
  std::string type_;
  std::shared_ptr<plat::ImageView> logoImageView_;
  std::shared_ptr<plat::Button> reloginButton_;
  std::shared_ptr<plat::Button> cancelButton_;
  bool isvisable_ = false;
  std::optional<std::string> callbackID_;
  std::shared_ptr<GPGestureLockView> lockView_;
};
