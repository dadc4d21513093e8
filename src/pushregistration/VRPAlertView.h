#pragma once
// The alert the client shows for a message that arrives while the
// application is in the foreground: a platform alert that is its own
// delegate and hands the pressed button's index to a block.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/alert_view.h"

class VRPAlertView : public plat::AlertView, public plat::AlertViewDelegate {
 public:
  using AlertBlock = std::function<void(int64_t buttonIndex)>;

  // Main thread. Makes the alert with the cancel button first and the other
  // titles after it, in order, shows it and returns it.
  static std::shared_ptr<VRPAlertView> showWithTitle(std::string title, std::string message, AlertBlock block,
                                                     std::optional<std::string> cancelButtonTitle,
                                                     const std::vector<std::string>& otherButtonTitles);

  VRPAlertView(std::string title, std::string message, std::optional<std::string> cancelButtonTitle)
      : plat::AlertView(std::move(title), std::move(message), std::move(cancelButtonTitle)) {}

  const AlertBlock& alertBlock() const { return alertBlock_; }
  void setAlertBlock(AlertBlock block) { alertBlock_ = std::move(block); }

  void alertViewClickedButtonAtIndex(plat::AlertView& alertView, int64_t buttonIndex) override;

 private:
  AlertBlock alertBlock_;
};
