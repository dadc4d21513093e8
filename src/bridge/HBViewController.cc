/*
 * Runs one web view with native plugins around it. init reads the bundle's configuration and
 * builds the command queue and delegate; viewDidLoad then creates the web view, registers the
 * plugins and asks for the user agent lock, and the start page is requested only once that lock is
 * granted. The lock token is kept until that load finishes or fails, or the view or the controller
 * goes away. Each navigation passes through shouldStartLoadWithRequest, which takes bridge
 * signals, asks the plugins and then applies the scheme and whitelist rules. Page code reaches
 * plugins by service name, and native events reach the page as scripts.
 */
#include "bridge/HBViewController.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "bridge/HBBridgeOrigin.h"
#include "bridge/HBBridgeSignals.h"
#include "bridge/HBCommandDelegateImpl.h"
#include "bridge/HBCommandQueue.h"
#include "bridge/HBHandleOpenURL.h"
#include "bridge/HBLocalStorage.h"
#include "bridge/HBPlugin.h"
#include "bridge/HBPluginClassRegistry.h"
#include "bridge/HBSystemVersion.h"
#include "bridge/HBTimer.h"
#include "bridge/HBURLProtocol.h"
#include "bridge/HBUserAgentUtil.h"
#include "bridge/HBWebViewDelegate.h"
#include "bridge/HBWhitelist.h"
#include "platform/foundation/bundle/bundle.h"
#include "platform/foundation/sandbox/sandbox.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/plist/plist.h"
#include "platform/foundation/runloop/bind_weak.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/foundation/text/format.h"
#include "platform/foundation/text/text.h"
#include "platform/net/urlloading/url_loading_system.h"
#include "platform/ui/application.h"
#include "platform/device/application_notifications.h"
#include "platform/ui/view.h"

namespace {

// The position of a name in these two tables is cast to the platform's pagination enums, so the
// order must match them and entry 0 is also the fallback.
const char* const kPaginationBreakingModes[] = {"page", "column"};
const char* const kPaginationModes[] = {"unpaginated", "lefttoright", "toptobottom", "bottomtotop", "righttoleft"};

// Compares in lower case, so the table entries must be lower case too: "TopToBottom" gives 2 in
// kPaginationModes. An absent, non-string or unknown value gives 0.
template <size_t N>
int indexOf(const plat::Value& value, const char* const (&names)[N]) {
  if (!value.isString()) return 0;
  const std::string lower = plat::text::toLower(value.asString());
  for (size_t i = 0; i < N; ++i) {
    if (lower == names[i]) return static_cast<int>(i);
  }
  return 0;
}

// Pairs an orientation's name in the information property list with its number, the value that
// plat::InterfaceOrientation is cast to and from.
struct OrientationName {
  const char* name;
  int number;
};
const OrientationName kOrientationNames[] = {
    {"UIInterfaceOrientationPortrait", 1},
    {"UIInterfaceOrientationPortraitUpsideDown", 2},
    {"UIInterfaceOrientationLandscapeRight", 3},
    {"UIInterfaceOrientationLandscapeLeft", 4},
};

// Cuts at whichever of '?' and '#' comes first: "error.html?error=x#top" becomes "error.html". A
// URL with neither comes back unchanged.
std::string withoutQueryOrFragment(const std::string& url) {
  const size_t cut = url.find_first_of("?#");
  return cut == std::string::npos ? url : url.substr(0, cut);
}

}  // namespace

// Does no more than draw the number, because self() cannot work inside a constructor: no
// shared_ptr owns the object yet. The rest of the set-up waits for init.
HBViewController::HBViewController() : identityNumber_(HBUserAgentUtil::newIdentityNumber()) {}

// Cuts off the sources of callbacks first (URL protocol, notifications, web view delegate), so
// that none of them reaches a controller whose queue and plugins are already disposed. The
// registration flag matters because viewDidLoad may never have run.
HBViewController::~HBViewController() {
  if (registeredWithURLProtocol_) HBURLProtocol::unregisterViewController(*this);
  observers_.clear();
  if (webView_) webView_->setDelegate({});
  webView_.reset();
  // No shared_ptr to this controller exists any more, so no other holder can be
  // waiting on a grant made to it: the release may hand the lock on.
  if (userAgentLockToken_ != 0 && userAgentLockToken_ == HBUserAgentUtil::currentLockToken()) {
    // releaseLock throws for a token that does not hold the lock, and an exception leaving a
    // destructor ends the process; hence the comparison with the current token first.
    HBUserAgentUtil::releaseLock(&userAgentLockToken_);
  }
  if (commandQueue_) commandQueue_->dispose();
  for (auto& [className, plugin] : pluginObjects_) plugin->dispose();
}

