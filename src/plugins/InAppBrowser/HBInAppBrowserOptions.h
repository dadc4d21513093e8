#pragma once
// The options of an in-app browser, read from the page's options text
// ("location=no,toolbarposition=top"): how the screen lays itself out, how it
// is presented, what it clears first and how its web view behaves.

#include <optional>
#include <string>
#include <string_view>

class HBInAppBrowserOptions {
 public:
  // Every option at its default.
  HBInAppBrowserOptions() = default;

  // Pairs "key=value" separated by commas; keys in any case, nothing trimmed
  // (" location=no" names no option). Unknown keys and pieces that are not
  // exactly one pair are ignored. A boolean option takes yes or no (in any
  // case) or a number (non-zero is yes); other text leaves it unchanged. A
  // text option keeps its value as written.
  static HBInAppBrowserOptions parseOptions(std::string_view options);

  bool location() const { return location_; }
  void setLocation(bool value) { location_ = value; }
  bool toolbar() const { return toolbar_; }
  void setToolbar(bool value) { toolbar_ = value; }
  const std::optional<std::string>& closebuttoncaption() const { return closebuttoncaption_; }
  void setClosebuttoncaption(std::optional<std::string> value) { closebuttoncaption_ = std::move(value); }
  // "top" puts the toolbar at the top; any other value at the bottom.
  const std::optional<std::string>& toolbarposition() const { return toolbarposition_; }
  void setToolbarposition(std::optional<std::string> value) { toolbarposition_ = std::move(value); }
  bool clearcache() const { return clearcache_; }
  void setClearcache(bool value) { clearcache_ = value; }
  bool clearsessioncache() const { return clearsessioncache_; }
  void setClearsessioncache(bool value) { clearsessioncache_ = value; }
  const std::optional<std::string>& presentationstyle() const { return presentationstyle_; }
  void setPresentationstyle(std::optional<std::string> value) { presentationstyle_ = std::move(value); }
  const std::optional<std::string>& transitionstyle() const { return transitionstyle_; }
  void setTransitionstyle(std::optional<std::string> value) { transitionstyle_ = std::move(value); }
  bool enableviewportscale() const { return enableviewportscale_; }
  void setEnableviewportscale(bool value) { enableviewportscale_ = value; }
  bool mediaplaybackrequiresuseraction() const { return mediaplaybackrequiresuseraction_; }
  void setMediaplaybackrequiresuseraction(bool value) { mediaplaybackrequiresuseraction_ = value; }
  bool allowinlinemediaplayback() const { return allowinlinemediaplayback_; }
  void setAllowinlinemediaplayback(bool value) { allowinlinemediaplayback_ = value; }
  bool keyboarddisplayrequiresuseraction() const { return keyboarddisplayrequiresuseraction_; }
  void setKeyboarddisplayrequiresuseraction(bool value) { keyboarddisplayrequiresuseraction_ = value; }
  bool suppressesincrementalrendering() const { return suppressesincrementalrendering_; }
  void setSuppressesincrementalrendering(bool value) { suppressesincrementalrendering_ = value; }
  bool hidden() const { return hidden_; }
  void setHidden(bool value) { hidden_ = value; }
  bool disallowoverscroll() const { return disallowoverscroll_; }
  void setDisallowoverscroll(bool value) { disallowoverscroll_ = value; }

  // The toolbar goes at the top.
  bool toolbarAtTop() const { return toolbarposition_ == "top"; }

 private:
  // Sets the option named `key` from `value`; nothing when there is no such
  // option or the value does not fit its type.
  void setOption(const std::string& key, const std::string& value);

  bool location_ = true;
  bool toolbar_ = true;
  std::optional<std::string> closebuttoncaption_;
  std::optional<std::string> toolbarposition_ = "bottom";
  bool clearcache_ = false;
  bool clearsessioncache_ = false;
  std::optional<std::string> presentationstyle_;
  std::optional<std::string> transitionstyle_;
  bool enableviewportscale_ = false;
  bool mediaplaybackrequiresuseraction_ = false;
  bool allowinlinemediaplayback_ = false;
  bool keyboarddisplayrequiresuseraction_ = true;
  bool suppressesincrementalrendering_ = false;
  bool hidden_ = false;
  bool disallowoverscroll_ = false;
};
