/*
 * Builds an alert, makes it its own delegate, shows it and passes a button press on to the stored
 * block.
 */
#include "pushregistration/VRPAlertView.h"

std::shared_ptr<VRPAlertView> VRPAlertView::showWithTitle(std::string title, std::string message, AlertBlock block,
                                                          std::optional<std::string> cancelButtonTitle,
                                                          const std::vector<std::string>& otherButtonTitles) {
  auto alert = std::make_shared<VRPAlertView>(std::move(title), std::move(message), std::move(cancelButtonTitle));
  alert->setDelegate(std::static_pointer_cast<plat::AlertViewDelegate>(alert));
  // Set before show(), as are the extra buttons, so the alert is complete once it appears.
  alert->setAlertBlock(std::move(block));
  for (const std::string& other : otherButtonTitles) alert->addButtonWithTitle(other);
  alert->show();
  return alert;
}

void VRPAlertView::alertViewClickedButtonAtIndex(plat::AlertView&, int64_t buttonIndex) {
  // Without a block the press is ignored.
  if (alertBlock_) alertBlock_(buttonIndex);
}