// Needs a shared_ptr that already owns the controller; otherwise shared_from_this throws
// std::bad_weak_ptr.
std::shared_ptr<HBViewController> HBViewController::self() {
  return std::static_pointer_cast<HBViewController>(shared_from_this());
}

std::shared_ptr<HBCommandDelegate> HBViewController::commandDelegate() const { return commandDelegate_; }

// Call it once the controller is owned by a shared_ptr and before the view loads, since
// viewDidLoad uses the delegate, settings and plugin map made here. Later calls return at once, so
// observers are not added twice.
void HBViewController::init() {
  plat::ThreadChecker::mainThread().assertOnValidThread("HBViewController::init");
  if (initialized_) return;
  std::shared_ptr<HBViewController> me = self();
  // The queue first: the delegate takes it from the controller.
  commandQueue_ = std::make_shared<HBCommandQueue>(me);
  commandDelegate_ = std::make_shared<HBCommandDelegateImpl>(me);
  observeApplication();
  std::shared_ptr<plat::Bundle> bundle = plat::Bundle::mainBundle();
  // These come from the app's information property list, not from the configuration loaded below.
  // Without a usable entry the list holds portrait alone.
  supportedOrientations_ = parseInterfaceOrientations(bundle->objectForInfoDictionaryKey("UISupportedInterfaceOrientations"));
  logStartup();
  initialized_ = true;

  HBConfiguration configuration = HBConfigLoader::loadFromBundle(*bundle);
  pluginsMap_ = configuration.pluginsMap;
  startupPluginNames_ = configuration.startupPluginNames;
  settings_ = configuration.settings;
  whitelist_ = configuration.whitelist;
  // An empty folder or page name in the configuration leaves the member's present value in place.
  if (!configuration.wwwFolderName.empty()) wwwFolderName_ = configuration.wwwFolderName;
  if (!configuration.startPage.empty()) startPage_ = configuration.startPage;
}

// Registrations are collected in observers_, which the destructor clears.
void HBViewController::observeApplication() {
  auto observe = [&](const char* name, void (HBViewController::*handler)()) {
    observers_.push_back(plat::NotificationCenter::defaultCenter().addObserver(name, plat::bindWeak(this, handler)));
  };
  observe(plat::UIApplicationWillTerminateNotification, &HBViewController::onAppWillTerminate);
  observe(plat::UIApplicationWillResignActiveNotification, &HBViewController::onAppWillResignActive);
  observe(plat::UIApplicationDidBecomeActiveNotification, &HBViewController::onAppDidBecomeActive);
  observe(plat::UIApplicationWillEnterForegroundNotification, &HBViewController::onAppWillEnterForeground);
  observe(plat::UIApplicationDidEnterBackgroundNotification, &HBViewController::onAppDidEnterBackground);
  // webViewDidFinishLoad posts this one itself; it is how an opened URL parked in openURL_ gets
  // delivered.
  observe(HBPageDidLoadNotification, &HBViewController::onPageDidLoad);
}

void HBViewController::logStartup() const {
  plat::log("Hybrid native platform version %@ is starting.", std::string(kVersion));
  const bool exitsOnSuspend =
      settingIsTrue(plat::Bundle::mainBundle()->objectForInfoDictionaryKey("UIApplicationExitsOnSuspend"));
  // The app value is the inverse of the flag: an app that exits on suspend is logged as not
  // multitasking.
  plat::log("Multi-tasking -> Device: %@, App: %@", std::string("YES"), std::string(exitsOnSuspend ? "NO" : "YES"));
  if (!hb::systemVersionAtLeast("6.0")) {
    plat::log(
        "CRITICAL: For Hybrid 3.5.0 and above, you will need to upgrade to at least iOS 6.0 or greater. Your current "
        "version of iOS is %@.",
        plat::UIDevice::currentDevice().systemVersion());
  }
}

// ---- configuration ----

plat::Value HBViewController::settingForKey(const std::string& key) const {
  // Keys are lower-cased on reading here and on writing in setSetting, so "ErrorUrl" and
  // "errorurl" name the same setting.
  return settings_[plat::text::toLower(key)];
}

void HBViewController::setSetting(plat::Value value, const std::string& key) {
  settings_.set(plat::text::toLower(key), std::move(value));
}

// Judges a string by its first character alone: "YES", "true" and "1" are true, while "no", "0",
// "01" and an empty string are false. The rotation code also uses it to read a page's answer.
bool HBViewController::settingIsTrue(const plat::Value& value) {
  if (value.isString()) {
    const std::string& text = value.asString();
    if (text.empty()) return false;
    const char c = text[0];
    return c == 'T' || c == 't' || c == 'Y' || c == 'y' || (c >= '1' && c <= '9');
  }
  return value.boolValue();
}

// ---- plugins ----

