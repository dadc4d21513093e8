#pragma once
// The screen on which the user types a card by hand or confirms a scanned
// one: a grouped table of input rows (number, expiry, CVV, postal code) in a
// scroll view, beside or below the card picture. Every change is validated;
// Done is enabled only when every field is; the focus moves on to the next
// empty field when one becomes complete. Done and Cancel are answered
// through the navigation controller's payment delegate. Main thread.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cardscanner/CardEyeWrongInitializerException.h"
#include "cardscanner/core/CardEyeContext.h"
#include "cardscanner/core/CardEyeCreditCardInfo.h"
#include "cardscanner/entry/CardEyeDataEntryHost.h"
#include "cardscanner/entry/CardEyeFieldDelegates.h"
#include "cardscanner/entry/CardEyeTableViewSections.h"
#include "platform/foundation/notifications/notification_center.h"
#include "platform/foundation/value/value.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

class CardEyeMultipleFieldTableViewCell;

class CardEyeDataEntryViewController : public plat::ViewController {
 public:
  // Refused: throws CardEyeWrongInitializerException.
  CardEyeDataEntryViewController();
  // An empty card; the caller then sets the card, picture and mode.
  CardEyeDataEntryViewController(std::shared_ptr<CardEyeContext> context, bool statusBarHidden);
  ~CardEyeDataEntryViewController() override;

  // ---- what the caller sets before the view loads ----
  const std::shared_ptr<CardEyeCreditCardInfo>& cardInfo() const { return cardInfo_; }
  void setCardInfo(std::shared_ptr<CardEyeCreditCardInfo> cardInfo) { cardInfo_ = std::move(cardInfo); }
  const std::shared_ptr<plat::Image>& cardImage() const { return cardImage_; }
  void setCardImage(std::shared_ptr<plat::Image> image) { cardImage_ = std::move(image); }
  bool manualEntry() const { return manualEntry_; }
  void setManualEntry(bool manualEntry) { manualEntry_ = manualEntry; }
  // Set and read back by the scan screen; not used here.
  plat::Point cardImageCenter() const { return cardImageCenter_; }
  void setCardImageCenter(plat::Point center) { cardImageCenter_ = center; }
  plat::Size cardImageSize() const { return cardImageSize_; }
  void setCardImageSize(plat::Size size) { cardImageSize_ = size; }
  // The floating card picture handed over by the scan screen, released once
  // the picture has arrived here.
  const std::shared_ptr<plat::View>& floatingCardView() const { return floatingCardView_; }
  void setFloatingCardView(std::shared_ptr<plat::View> view) { floatingCardView_ = std::move(view); }
  const std::shared_ptr<plat::Window>& floatingCardWindow() const { return floatingCardWindow_; }
  void setFloatingCardWindow(std::shared_ptr<plat::Window> window) { floatingCardWindow_ = std::move(window); }
  const std::shared_ptr<plat::Window>& priorKeyWindow() const { return priorKeyWindow_; }
  void setPriorKeyWindow(std::shared_ptr<plat::Window> window) { priorKeyWindow_ = std::move(window); }

  // ---- what the screen built ----
  bool collectExpiry() const { return collectExpiry_; }
  bool collectCVV() const { return collectCVV_; }
  bool collectPostalCode() const { return collectPostalCode_; }
  bool statusBarHidden() const { return statusBarHidden_; }
  const std::shared_ptr<CardEyeContext>& context() const { return context_; }
  // Null for a field that is not shown.
  const std::shared_ptr<plat::TextField>& numberTextField() const { return numberTextField_; }
  const std::shared_ptr<plat::TextField>& expiryTextField() const { return expiryTextField_; }
  const std::shared_ptr<plat::TextField>& cvvTextField() const { return cvvTextField_; }
  const std::shared_ptr<plat::TextField>& postalCodeTextField() const { return postalCodeTextField_; }
  // The shown fields in screen order: the order the focus moves in.
  const std::vector<std::shared_ptr<plat::TextField>>& visibleTextFields() const { return visibleTextFields_; }
  const std::shared_ptr<plat::ImageView>& cardView() const { return cardView_; }
  const std::shared_ptr<plat::ScrollView>& scrollView() const { return scrollView_; }
  const std::shared_ptr<plat::TableView>& tableView() const { return tableView_; }
  const std::shared_ptr<CardEyeSectionBasedTableViewDelegate>& tableViewDelegate() const { return tableViewDelegate_; }
  const std::shared_ptr<CardEyeCVVTextFieldDelegate>& cvvRowTextFieldDelegate() const { return cvvRowTextFieldDelegate_; }
  const std::shared_ptr<plat::Button>& doneButton() const { return doneButton_; }
  const std::shared_ptr<plat::Button>& leftButton() const { return leftButton_; }
  const std::shared_ptr<plat::View>& leftTableBorderForIOS7() const { return leftTableBorder_; }
  const std::shared_ptr<plat::View>& rightTableBorderForIOS7() const { return rightTableBorder_; }
  CardEyeCardType cardTypeForLogo() const { return cardTypeForLogo_; }
  plat::Rect relevantViewFrame() const { return relevantViewFrame_; }
  // Kept as given; nothing reads them.
  const plat::Value& inputViewInfo() const { return inputViewInfo_; }
  plat::Size notificationSize() const { return notificationSize_; }

