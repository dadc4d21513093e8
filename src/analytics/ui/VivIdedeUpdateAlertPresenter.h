#pragma once
// The update check on the platform's screen: its alert as a platform alert
// view, and the page it opens handed to the application. The application
// installs it when it starts the analytics client.

#include "analytics/services/VivIdedeCheckUpdate.h"

class VivIdedeUpdateAlertPresenter : public VivIdedeUpdatePresenter {
 public:
  void showAlert(const std::string& title, const std::string& message, const std::string& cancelButtonTitle,
                 const std::string& otherButtonTitle, std::function<void(int64_t buttonIndex)> clicked) override;
  void openURL(const plat::Url& url) override;
};