std::shared_ptr<HBPlugin> HBViewController::getCommandInstance(const std::string& serviceName) {
  // Resolves the service name, ignoring case, to a class name and then to the one instance kept
  // for that class, so two services mapped to the same class share a plugin. An unmapped service
  // gives null without a log line; a mapped class that the registry cannot create is logged as
  // well.
  plat::ThreadChecker::mainThread().assertOnValidThread("HBViewController::getCommandInstance");
  const plat::Value& className = pluginsMap_[plat::text::toLower(serviceName)];
  if (!className.isString()) return nullptr;
  auto found = pluginObjects_.find(className.asString());
  if (found != pluginObjects_.end()) return found->second;
  // The plugin is handed the web view as it is now, which is why viewDidLoad creates the view
  // before it starts plugins.
  std::shared_ptr<HBPlugin> plugin = HBPluginClassRegistry::sharedInstance().createInstance(className.asString(), webView_);
  if (!plugin) {
    plat::log("HBPlugin class %@ (pluginName: %@) does not exist.", className.asString(), serviceName);
    return nullptr;
  }
  registerPlugin(plugin, className.asString());
  return plugin;
}

// The host, the delegate and the map entry are in place before pluginInitialize runs, so a plugin
// can use them there, and a lookup of its own service finds this instance instead of creating a
// second one. An instance already stored under className is replaced.
void HBViewController::registerPlugin(const std::shared_ptr<HBPlugin>& plugin, const std::string& className) {
  plat::ThreadChecker::mainThread().assertOnValidThread("HBViewController::registerPlugin");
  if (!plugin) return;
  plugin->setViewController(std::static_pointer_cast<HBBridgeHost>(self()));
  plugin->setCommandDelegate(commandDelegate_);
  pluginObjects_[className] = plugin;
  plugin->pluginInitialize();
}

void HBViewController::registerPluginWithPluginName(const std::shared_ptr<HBPlugin>& plugin,
                                                    const std::string& className, const std::string& pluginName) {
  plat::ThreadChecker::mainThread().assertOnValidThread("HBViewController::registerPluginWithPluginName");
  if (!plugin) return;
  // Mapped before the plugin is registered, so the service name already resolves while
  // pluginInitialize runs.
  pluginsMap_.set(plat::text::toLower(pluginName), className);
  registerPlugin(plugin, className);
}

// Built on first use and then kept, so a base agent set afterwards has no effect. A base of
// "Agent/1.0" and the number 42 give "Agent/1.0 (42)", the form that
// HBUserAgentUtil::stripIdentityNumber cuts back.
std::string HBViewController::userAgent() const {
  if (userAgent_.empty()) {
    const std::string base = baseUserAgent_.empty() ? HBUserAgentUtil::originalUserAgent() : baseUserAgent_;
    userAgent_ = plat::format("%@ (%lld)", base, identityNumber_);
  }
  return userAgent_;
}

// ---- the view ----

std::shared_ptr<plat::WebView> HBViewController::newHybridViewWithFrame(const plat::Rect& frame) {
  (void)frame;
  return plat::WebView::create();
}

// Keeps a web view that already exists and makes a new one otherwise, as after viewDidUnload. It
// goes behind the other subviews so that native views stay visible above the page.
void HBViewController::createGapView() {
  const plat::Rect bounds = view()->bounds();
  if (!webView_) webView_ = newHybridViewWithFrame(bounds);
  webContentView_ = webView_->view();
  webContentView_->setFrame(bounds);
  webContentView_->setAutoresizingMask(plat::kAutoresizingFlexibleWidth | plat::kAutoresizingFlexibleHeight);
  view()->addSubview(webContentView_);
  view()->sendSubviewToBack(webContentView_.get());
}

// The order matters: storage locations, web view, delegate, preferences and plugins all have to be
// ready before the lock is requested, because the grant can start the page load within that very
// call.
void HBViewController::viewDidLoad() {
  plat::ThreadChecker::mainThread().assertOnValidThread("HBViewController::viewDidLoad");
  plat::ViewController::viewDidLoad();

  // The backup type; whatever is configured is written back as used.
  const plat::Value configured = settingForKey("BackupWebStorage");
  const std::string backupType = configured.isString() ? configured.asString() : std::string("cloud");
  setSetting(plat::Value(backupType), "BackupWebStorage");
  // Done before createGapView, while this controller has no web view that could be using the
  // databases.
  if (hb::systemVersionAtLeast("5.1")) HBLocalStorage::fixupDatabaseLocationsWithBackupType(backupType);

  createGapView();
  webViewDelegate_ = std::make_shared<HBWebViewDelegate>(std::static_pointer_cast<plat::WebViewDelegate>(self()));
  webView_->setDelegate(webViewDelegate_);
  HBURLProtocol::registerViewController(self());
  // Tells the destructor that there is a registration to undo.
  registeredWithURLProtocol_ = true;

  applyPreferences();
  // The storage plugin is used for "local" from 5.1 on, but for "cloud" only from 5.1 up to, not
  // including, 6.0. On 6.0 a "cloud" setting therefore registers nothing here.
  if (hb::systemVersionAtLeast("5.1") &&
      (backupType == "local" || (backupType == "cloud" && !hb::systemVersionAtLeast("6.0")))) {
    registerPlugin(std::make_shared<HBLocalStorage>(webView_), "HBLocalStorage");
  }
  startPlugins();
  // Registered directly, so it needs no entry in the configuration's plugin map.
  registerPlugin(std::make_shared<HBHandleOpenURL>(webView_), "HBHandleOpenURL");

  appUrl();  // settles loadFromString before the lock is asked for
  // Weak both as the owner and in the block, so a queued request does not keep the controller
  // alive. With a free lock the block runs before acquireLock returns, so this has to stay the
  // last step.
  std::weak_ptr<HBViewController> weakSelf = self();
  HBUserAgentUtil::acquireLock(weakSelf, [weakSelf](int64_t lockToken) {
    auto controller = weakSelf.lock();
    if (!controller) {
      // Granted while the controller is being torn down: pass it on.
      HBUserAgentUtil::releaseLock(&lockToken);
      return;
    }
    controller->loadStartPage(lockToken);
  });
}

