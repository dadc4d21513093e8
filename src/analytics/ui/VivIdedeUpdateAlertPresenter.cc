/*
 * Shows an update prompt as a platform alert and opens pages through the application object.
 * showAlert builds an alert that is its own delegate, so a tap comes back to the same object,
 * which passes the button's index to the caller's callback.
 */
#include "analytics/ui/VivIdedeUpdateAlertPresenter.h"

#include <memory>

#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"

namespace {

// An alert that tells its own block which button was tapped; the platform
// keeps it while it shows.
class UpdateAlertView : public plat::AlertView, public plat::AlertViewDelegate {
 public:
  UpdateAlertView(std::string title, std::string message, std::string cancelButtonTitle,
                  std::function<void(int64_t)> clicked)
      : plat::AlertView(std::move(title), std::move(message), std::move(cancelButtonTitle)),
        clicked_(std::move(clicked)) {}

  void alertViewClickedButtonAtIndex(plat::AlertView&, int64_t buttonIndex) override {
    // Calling an empty std::function would throw, so a caller that wants no answer may pass none.
    if (clicked_) clicked_(buttonIndex);
  }

 private:
  std::function<void(int64_t)> clicked_;
};

}  // namespace

void VivIdedeUpdateAlertPresenter::showAlert(const std::string& title, const std::string& message,
                                             const std::string& cancelButtonTitle, const std::string& otherButtonTitle,
                                             std::function<void(int64_t buttonIndex)> clicked) {
  // Shared ownership is needed because showAlert returns without waiting for a tap and its local
  // pointer ends there.
  auto alert = std::make_shared<UpdateAlertView>(title, message, cancelButtonTitle, std::move(clicked));
  alert->addButtonWithTitle(otherButtonTitle);
  // The cast shares ownership with the alert itself, so no second object or separate count is
  // created.
  alert->setDelegate(std::static_pointer_cast<plat::AlertViewDelegate>(alert));
  alert->show();
}

void VivIdedeUpdateAlertPresenter::openURL(const plat::Url& url) {
  plat::Application::sharedApplication().openURL(url);
}