  // ---- actions and checks ----
  // The bar buttons: tell the delegate of a cancel, hand it the card, or go
  // back to the camera.
  void cancel();
  void done();
  void popToTop();
  // Enables Done exactly when every shown field is valid; returns that.
  bool validate();
  // Month and year set, and the first day of the month after the expiry
  // (local time) neither before now nor more than 15 years ahead.
  static bool cardExpiryIsValid(const CardEyeCreditCardInfo& cardInfo);
  // The card type's security-code length, or 4 while the type is unknown.
  int64_t cvvLength() const;
  std::string cvvPlaceholder() const;
  // Focus to the first empty field after `field` (from the first when null,
  // absent or the last), not wrapping round; it stays when none is empty.
  void advanceToNextEmptyFieldFrom(const plat::TextField* field);

  // ---- change handlers ----
  void cardNumberDidChange(const plat::Notification& notification);
  void expiryDidChange(const plat::Notification& notification);
  void cvvDidChange(const plat::Notification& notification);
  void postalCodeDidChange(const plat::Notification& notification);
  void updateCardLogo();
  void updateCvvColor();

  // ---- layout ----
  void keyboardWillMove(const plat::Notification& notification);
  void layoutForCurrentOrientation();
  void calculateRelevantViewFrame();
  bool isWideScreenMode() const;
  void showTableBorders(bool show);

  // ---- view controller ----
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void willRotateToInterfaceOrientation(plat::InterfaceOrientation orientation, double duration) override;
  void didRotateFromInterfaceOrientation(plat::InterfaceOrientation from) override;
  bool prefersStatusBarHidden() override { return statusBarHidden_; }
  plat::StatusBarStyle preferredStatusBarStyle() override { return plat::StatusBarStyle::Default; }

 private:
  CardEyeDataEntryHost* host() const;
  std::string localized(const char* key) const;
  plat::TextAlignment textAlignment() const;
  plat::Color validTextColor() const;
  void buildRows(std::vector<CardEyeTableRow>& rows);
  std::shared_ptr<CardEyeMultipleFieldTableViewCell> makeRow();
  void layoutScreen();
  void arriveFloatingCard();
  void releaseFloatingCard();
  void focusFirstEmptyFieldLater(double delay);
  void stopObserving();

  std::shared_ptr<CardEyeCreditCardInfo> cardInfo_;
  std::shared_ptr<plat::Image> cardImage_;
  std::shared_ptr<plat::ImageView> cardView_;
  plat::Point cardImageCenter_;
  plat::Size cardImageSize_;
  std::shared_ptr<plat::View> floatingCardView_;
  std::shared_ptr<plat::Window> floatingCardWindow_;
  std::shared_ptr<plat::Window> priorKeyWindow_;
  bool manualEntry_ = false;
  bool collectExpiry_ = false;
  bool collectCVV_ = false;
  bool collectPostalCode_ = false;
  std::shared_ptr<plat::TextField> expiryTextField_;
  std::shared_ptr<plat::TextField> numberTextField_;
  std::shared_ptr<plat::TextField> cvvTextField_;
  std::shared_ptr<plat::TextField> postalCodeTextField_;
  bool statusBarHidden_ = false;
  std::shared_ptr<plat::ScrollView> scrollView_;
  std::shared_ptr<plat::TableView> tableView_;
  plat::Value inputViewInfo_;
  plat::Size notificationSize_;
  std::vector<std::shared_ptr<plat::TextField>> visibleTextFields_;
  std::shared_ptr<CardEyeSectionBasedTableViewDelegate> tableViewDelegate_;
  std::shared_ptr<CardEyeRowBasedTableViewSection> section_;
  // Owned here: a text field holds its delegate weakly.
  std::shared_ptr<CardEyeNumbersTextFieldDelegate> numberRowTextFieldDelegate_;
  std::shared_ptr<CardEyeExpiryTextFieldDelegate> expiryTextFieldDelegate_;
  std::shared_ptr<CardEyeCVVTextFieldDelegate> cvvRowTextFieldDelegate_;
  std::shared_ptr<CardEyePostalCodeTextFieldDelegate> postalCodeRowTextFieldDelegate_;
  std::shared_ptr<CardEyeContext> context_;
  CardEyeCardType cardTypeForLogo_ = CardEyeCardTypeUnrecognized;
  plat::Rect relevantViewFrame_;
  double oldHeight_ = 0;
  std::weak_ptr<plat::TextField> activeTextField_;
  std::shared_ptr<plat::View> leftTableBorder_;
  std::shared_ptr<plat::View> rightTableBorder_;
  std::shared_ptr<plat::Button> leftButton_;
  std::shared_ptr<plat::Button> doneButton_;
  std::vector<plat::ObserverToken> observers_;
};