// Copies settings to the web view. Several platform defaults are changed only by an explicit
// setting, so an absent value and a false one must be kept apart.
void HBViewController::applyPreferences() {
  plat::WebViewPreferences& preferences = webView_->preferences();
  preferences.scalesPageToFit = settingIsTrue(settingForKey("EnableViewportScale"));
  if (settingIsTrue(settingForKey("AllowInlineMediaPlayback"))) preferences.allowsInlineMediaPlayback = true;
  // Only a setting that is present and false lifts the requirement; an absent one leaves the
  // platform's value.
  const plat::Value requiresUserAction = settingForKey("MediaPlaybackRequiresUserAction");
  if (!requiresUserAction.isAbsent() && !settingIsTrue(requiresUserAction)) preferences.mediaPlaybackRequiresUserAction = false;

  // When present, DisallowOverscroll decides alone and UIWebViewBounce is not read: with both set
  // to false, the view still bounces.
  const plat::Value disallowOverscroll = settingForKey("DisallowOverscroll");
  bool bounce = true;
  if (!disallowOverscroll.isAbsent()) {
    bounce = !settingIsTrue(disallowOverscroll);
  } else {
    const plat::Value webViewBounce = settingForKey("UIWebViewBounce");
    if (!webViewBounce.isAbsent() && !settingIsTrue(webViewBounce)) bounce = false;
  }
  if (!bounce) webView_->scrollView()->setBounces(false);

  const plat::Value deceleration = settingForKey("UIWebViewDecelerationSpeed");
  // Only the exact, case-sensitive string "fast" leaves the scroll view's own rate. Anything else,
  // including no setting, selects the normal rate.
  if (!(deceleration.isString() && deceleration.asString() == "fast")) {
    webView_->scrollView()->setDecelerationRate(plat::ScrollViewDecelerationRate::Normal);
  }

  if (hb::systemVersionAtLeast("6.0")) {
    const plat::Value keyboard = settingForKey("KeyboardDisplayRequiresUserAction");
    // An absent setting counts as true here, unlike the options above that are passed straight to
    // settingIsTrue.
    preferences.keyboardDisplayRequiresUserAction = keyboard.isAbsent() ? true : settingIsTrue(keyboard);
    preferences.suppressesIncrementalRendering = settingIsTrue(settingForKey("SuppressesIncrementalRendering"));
  }
  if (hb::systemVersionAtLeast("7.0")) {
    preferences.gapBetweenPages = settingForKey("GapBetweenPages").doubleValue();
    preferences.pageLength = settingForKey("PageLength").doubleValue();
    preferences.paginationBreakingMode =
        static_cast<plat::WebViewPaginationBreakingMode>(indexOf(settingForKey("PaginationBreakingMode"), kPaginationBreakingModes));
    preferences.paginationMode =
        static_cast<plat::WebViewPaginationMode>(indexOf(settingForKey("PaginationMode"), kPaginationModes));
  }
}

// The names are service names, resolved in the same way as commands. The returned plugin can be
// ignored because getCommandInstance has already stored and initialized it, and a name that yields
// no plugin does not stop the others.
void HBViewController::startPlugins() {
  if (startupPluginNames_.empty()) return;
  HBTimer::start("TotalPluginStartup");
  for (const std::string& name : startupPluginNames_) {
    HBTimer::start(name);
    getCommandInstance(name);
    HBTimer::stop(name);
  }
  HBTimer::stop("TotalPluginStartup");
}

