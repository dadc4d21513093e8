#pragma once
// Asks the update service whether a newer version of the application exists.
// By default a reply that says so shows an alert with the new version's notes
// and a button that opens the application's page; a host that sets a
// delegate gets every reply instead. Any thread; the requests run on the
// client's second queue, the alert and the delegate on the main thread.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/notifications/notification_center.h"
#include "platform/foundation/url/url.h"
#include "platform/foundation/value/value.h"

// What the update check shows and opens on the screen. The platform's alert
// and URL opening stand behind it (analytics/ui, installed by the
// application), so that the client's wire code carries no user interface.
class VivIdedeUpdatePresenter {
 public:
  virtual ~VivIdedeUpdatePresenter() = default;
  // Main thread. An alert with the cancel button (index 0) and one other
  // (index 1); `clicked` gets the index of the button the user taps.
  virtual void showAlert(const std::string& title, const std::string& message, const std::string& cancelButtonTitle,
                         const std::string& otherButtonTitle, std::function<void(int64_t buttonIndex)> clicked) = 0;
  // Main thread. Hands the URL to the application that opens it.
  virtual void openURL(const plat::Url& url) = 0;
};

class VivIdedeCheckUpdate {
 public:
  static constexpr const char* kPath = "/api/check_app_update";
  static constexpr const char* kSelectorRefused =
      "[VivIdede checkUpdate:selector] selector must have one parameter of NSDictionary * !";

  // The method of the delegate that receives a reply: the reply object with
  // "current_version" added (absent when the reply was no JSON object).
  template <class Delegate>
  using Selector = void (Delegate::*)(const plat::Value& updateInfo);

  static VivIdedeCheckUpdate& sharedInstance();

  // Scheme, host and port of the primary and the fallback update service
  // (configuration; tests point them at servers of their own).
  static void setServiceURLs(std::string primary, std::string fallback);
  // Where alerts show and pages open; without one a newer version is only
  // logged.
  void setPresenter(std::shared_ptr<VivIdedeUpdatePresenter> presenter);

  // A check with the texts stored last.
  void checkUpdate();
  // Stores the three texts for this check and the later ones, then checks;
  // before the application key is known, the check waits for the key.
  void checkUpdate(std::string title, std::string cancelButtonTitle, std::string otherButtonTitles);
  // From now on every reply goes to `selector` of `delegate` on the main
  // thread, and no alert shows; then checks. The delegate is held weakly:
  // once it is gone, replies go nowhere. A missing delegate or selector is
  // refused with a log line, keeping the earlier ones.
  template <class Delegate>
  void checkUpdateWithDelegate(const std::shared_ptr<Delegate>& delegate, Selector<Delegate> selector) {
    if (!delegate || !selector) {
      refuseSelector();
      return;
    }
    std::weak_ptr<Delegate> weak = delegate;
    setUpdateDelegate(delegate, [weak, selector](const plat::Value& updateInfo) {
      if (std::shared_ptr<Delegate> alive = weak.lock()) ((*alive).*selector)(updateInfo);
    });
    checkUpdate();
  }

  // Main thread. The alert's other button (1) opens the application's page
  // when it is a web or store address; any other button does nothing.
  void alertViewClickedButtonAtIndex(int64_t buttonIndex);

  std::string appHomeUrl() const;
  std::string updateTitle() const;
  std::string updateCancelButtonTitle() const;
  std::string updateOtherButtonTitles() const;
  // The last reply (absent when it was no JSON object).
  plat::Value updateInfo() const;
  bool checkUpdateJobFlag() const;
  std::string description() const;

  void gotAppkey();

  void resetForTesting();

 private:
  struct Texts {
    std::string title;
    std::string cancel;
    std::string other;
  };

  VivIdedeCheckUpdate();
  // The texts from the main bundle's strings, with their defaults.
  static Texts defaultTexts();
  static void refuseSelector();
  void setUpdateDelegate(std::weak_ptr<void> delegate, std::function<void(const plat::Value&)> selector);

  // On the queue: the primary service, then the fallback.
  void checkAppUpdateResult();
  // The reply's body; nullopt when the service gave none or an error page.
  std::optional<plat::Data> getData(const std::string& url);
  plat::Value::Dictionary setAppUpdateData() const;
  void excuteUpdate(const plat::Data& body);
  // Main thread.
  void appUpdateWithAlert(const plat::Value::Dictionary& updateInfo);
  std::shared_ptr<VivIdedeUpdatePresenter> presenter() const;

  mutable std::mutex mutex_;  // the host's threads, the queue and the main thread
  Texts texts_;
  std::string appHomeUrl_;
  std::weak_ptr<void> updateDelegate_;
  std::function<void(const plat::Value&)> appUpdateSelector_;
  plat::Value updateInfo_;
  bool checkUpdateJobFlag_ = false;
  std::shared_ptr<VivIdedeUpdatePresenter> presenter_;
  plat::ObserverToken gotAppkeyObserver_;
};