void HBViewController::loadStartPage(int64_t lockToken) {
  // Stored before anything else, so that the end of the load, viewDidUnload or the destructor can
  // give the lock back.
  userAgentLockToken_ = lockToken;
  // Must come before the request, as the web view takes its agent from this registered default. It
  // throws if the token no longer holds the lock.
  HBUserAgentUtil::setUserAgent(userAgent(), lockToken);
  if (std::optional<plat::Url> url = appUrl()) {
    plat::UrlRequest request(*url);
    request.timeoutInterval = kStartPageTimeout;
    webView_->loadRequest(request);
    return;
  }
  const std::string message =
      plat::format("ERROR: Start Page at '%@/%@' was not found.", wwwFolderName_, startPage_);
  plat::logLine(message);
  if (std::optional<plat::Url> error = errorUrl()) {
    // A reference holding only a query keeps the error page's path and replaces any query it had:
    // "error.html?a=1" becomes "error.html?error=...".
    std::optional<plat::Url> page = plat::Url::parse("?error=" + plat::text::percentEscape(message), *error);
    if (page) {
      plat::logLine(page->absoluteString());
      webView_->loadRequest(plat::UrlRequest(*page));
      return;
    }
  }
  // The last resort when there is no usable error page: the message itself is shown as the page.
  webView_->loadHTMLString(plat::format("<html><body> %@ </body></html>", message), std::nullopt);
}

// Tries a start page that is a full URL, then a web folder that is one, then a bundled file. It is
// more than a getter: a file that cannot be found sets loadFromString_, which
// shouldStartLoadWithRequest uses up later.
std::optional<plat::Url> HBViewController::appUrl() {
  plat::ThreadChecker::mainThread().assertOnValidThread("HBViewController::appUrl");
  if (startPage_.find("://") != std::string::npos) return plat::Url::parse(startPage_);
  if (wwwFolderName_.find("://") != std::string::npos) return plat::Url::parse(wwwFolderName_ + "/" + startPage_);
  // A query or fragment is not part of a file's name. "index.html?x=1#top" is looked up as
  // "index.html", and "?x=1#top" is then resolved against the file's URL.
  const size_t cut = startPage_.find_first_of("?#");
  const std::string path = cut == std::string::npos ? startPage_ : startPage_.substr(0, cut);
  std::optional<std::filesystem::path> found = commandDelegate_ ? commandDelegate_->pathForResource(path) : std::nullopt;
  if (!found) {
    loadFromString_ = true;
    return std::nullopt;
  }
  plat::Url url = plat::Url::fileUrl(*found);
  if (cut != std::string::npos) {
    // If the remainder does not parse, the page is still loaded, without its query and fragment.
    if (std::optional<plat::Url> withRest = plat::Url::parse(startPage_.substr(cut), url)) return withRest;
  }
  return url;
}

// Takes a full URL as it is and looks up anything else as a resource. Unlike appUrl it leaves
// loadFromString_ alone, so it can be called at any time; no setting or no such file gives
// nullopt.
std::optional<plat::Url> HBViewController::errorUrl() const {
  const plat::Value setting = settingForKey("ErrorUrl");
  if (!setting.isString()) return std::nullopt;
  const std::string& text = setting.asString();
  if (text.find("://") != std::string::npos) return plat::Url::parse(text);
  std::optional<std::filesystem::path> found = commandDelegate_ ? commandDelegate_->pathForResource(text) : std::nullopt;
  if (!found) return std::nullopt;
  return plat::Url::fileUrl(*found);
}

// Without a whitelist, as before init, every URL is allowed.
bool HBViewController::URLisAllowed(const plat::Url& url) const { return !whitelist_ || whitelist_->URLIsAllowed(url); }

void HBViewController::javascriptAlert(const std::string& text) {
  plat::ThreadChecker::mainThread().assertOnValidThread("HBViewController::javascriptAlert");
  if (commandDelegate_) commandDelegate_->evalJs(plat::format("alert('%@');", text));
}

// ---- class operations ----

plat::Value HBViewController::getBundlePlist(const std::string& name) {
  // A missing list and an unreadable one both give an empty value; the caller cannot tell them
  // apart.
  std::optional<std::filesystem::path> path = plat::Bundle::mainBundle()->pathForResource(name, "plist");
  if (!path) return plat::Value();
  std::optional<plat::Value> list = plat::plist::readFile(*path);
  return list ? *list : plat::Value();
}

std::optional<std::filesystem::path> HBViewController::applicationDocumentsDirectory() {
  return plat::Sandbox::current().documentsDirectory();
}

// Looks only at the first URL type and its first scheme. If either is missing or the scheme is not
// a string, later entries are not tried.
std::optional<std::string> HBViewController::appURLScheme() {
  const plat::Value types = plat::Bundle::mainBundle()->objectForInfoDictionaryKey("CFBundleURLTypes");
  if (!types.isArray() || types.asArray().empty()) return std::nullopt;
  const plat::Value& schemes = types.asArray().front()["CFBundleURLSchemes"];
  if (!schemes.isArray() || schemes.asArray().empty() || !schemes.asArray().front().isString()) return std::nullopt;
  return schemes.asArray().front().asString();
}

// ---- memory and unloading ----

void HBViewController::didReceiveMemoryWarning() {
  // One plugin with a pending operation is enough to hold back the base class's purge. The loop
  // still visits the rest, so each pending plugin gets its log line.
  plat::ThreadChecker::mainThread().assertOnValidThread("HBViewController::didReceiveMemoryWarning");
  bool pending = false;
  for (const auto& [className, plugin] : pluginObjects_) {
    if (!plugin->hasPendingOperation()) continue;
    plat::log("Plugin '%@' has a pending operation, memory purge is delayed for didReceiveMemoryWarning.", className);
    pending = true;
  }
  if (pending) return;
  plat::ViewController::didReceiveMemoryWarning();
}

void HBViewController::viewDidUnload() {
  plat::ThreadChecker::mainThread().assertOnValidThread("HBViewController::viewDidUnload");
  if (webView_) webView_->setDelegate({});
  webView_.reset();
  // With the delegate gone, no finish or failure callback can return the lock any more, so it is
  // returned here. If the load had already ended the token is 0 and this does nothing.
  HBUserAgentUtil::releaseLock(&userAgentLockToken_);
}

// ---- rotation ----

std::vector<int> HBViewController::parseInterfaceOrientations(const plat::Value& orientations) {
  std::vector<int> numbers;
  if (orientations.isArray()) {
    for (const plat::Value& item : orientations.asArray()) {
      if (!item.isString()) continue;
      for (const OrientationName& known : kOrientationNames) {
        if (item.asString() == known.name) numbers.push_back(known.number);
      }
    }
  }
  // The result is never empty: portrait stands in when nothing was recognized.
  if (numbers.empty()) numbers.push_back(1);
  return numbers;
}

// Gives the page's angle in degrees: 1 becomes 0, 2 becomes 180, 3 becomes 90 and 4 becomes -90.
// Unknown numbers count as upright.
int HBViewController::mapIosOrientationToJsOrientation(int orientation) {
  switch (orientation) {
    case 2: return 180;
    case 3: return 90;
    case 4: return -90;
    default: return 0;
  }
}

bool HBViewController::supportsOrientation(int orientation) const {
  for (int supported : supportedOrientations_) {
    if (supported == orientation) return true;
  }
  return false;
}

// The page is asked first, with the angle in degrees, and any non-empty answer is final: "true"
// allows the rotation and "false" refuses it, whatever the app supports. Without a web view or an
// answer, the supported orientations decide.
bool HBViewController::shouldAutorotateToInterfaceOrientation(plat::InterfaceOrientation orientation) {
  const int number = static_cast<int>(orientation);
  const std::string answer = webView_ ? webView_->stringByEvaluatingJavaScriptFromString(plat::format(
                                            "window.shouldRotateToOrientation && window.shouldRotateToOrientation(%ld);",
                                            static_cast<int64_t>(mapIosOrientationToJsOrientation(number))))
                                      : std::string();
  if (!answer.empty()) return settingIsTrue(plat::Value(answer));
  return supportsOrientation(number);
}

// Sets bit n for orientation n, so allowing 1 and 3 gives 2 + 8 = 10. Each of the four is put to
// the page separately, and a page that refuses them all yields 0.
plat::InterfaceOrientationMask HBViewController::supportedInterfaceOrientations() {
  plat::InterfaceOrientationMask mask = 0;
  for (int number = 1; number <= 4; ++number) {
    if (shouldAutorotateToInterfaceOrientation(static_cast<plat::InterfaceOrientation>(number))) mask += 1u << number;
  }
  return mask;
}

// ---- navigation and page loads ----

bool HBViewController::shouldStartLoadWithRequest(plat::WebView& webView, const plat::UrlRequest& request,
                                                  plat::WebViewNavigationType navigationType) {
  // The first matching rule settles the navigation, so the order is part of the policy. True lets
  // the web view load the URL; false means it was refused or dealt with elsewhere.
  plat::ThreadChecker::mainThread().assertOnValidThread("HBViewController::shouldStartLoadWithRequest");
  const plat::Url& url = request.url;
  // Checked before the queue sees the signal, so a refused one runs no commands.
  if (HBBridgeSignals::isSignal(url) && !mayTakeBridgeSignal(webView, request)) {
    const std::optional<plat::UrlRequest>& shown = webView.request();
    plat::log("Refused a bridge signal from %@", shown ? shown->url.absoluteString() : std::string());
    return false;
  }
  // A signal that was handled ends here: it is a message to the native side, not a page to load.
  if (commandQueue_ && commandDelegate_ && HBBridgeSignals::handleNavigation(url, *commandQueue_, *commandDelegate_)) {
    return false;
  }
  // A copy: a plugin may register others while it is asked.
  const auto plugins = pluginObjects_;
  for (const auto& [className, plugin] : plugins) {
    // Only plugins that implement the interface are asked, in the map's order, and the first to
    // override ends the search.
    auto* overriding = dynamic_cast<HBNavigationOverriding*>(plugin.get());
    if (overriding && overriding->shouldOverrideLoadWithRequest(request, navigationType)) return false;
  }
  if (url.isFileUrl()) return true;
  // Set when the start page's file was missing. It lets one navigation past the rules below, which
  // would refuse a string load that arrives with an "about" URL, and is then cleared so that the
  // next one is judged normally.
  if (loadFromString_) {
    loadFromString_ = false;
    return true;
  }
  const std::string scheme = plat::text::toLower(url.scheme());
  if (scheme == "tel") return true;
  if (scheme == "about") return false;
  if (scheme == "data") return true;
  // Once the whitelist knows the scheme, its verdict on the URL is final: a refused address is not
  // offered to other apps.
  if (whitelist_ && whitelist_->schemeIsAllowed(url.scheme())) return whitelist_->URLIsAllowed(url);

  // Reached by schemes the whitelist does not cover, or by whatever remains when there is none.
  // The system opens the URL if it can; otherwise it is announced to the plugins. The web view
  // does not load it in either case.
  plat::Application& application = plat::Application::sharedApplication();
  if (application.canOpenURL(url)) {
    application.openURL(url);
  } else {
    plat::NotificationCenter::defaultCenter().post(HBPluginHandleOpenURLNotification,
                                                   plat::NotificationObject::payload(url));
  }
  return false;
}

bool HBViewController::mayTakeBridgeSignal(const plat::WebView& webView, const plat::UrlRequest& request) const {
  const std::optional<plat::UrlRequest>& shown = webView.request();
  // With no page shown yet there is no document to judge, so the signal is refused.
  if (!shown || !HBDocumentMayUseBridge(shown->url, whitelist_.get())) return false;
  // A frame's navigation asks this policy too, and may carry a batch of its
  // own; the page's own fragment change is the top-level one, to the page
  // shown. The engine cannot always tell a frame's fragment change from the
  // page's (it knows a frame by its element's source), so the page must match.
  const bool topLevel = request.mainDocumentUrl && *request.mainDocumentUrl == request.url &&
                        HBWebViewDelegate::requestIsEqualToRequestAfterStrippingFragments(request, *shown);
  // A frame may still send a signal that carries no commands; one that brings its own batch has to
  // be the top-level page's.
  return topLevel || !HBBridgeSignals::carriesCommands(request.url);
}

void HBViewController::webViewDidStartLoad(plat::WebView& webView) {
  plat::ThreadChecker::mainThread().assertOnValidThread("HBViewController::webViewDidStartLoad");
  (void)webView;
  plat::logLine("Resetting plugins due to page load.");
  // The request count belongs to the page being left and starts afresh for the new one.
  if (commandQueue_) commandQueue_->resetRequestId();
  plat::NotificationCenter::defaultCenter().post(HBPluginResetNotification, plat::NotificationObject(webView_));
}

void HBViewController::webViewDidFinishLoad(plat::WebView& webView) {
  plat::ThreadChecker::mainThread().assertOnValidThread("HBViewController::webViewDidFinishLoad");
  const std::optional<plat::UrlRequest>& request = webView.request();
  plat::log("Finished load of: %@", request ? request->url.absoluteString() : std::string());
  // The page has loaded with its agent, so the next waiting controller may set its own. Later
  // loads in this view arrive with a token of 0, which releaseLock ignores.
  HBUserAgentUtil::releaseLock(&userAgentLockToken_);
  plat::Application::sharedApplication().setNetworkActivityIndicatorVisible(false);
  // Posted after the lock is released; onPageDidLoad in this class is among the observers.
  plat::NotificationCenter::defaultCenter().post(HBPageDidLoadNotification, plat::NotificationObject(webView_));
}

bool HBViewController::shouldShowErrorPageFor(const plat::Error& error) const {
  // A cancelled load was replaced by another, and the tracker's notice only
  // says a new navigation began: neither failed the page.
  if (error.domain == plat::kUrlErrorDomain && error.code == plat::kUrlErrorCancelled) return false;
  // Matched by domain alone, whatever the code.
  if (error.domain == HBWebViewDelegateErrorDomain) return false;
  return true;
}

void HBViewController::didFailLoadWithError(plat::WebView& webView, const plat::Error& error) {
  plat::ThreadChecker::mainThread().assertOnValidThread("HBViewController::didFailLoadWithError");
  // Comes before the early returns, so that no kind of failure leaves other controllers waiting.
  HBUserAgentUtil::releaseLock(&userAgentLockToken_);
  const std::string message = plat::format("Failed to load webpage with error: %@", error.localizedDescription());
  plat::logLine(message);
  if (!shouldShowErrorPageFor(error)) return;
  std::optional<plat::Url> errorPage = errorUrl();
  if (!errorPage) return;
  // The error page failing itself must not bring itself up again, endlessly.
  const std::optional<plat::UrlRequest>& failing = webView.request();
  // The failing address carries the "?error=..." added below while the configured one may not, so
  // both are compared without query and fragment: "error.html?error=x" matches "error.html".
  if (failing && withoutQueryOrFragment(failing->url.absoluteString()) ==
                     withoutQueryOrFragment(errorPage->absoluteString())) {
    return;
  }
  std::optional<plat::Url> page = plat::Url::parse("?error=" + plat::text::percentEscape(message), *errorPage);
  if (!page) return;
  plat::logLine(page->absoluteString());
  webView.loadRequest(plat::UrlRequest(*page));
}

// ---- opened URLs and the life cycle ----

void HBViewController::processOpenUrl(const plat::Url& url, bool pageLoaded) {
  plat::ThreadChecker::mainThread().assertOnValidThread("HBViewController::processOpenUrl");
  if (!webView_) return;
  if (!pageLoaded) {
    const std::string readyState = webView_->stringByEvaluatingJavaScriptFromString("document.readyState");
    if (readyState != "loaded" && readyState != "complete") {
      // There is room for one URL: a second that arrives before the page is ready replaces the
      // first.
      openURL_ = url;
      return;
    }
  }
  // The typeof test makes this harmless on a page that defines no handler, and the URL is turned
  // into a JavaScript literal so that quotes in it cannot break the script.
  webView_->stringByEvaluatingJavaScriptFromString(
      plat::format("if (typeof handleOpenURL === 'function') { handleOpenURL(%@);}",
                   HBHandleOpenURL::javascriptStringLiteral(url.absoluteString())));
}

void HBViewController::onPageDidLoad() {
  plat::ThreadChecker::mainThread().assertOnValidThread("HBViewController::onPageDidLoad");
  if (!openURL_) return;
  const plat::Url url = *openURL_;
  // Cleared before delivery, so another page-load notice during the call does not deliver the same
  // URL twice. Passing true below keeps it from being parked again.
  openURL_.reset();
  processOpenUrl(url, true);
}

// This handler and the three after it turn app states into document events. The two for leaving,
// 'resign' and 'pause', pass false as evalJs's second argument, while 'resume' and 'active' use
// its default.
void HBViewController::onAppWillResignActive() {
  plat::ThreadChecker::mainThread().assertOnValidThread("HBViewController::onAppWillResignActive");
  if (commandDelegate_) commandDelegate_->evalJs("hybrid.fireDocumentEvent('resign');", false);
}

void HBViewController::onAppDidEnterBackground() {
  plat::ThreadChecker::mainThread().assertOnValidThread("HBViewController::onAppDidEnterBackground");
  if (commandDelegate_) commandDelegate_->evalJs("hybrid.fireDocumentEvent('pause', null, true);", false);
}

void HBViewController::onAppWillEnterForeground() {
  plat::ThreadChecker::mainThread().assertOnValidThread("HBViewController::onAppWillEnterForeground");
  if (commandDelegate_) commandDelegate_->evalJs("hybrid.fireDocumentEvent('resume');");
}

void HBViewController::onAppDidBecomeActive() {
  plat::ThreadChecker::mainThread().assertOnValidThread("HBViewController::onAppDidBecomeActive");
  if (commandDelegate_) commandDelegate_->evalJs("hybrid.fireDocumentEvent('active');");
}

// Empties the temporary directory but keeps the directory itself.
void HBViewController::onAppWillTerminate() {
  plat::ThreadChecker::mainThread().assertOnValidThread("HBViewController::onAppWillTerminate");
  const std::filesystem::path folder = plat::Sandbox::current().temporaryDirectory();
  std::error_code listError;
  // Paths are collected before anything is deleted, because whether a directory iterator notices
  // removals made during the walk is unspecified.
  std::vector<std::filesystem::path> entries;
  // The error_code forms do not throw on file system errors: a folder that cannot be opened gives
  // an empty list, and an error midway ends the walk with the paths found so far.
  for (std::filesystem::directory_iterator it(folder, listError), end; !listError && it != end; it.increment(listError)) {
    entries.push_back(it->path());
  }
  for (const std::filesystem::path& entry : entries) {
    // A fresh code for each entry, so one failed deletion is logged and the rest are still tried.
    std::error_code error;
    std::filesystem::remove_all(entry, error);
    if (error) plat::log("Failed to delete: %@ (error: %@)", entry.string(), error.message());
  }
}
