/*
 * Runs the card entry form: a table of text fields, with the card picture above or beside it when
 * the card was scanned. Loading the view asks the host which fields to collect and builds the
 * rows; appearing lays them out, starts the observers and moves the focus to an empty field. Each
 * text change is written into the shared cardInfo_, recolours its field where needed and ends in
 * validate(), which switches the Done button. Done hands that same card to the host, which is the
 * navigation controller.
 */
#include "cardscanner/entry/CardEyeDataEntryViewController.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "cardscanner/CardEyeMacros.h"
#include "cardscanner/core/CardEyeCreditCardNumber.h"
#include "cardscanner/entry/CardEyeCardLogo.h"
#include "cardscanner/entry/CardEyeMultipleFieldTableViewCell.h"
#include "cardscanner/entry/CardEyeTableViewCell.h"
#include "cardscanner/resources/CardEyeLocalizedString.h"
#include "cardscanner/resources/CardEyeLocalizer.h"
#include "platform/foundation/runloop/bind_weak.h"
#include "platform/foundation/runloop/dispatch_queue.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/text/text.h"
#include "platform/ui/application.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_device.h"

namespace {

const plat::Color kPageBackground = plat::Color::colorWithWhite(0.92);
const plat::Color kBorderColor = plat::Color::colorWithWhite(0.78);
constexpr double kAnimationDuration = 0.4;
// In seconds, like the animation time. It is shorter than the animation, so where both start
// together the keyboard is asked for while the table is still fading in.
constexpr double kFocusDelay = 0.2;
// 15 years of 365.25 days.
constexpr double kLongestExpirySeconds = 473364000;

// Set while the screen moves the focus away from a field that has just
// become complete: the field's end of editing posts another change, which
// its handler then ignores.
bool gNumberFocusMoving = false;
bool gExpiryFocusMoving = false;

// System 7 is the dividing line for the whole screen: from there on the table has side borders and
// no separator inset, and the view's frame is used without taking off the navigation bar.
bool modernSystem() { return CardEyeMacros::deviceSystemMajorVersion() >= 7; }

bool isPad() { return plat::UIDevice::currentDevice().userInterfaceIdiom() == plat::InterfaceIdiom::Pad; }

// Replaces every `from` by `to`.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a replacement that contains `from`, such as
  // "/" by " / ", is not matched again. `from` must not be empty: an empty search matches
  // everywhere and the loop would never end.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

// Always throws, because the screen cannot work without going through the constructor that sets up
// the card and the context.
CardEyeDataEntryViewController::CardEyeDataEntryViewController() {
  throw CardEyeWrongInitializerException("CardEyeDataEntryViewController's designated initializer is initWithContext:");
}

// A null context is replaced by a fresh one, so the methods below can use context_ without
// checking it.
CardEyeDataEntryViewController::CardEyeDataEntryViewController(std::shared_ptr<CardEyeContext> context,
                                                               bool statusBarHidden)
    : cardInfo_(std::make_shared<CardEyeCreditCardInfo>()),
      statusBarHidden_(statusBarHidden),
      context_(context ? std::move(context) : std::make_shared<CardEyeContext>()) {}

CardEyeDataEntryViewController::~CardEyeDataEntryViewController() = default;

// Null when there is no navigation controller or when it does not implement CardEyeDataEntryHost,
// so callers test the result before they use it.
CardEyeDataEntryHost* CardEyeDataEntryViewController::host() const {
  return dynamic_cast<CardEyeDataEntryHost*>(navigationController());
}

std::string CardEyeDataEntryViewController::localized(const char* key) const {
  return CardEyeLocalizedString(key, context_->languageOrLocale().value_or(""));
}

// The localizer's value is cast straight to the platform's enum, so both must number the
// alignments alike.
plat::TextAlignment CardEyeDataEntryViewController::textAlignment() const {
  return static_cast<plat::TextAlignment>(
      CardEyeLocalizer::textAlignmentForLanguageOrLocale(context_->languageOrLocale().value_or("")));
}

// The colour the change handlers put back when a field is no longer wrong. It is the cell style's
// own detail colour, so a corrected field looks like an untouched one.
plat::Color CardEyeDataEntryViewController::validTextColor() const {
  return CardEyeTableViewCell::defaultDetailTextLabelColorForCellStyle(CardEyeTableViewCell::defaultCellStyle());
}

// ---- building the view ----

void CardEyeDataEntryViewController::viewDidLoad() {
  plat::ViewController::viewDidLoad();
  // Needed before the scroll view is made below, which takes relevantViewFrame_ as its first
  // frame.
  calculateRelevantViewFrame();

  setTitle(localized("entry_title"));
  // The left button leads back to the camera unless this screen is the only one on the stack or it
  // came with a card picture. In those two cases it cancels the whole entry.
  const bool backToCamera = !(navigationController() && navigationController()->viewControllers().size() == 1) &&
                            !cardImage_;
  leftButton_ = plat::Button::buttonWithType(plat::ButtonType::System);
  leftButton_->setTitle(localized(backToCamera ? "camera" : "cancel"), plat::kControlStateNormal);
  leftButton_->addAction(this, plat::bindWeak(this, backToCamera ? &CardEyeDataEntryViewController::popToTop
                                                                 : &CardEyeDataEntryViewController::cancel),
                         plat::kControlEventTouchUpInside);
  navigationItem().setLeftBarButtonItem(leftButton_);
  doneButton_ = plat::Button::buttonWithType(plat::ButtonType::System);
  doneButton_->setTitle(localized("done"), plat::kControlStateNormal);
  doneButton_->titleLabel().setFont(plat::Font::boldSystemFontOfSize(plat::Font::kLabelFontSize));
  doneButton_->addAction(this, plat::bindWeak(this, &CardEyeDataEntryViewController::done),
                         plat::kControlEventTouchUpInside);
  // Stays off until validate() finds every field on the screen valid. The first such check comes
  // at the end of viewDidAppear.
  doneButton_->setEnabled(false);
  navigationItem().setRightBarButtonItem(doneButton_);

  // Must come before buildRows, which makes a field only for what is collected. Without a host the
  // three flags keep the values they had.
  if (CardEyeDataEntryHost* host = this->host()) {
    collectExpiry_ = host->collectExpiry();
    collectCVV_ = host->collectCVV();
    collectPostalCode_ = host->collectPostalCode();
  }

  scrollView_ = std::make_shared<plat::ScrollView>(relevantViewFrame_);

  // In manual entry there is no picture and cardView_ stays null. layoutScreen and
  // arriveFloatingCard choose their branch by that pointer and not by manualEntry_.
  if (!manualEntry_) {
    cardView_ = std::make_shared<plat::ImageView>(cardImage_);
    // The floating card's size comes first, so that the picture starts out as large as the card it
    // takes over from; then the image's own size, then nothing.
    const plat::Size size = floatingCardView_ ? floatingCardView_->bounds().size
                                              : (cardImage_ ? cardImage_->size() : plat::Size());
    cardView_->setBounds(plat::Rect(0, 0, std::ceil(size.width), std::ceil(size.height)));
    cardView_->setContentMode(plat::ContentMode::ScaleAspectFit);
    cardView_->setBackgroundColor(kPageBackground);
    // The corner grows with the card, 9 points for each 300 of width: a card 200 wide gets a
    // radius of 6.
    cardView_->layer()->setCornerRadius(cardView_->bounds().width() / 300 * 9);
    cardView_->layer()->setMasksToBounds(true);
    cardView_->layer()->setBorderColor(plat::Color::grayColor());
    cardView_->layer()->setBorderWidth(2.0);
    // Shown by arriveFloatingCard, at the moment it takes the floating card's place.
    cardView_->setHidden(true);
    scrollView_->addSubview(cardView_);
  }

  tableView_ = std::make_shared<plat::TableView>(scrollView_->bounds(), plat::TableViewStyle::Grouped);
  tableView_->setSeparatorStyle(plat::TableViewCellSeparatorStyle::SingleLine);
  // The outer scroll view moves the picture and the table together, so the table must not scroll
  // on its own.
  tableView_->setScrollEnabled(false);
  // Kept out of sight until viewDidAppear has laid the screen out; otherwise the table would show
  // at its provisional frame.
  tableView_->setHidden(true);
  if (modernSystem()) tableView_->setSeparatorInset(plat::EdgeInsets{});

  std::vector<CardEyeTableRow> rows;
  buildRows(rows);
  section_ = std::make_shared<CardEyeRowBasedTableViewSection>();
  section_->setRows(std::move(rows));
  tableViewDelegate_ = std::make_shared<CardEyeSectionBasedTableViewDelegate>();
  tableViewDelegate_->setSections({section_});
  tableView_->setDelegate(tableViewDelegate_);
  tableView_->setDataSource(tableViewDelegate_);
  tableView_->setBackgroundColor(kPageBackground);
  tableView_->setOpaque(true);
  auto background = std::make_shared<plat::View>();
  background->setBackgroundColor(kPageBackground);
  tableView_->setBackgroundView(background);
  view()->setBackgroundColor(kPageBackground);
  scrollView_->addSubview(tableView_);

  // The borders are separate thin views beside the table, not part of it. Below system 7 both
  // pointers stay null, which the layout code checks before it places them.
  if (modernSystem()) {
    for (std::shared_ptr<plat::View>* border : {&leftTableBorder_, &rightTableBorder_}) {
      *border = std::make_shared<plat::View>();
      (*border)->setBackgroundColor(kBorderColor);
      (*border)->setHidden(true);
      scrollView_->addSubview(*border);
    }
  }

  // The picture was added before the table and would lie beneath it. In front, it stays visible
  // while it moves across the table to its place.
  if (cardView_) scrollView_->bringSubviewToFront(cardView_.get());
  view()->addSubview(scrollView_);
}

// A row starts without fields; newField in buildRows adds one or two to it.
std::shared_ptr<CardEyeMultipleFieldTableViewCell> CardEyeDataEntryViewController::makeRow() {
  auto row = std::make_shared<CardEyeMultipleFieldTableViewCell>();
  row->setHiddenLabels(true);
  row->setBackgroundColor(CardEyeMultipleFieldTableViewCell::fieldBackgroundColor());
  row->setTextAlignment(textAlignment());
  return row;
}

// Makes the fields in the order number, expiry, code, postal code. That order also fills
// visibleTextFields_, so it decides where the focus goes next. A field that is not collected keeps
// a null pointer, and the handlers and validate() take that to mean it is not on the screen.
void CardEyeDataEntryViewController::buildRows(std::vector<CardEyeTableRow>& rows) {
  // Each field is the last one its row has made; its label text goes with it.
  auto newField = [this](CardEyeMultipleFieldTableViewCell& row, const char* labelKey) {
    row.labels().push_back(localized(labelKey));
    row.setNumberOfFields(row.numberOfFields() + 1);
    std::shared_ptr<plat::TextField> field = row.textFields().back();
    field->setAutocorrectionType(plat::TextAutocorrectionType::No);
    visibleTextFields_.push_back(field);
    return field;
  };

  if (manualEntry_) {
    auto row = makeRow();
    numberTextField_ = newField(*row, "entry_number");
    numberRowTextFieldDelegate_ = std::make_shared<CardEyeNumbersTextFieldDelegate>();
    numberTextField_->setDelegate(numberRowTextFieldDelegate_);
    numberTextField_->setPlaceholder(localized("entry_card_number"));
    numberTextField_->setText(cardInfo_->cardNumber());
    numberTextField_->setKeyboardType(plat::KeyboardType::NumberPad);
    numberTextField_->setClearButtonMode(plat::TextFieldViewMode::Never);
    numberTextField_->setBackgroundColor(CardEyeMultipleFieldTableViewCell::fieldBackgroundColor());
    numberTextField_->setSecureTextEntry(context_->maskManualEntryDigits());
    // The field may already hold a number from cardInfo_, so the logo is matched to it now and not
    // only at the first change.
    updateCardLogo();
    rows.emplace_back(std::shared_ptr<plat::TableViewCell>(row));
  }

  if (collectExpiry_ || collectCVV_) {
    const std::string expiresLabel = localized("entry_expires");
    const std::string cvvLabel = localized("entry_cvv");
    auto row = makeRow();
    // Expiry and code sit side by side only when both are collected and both localized labels fit.
    // One label that is too long in some language gives each field a row of its own.
    const bool shareRow = collectExpiry_ && collectCVV_ && row->labelFitsInMultiField(expiresLabel) &&
                          row->labelFitsInMultiField(cvvLabel);
    if (collectExpiry_) {
      expiryTextField_ = newField(*row, "entry_expires");
      expiryTextFieldDelegate_ = std::make_shared<CardEyeExpiryTextFieldDelegate>();
      expiryTextField_->setDelegate(expiryTextFieldDelegate_);
      // The second pass squeezes out the doubled spaces left by the first when the localized text
      // has spaces already. "MM/YY" becomes "MM / YY" at once; "MM / YY" becomes "MM  /  YY" and
      // then "MM / YY" again.
      expiryTextField_->setPlaceholder(
          replaceAll(replaceAll(localized("expires_placeholder"), "/", " / "), "  ", " "));
      expiryTextField_->setKeyboardType(plat::KeyboardType::NumberPad);
      // Filled in only when both parts are known, since a 0 would show as "00". A date that is
      // already out of range is red from the start, before the user touches it.
      if (cardInfo_->expiryMonth() != 0 && cardInfo_->expiryYear() != 0) {
        expiryTextField_->setText(expiryTextFieldDelegate_->formatter().stringForObjectValue(*cardInfo_));
        if (!cardExpiryIsValid(*cardInfo_)) expiryTextField_->setTextColor(plat::Color::redColor());
      }
    }
    if (collectCVV_) {
      // The row with the expiry is complete here, so it is stored and a new one begun. When only
      // the code is collected, the row is still empty and is used as it is.
      if (collectExpiry_ && !shareRow) {
        rows.emplace_back(std::shared_ptr<plat::TableViewCell>(row));
        row = makeRow();
      }
      if (shareRow) row->setLabelWidth(0);
      cvvTextField_ = newField(*row, "entry_cvv");
      cvvRowTextFieldDelegate_ = std::make_shared<CardEyeCVVTextFieldDelegate>();
      // The limit follows the card number: cardNumberDidChange sets it again whenever the number,
      // and with it perhaps the card type, changes.
      cvvRowTextFieldDelegate_->setMaxLength(cvvLength());
      cvvTextField_->setDelegate(cvvRowTextFieldDelegate_);
      cvvTextField_->setPlaceholder(localized("entry_cvv"));
      cvvTextField_->setKeyboardType(plat::KeyboardType::NumberPad);
      cvvTextField_->setClearButtonMode(plat::TextFieldViewMode::Never);
      // The field starts empty, and so does the card's code: Done must never
      // be enabled by a value the user cannot see.
      cardInfo_->setCvv("");
    }
    // Stores whichever row is still open: the shared one, the expiry alone or the code alone.
    rows.emplace_back(std::shared_ptr<plat::TableViewCell>(row));
  }

  if (collectPostalCode_) {
    auto row = makeRow();
    postalCodeTextField_ = newField(*row, "entry_postal_code");
    postalCodeRowTextFieldDelegate_ = std::make_shared<CardEyePostalCodeTextFieldDelegate>();
    postalCodeTextField_->setDelegate(postalCodeRowTextFieldDelegate_);
    postalCodeTextField_->setPlaceholder(localized("entry_postal_code"));
    postalCodeTextField_->setKeyboardType(plat::KeyboardType::NumbersAndPunctuation);
    postalCodeTextField_->setClearButtonMode(plat::TextFieldViewMode::Never);
    // As for the code: an empty field, an empty value.
    cardInfo_->setPostalCode("");
    rows.emplace_back(std::shared_ptr<plat::TableViewCell>(row));
  }
}

// ---- layout ----

void CardEyeDataEntryViewController::calculateRelevantViewFrame() {
  plat::Rect frame = view()->bounds();
  plat::NavigationController* navigation = navigationController();
  if (!modernSystem() && navigation && navigation->navigationBar().barStyle() != 0) {
    // Below system 7 a translucent bar covers the top of the view.
    const bool fullScreen = navigation->modalPresentationStyle() == plat::ModalPresentationStyle::FullScreen;
    const plat::InterfaceOrientation orientation =
        fullScreen ? plat::Application::sharedApplication().statusBarOrientation() : plat::InterfaceOrientation::Portrait;
    // A phone in landscape has the lower bar of 32 points, everything else 44. With the status bar
    // showing on a full screen, a phone in portrait loses 44 + 20 = 64 points, so a view 480 high
    // leaves a frame that starts at 64 and is 416 high.
    double bar = isPad() ? 44 : (isLandscape(orientation) ? 32 : 44);
    if (fullScreen && !statusBarHidden_) bar += 20;
    frame = plat::Rect(frame.minX(), frame.minY() + bar, frame.width(), frame.height() - bar);
  }
  relevantViewFrame_ = frame;
}

// Wide means full screen and landscape together. A screen presented in another style keeps the
// narrow layout however the device is held.
bool CardEyeDataEntryViewController::isWideScreenMode() const {
  plat::NavigationController* navigation = navigationController();
  return navigation && navigation->modalPresentationStyle() == plat::ModalPresentationStyle::FullScreen &&
         isLandscape(plat::Application::sharedApplication().statusBarOrientation());
}

void CardEyeDataEntryViewController::layoutForCurrentOrientation() {
  layoutScreen();
  // The rows' cells go into the table (and the window) now, not at the next
  // layout pass: the focus may move into one of their fields right after.
  view()->layoutIfNeeded();
}

// Places the picture, the table and its borders for the present size and orientation. Positions
// are computed from the scroll view's bounds, so its frame has to be set first.
void CardEyeDataEntryViewController::layoutScreen() {
  // Remembered so that didRotateFromInterfaceOrientation can tell whether the height has changed
  // since this layout.
  oldHeight_ = view()->bounds().height();
  calculateRelevantViewFrame();
  scrollView_->setFrame(relevantViewFrame_);
  const double W = scrollView_->bounds().width();
  const double H = scrollView_->bounds().height();
  const int64_t rows = tableView_->numberOfRowsInSection(0);
  const bool wide = isWideScreenMode();
  const bool modern = modernSystem();
  // The rows' extent in the table's own coordinates.
  const double firstRowTop = rows > 0 ? tableView_->rectForRowAtIndexPath({0, 0}).minY() : 0;
  const double lastRowBottom = rows > 0 ? tableView_->rectForRowAtIndexPath({0, rows - 1}).maxY() : 0;
  auto clearBorders = [this] {
    if (leftTableBorder_) leftTableBorder_->setFrame(plat::Rect());
    if (rightTableBorder_) rightTableBorder_->setFrame(plat::Rect());
  };
  // Both borders are made together, so testing the left one is enough.
  auto placeBorders = [this](double left, double right, double top, double height) {
    if (!leftTableBorder_) return;
    leftTableBorder_->setFrame(plat::Rect(left, top, 0.5, height));
    rightTableBorder_->setFrame(plat::Rect(right, top, 0.5, height));
  };

  if (cardView_) {
    // Only the proportions matter here. Without an image they come from the size the card view
    // already has.
    const plat::Size image = cardImage_ ? cardImage_->size() : cardView_->bounds().size;
    // Wide, the picture takes a little under half of the longer side; narrow, nearly the full
    // width. On a phone with W = 320 it is floor(320 * 0.935) = 299 wide, and an image of 400 by
    // 250 then becomes floor(250 * 299 / 400) = 186 high.
    double cardWidth = wide ? std::floor(std::max(W, H) * (isPad() ? 0.493 : 0.484))
                            : std::floor(W * (isPad() ? 0.885 : 0.935));
    double cardHeight = image.width > 0 ? std::floor(image.height * cardWidth / image.width) : 0;
    // With no rows there is no table to leave room for, so in landscape the picture grows by half.
    if (wide && rows == 0) {
      cardWidth *= 1.5;
      cardHeight *= 1.5;
    }
    // Narrow with rows: the picture is centred 5 points from the top and the table follows
    // directly below. Its rows may run past the bottom, which the content size set at the end
    // makes up for.
    if (rows >= 1 && !wide) {
      cardView_->setFrame(plat::Rect(std::floor((W - cardWidth) / 2), 5, cardWidth, cardHeight));
      tableView_->setFrame(plat::Rect(scrollView_->bounds().minX(), cardView_->frame().maxY(), W, H));
      clearBorders();
    } else if (rows >= 1) {
      // The 30 points are three margins of 10: left of the picture, between picture and table, and
      // right of the table. With W = 480 and a picture 232 wide, the table is 218 wide and starts
      // at 252, and the picture ends at 242.
      const double tableWidth = W - cardWidth - 30;
      const double x = scrollView_->bounds().maxX() - tableWidth - 10;
      cardView_->setFrame(plat::Rect(10, 10, cardWidth, cardHeight));
      if (modern) {
        // A grouped table leaves a gap above its first row. Moving the table up by that gap puts
        // the first row level with the top of the picture, at 10, where the borders begin too.
        tableView_->setFrame(plat::Rect(x, 10 - firstRowTop, tableWidth, H));
        placeBorders(x - 0.5, x + tableWidth, 10, lastRowBottom - firstRowTop + 0.5);
      } else {
        tableView_->setFrame(plat::Rect(x, 0, tableWidth, H));
      }
    } else {
      // Only the picture is shown. A third of the free height goes above it, so it sits higher
      // than the middle: 416 points with a picture 186 high put it at floor(230 / 3) = 76.
      const plat::Rect scroll = scrollView_->frame();
      cardView_->setFrame(plat::Rect(std::floor((scroll.width() - cardWidth) / 2),
                                     std::floor((scroll.height() - cardHeight) / 3), cardWidth, cardHeight));
      tableView_->setFrame(plat::Rect());
      clearBorders();
    }
    // The end of the rows counts here, not the table's frame, which is H high whatever it holds.
    // Scrolling then reaches the lower of the rows and the picture and no further.
    const double tableBottom = tableView_->frame().minY() + tableView_->rectForSection(0).maxY();
    scrollView_->setContentSize(plat::Size{W, std::max(tableBottom, cardView_->frame().maxY())});
    return;
  }

  // Manual entry without a picture: half the width but at least 400, centred. W = 1024 gives a
  // table 512 wide at 256; W = 568 gives 400 at 84.
  if (wide) {
    const double tableWidth = std::max(std::floor(W / 2), 400.0);
    const double x = std::floor((W - tableWidth) / 2);
    tableView_->setFrame(plat::Rect(x, 0, tableWidth, H));
    if (modern) placeBorders(x - 0.5, x + tableWidth, firstRowTop, lastRowBottom - firstRowTop);
  } else {
    tableView_->setFrame(scrollView_->bounds());
    clearBorders();
  }
  scrollView_->setContentSize(plat::Size{W, tableView_->frame().minY() + tableView_->rectForSection(0).maxY()});
}

void CardEyeDataEntryViewController::showTableBorders(bool show) {
  if (!modernSystem() || !leftTableBorder_) return;
  leftTableBorder_->setHidden(!show);
  rightTableBorder_->setHidden(!show);
}

// ---- appearing and leaving ----

void CardEyeDataEntryViewController::viewWillAppear(bool animated) {
  // When the status bar and the device disagree, an orientation change is posted so that its
  // observers can catch up before the screen appears. The two orientations are compared as
  // integers because they are separate enum types.
  plat::Application& application = plat::Application::sharedApplication();
  if (static_cast<int>(application.statusBarOrientation()) !=
      static_cast<int>(plat::UIDevice::currentDevice().orientation())) {
    plat::NotificationCenter::defaultCenter().post(plat::UIDeviceOrientationDidChangeNotification,
                                                   plat::NotificationObject());
  }
  plat::ViewController::viewWillAppear(animated);
  plat::NavigationController* navigation = navigationController();
  if (navigation && navigation->modalPresentationStyle() == plat::ModalPresentationStyle::FullScreen &&
      !statusBarHidden_) {
    application.setStatusBarHidden(false, plat::StatusBarAnimation::Fade);
    if (modernSystem()) setNeedsStatusBarAppearanceUpdate();
  }
  if (!context_->keepStatusBarStyle()) {
    application.setStatusBarStyle(modernSystem() ? plat::StatusBarStyle::Default : plat::StatusBarStyle::LightContent);
  }
  // The counterpart of popToTop, which hides the bar on the way back to the camera.
  if (navigation) navigation->setNavigationBarHidden(false, animated);
}

void CardEyeDataEntryViewController::viewDidAppear(bool animated) {
  plat::ViewController::viewDidAppear(animated);
  // Drops earlier registrations first, so that appearing twice in a row does not make each handler
  // run twice.
  stopObserving();
  plat::NotificationCenter& center = plat::NotificationCenter::defaultCenter();
  for (const char* name : {plat::UIKeyboardWillShowNotification, plat::UIKeyboardWillHideNotification}) {
    observers_.push_back(center.addObserver(name, plat::bindWeak(this, &CardEyeDataEntryViewController::keyboardWillMove)));
  }
  // The table holds the addresses of the field pointers, so one loop serves all four and skips
  // those that buildRows did not make. Each registration names its field as the sender, so a
  // handler hears only its own field.
  const std::pair<const std::shared_ptr<plat::TextField>*, void (CardEyeDataEntryViewController::*)(
                                                               const plat::Notification&)>
      handlers[] = {{&numberTextField_, &CardEyeDataEntryViewController::cardNumberDidChange},
                    {&expiryTextField_, &CardEyeDataEntryViewController::expiryDidChange},
                    {&cvvTextField_, &CardEyeDataEntryViewController::cvvDidChange},
                    {&postalCodeTextField_, &CardEyeDataEntryViewController::postalCodeDidChange}};
  for (const auto& [field, handler] : handlers) {
    if (!*field) continue;
    observers_.push_back(center.addObserver(plat::UITextFieldTextDidChangeNotification,
                                            static_cast<const void*>(field->get()), plat::bindWeak(this, handler)));
  }

  // Before any focus change, because the fields must be in the window to take it.
  layoutForCurrentOrientation();
  if (!floatingCardView_) {
    tableView_->setHidden(false);
    tableView_->setAlpha(1);
    showTableBorders(true);
    advanceToNextEmptyFieldFrom(nullptr);
  } else {
    arriveFloatingCard();
  }
  // Fields may have been filled in from the card, so Done gets its state now and does not wait for
  // the first edit.
  validate();
}

// The floating card handed over by the scan screen becomes this screen's
// card picture (or, with the picture suppressed, just goes) while the table
// fades in.
void CardEyeDataEntryViewController::arriveFloatingCard() {
  const bool wide = isWideScreenMode();
  std::weak_ptr<plat::ViewController> weakSelf = weak_from_this();
  // Without a card view only the table has to arrive. In the wide layout it is there at once and
  // the floating card goes with it; in the narrow one the floating card stays until the table has
  // faded in.
  if (!cardView_) {
    if (wide) {
      tableView_->setHidden(false);
      tableView_->setAlpha(1);
      showTableBorders(true);
      releaseFloatingCard();
    } else {
      tableView_->setHidden(false);
      tableView_->setAlpha(0);
      showTableBorders(false);
      plat::View::animate(kAnimationDuration, [this] { tableView_->setAlpha(1); },
                          [weakSelf](bool) {
                            // The completion may run after the screen is gone, so it goes on only
                            // if the screen can still be locked.
                            auto self = std::static_pointer_cast<CardEyeDataEntryViewController>(weakSelf.lock());
                            if (!self) return;
                            self->showTableBorders(true);
                            self->releaseFloatingCard();
                          });
    }
    focusFirstEmptyFieldLater(kFocusDelay);
    return;
  }

  // viewDidAppear has already laid the screen out, so this is the place where the picture has to
  // end up.
  const plat::Rect laidOut = cardView_->frame();
  // The floating card's frame, in the scroll view that holds the card view.
  const plat::Rect floating =
      scrollView_->convertRectFromView(floatingCardView_->frame(), floatingCardView_->superview());
  cardView_->setHidden(false);
  // Clears floatingCardView_, so its frame has to be converted above. The card view is made
  // visible first and can take over in the same pass.
  releaseFloatingCard();
  const bool hasRows = tableView_->numberOfRowsInSection(0) > 0;
  if (hasRows) {
    tableView_->setHidden(false);
    tableView_->setAlpha(0);
    showTableBorders(false);
  }
  // The picture starts exactly where the floating card was and glides from there to its laid out
  // frame, so the two look like one card.
  cardView_->setFrame(floating);
  plat::View::animate(
      kAnimationDuration,
      [this, laidOut] {
        cardView_->setFrame(laidOut);
        tableView_->setAlpha(1);
      },
      [weakSelf, wide](bool) {
        auto self = std::static_pointer_cast<CardEyeDataEntryViewController>(weakSelf.lock());
        if (!self) return;
        // The borders do not fade with the table, so they wait until it is fully there.
        self->showTableBorders(true);
        self->focusFirstEmptyFieldLater(wide ? kFocusDelay : 0);
      });
}

// Hides the window before letting go of it, so it leaves the screen even if something else still
// holds it. With floatingCardView_ null, the next viewDidAppear takes the plain path without an
// arrival.
void CardEyeDataEntryViewController::releaseFloatingCard() {
  if (floatingCardWindow_) floatingCardWindow_->setHidden(true);
  floatingCardView_.reset();
  floatingCardWindow_.reset();
  priorKeyWindow_.reset();
}

void CardEyeDataEntryViewController::focusFirstEmptyFieldLater(double delay) {
  auto focus = plat::bindWeak(this, &CardEyeDataEntryViewController::advanceToNextEmptyFieldFrom,
                              static_cast<const plat::TextField*>(nullptr));
  if (delay > 0) {
    plat::dispatchAfter(plat::durationFromSeconds(delay), plat::DispatchQueue::main(), focus);
  } else {
    // Even without a delay the focus moves in a later turn of the main queue, after the calling
    // code has finished.
    plat::DispatchQueue::main().async(focus);
  }
}

void CardEyeDataEntryViewController::viewWillDisappear(bool animated) {
  plat::ViewController::viewWillDisappear(animated);
  // The fields give up the focus while the observers are still registered, so a last change posted
  // at the end of editing still reaches the card.
  for (const auto& field : visibleTextFields_) (void)field->resignFirstResponder();
  stopObserving();
}

void CardEyeDataEntryViewController::stopObserving() { observers_.clear(); }

void CardEyeDataEntryViewController::willRotateToInterfaceOrientation(plat::InterfaceOrientation orientation,
                                                                      double duration) {
  // Forgets the field of an earlier rotation; otherwise a rotation that starts with no field in
  // focus would open the keyboard afterwards. The field found below is held weakly and gets the
  // focus back in didRotateFromInterfaceOrientation.
  activeTextField_.reset();
  for (const auto& field : visibleTextFields_) {
    if (!field->isFirstResponder()) continue;
    activeTextField_ = field;
    (void)field->resignFirstResponder();
    break;
  }
  plat::ViewController::willRotateToInterfaceOrientation(orientation, duration);
}

void CardEyeDataEntryViewController::didRotateFromInterfaceOrientation(plat::InterfaceOrientation from) {
  plat::ViewController::didRotateFromInterfaceOrientation(from);
  // A turn that leaves the height as it was at the last layout, such as one from landscape to the
  // opposite landscape, needs no new layout. Otherwise the borders are hidden while the table
  // moves and come back at the end.
  if (view()->bounds().height() != oldHeight_) {
    showTableBorders(false);
    std::weak_ptr<plat::ViewController> weakSelf = weak_from_this();
    plat::View::animate(kAnimationDuration, [this] { layoutForCurrentOrientation(); },
                        [weakSelf](bool) {
                          auto self = std::static_pointer_cast<CardEyeDataEntryViewController>(weakSelf.lock());
                          if (self) self->showTableBorders(true);
                        });
  }
  if (std::shared_ptr<plat::TextField> field = activeTextField_.lock()) (void)field->becomeFirstResponder();
}

// ---- keyboard and focus ----

void CardEyeDataEntryViewController::keyboardWillMove(const plat::Notification& notification) {
  const std::optional<plat::Rect> screenFrame =
      plat::Keyboard::frameFromUserInfo(notification.userInfo, plat::UIKeyboardFrameEndUserInfoKey);
  if (!screenFrame || !scrollView_) return;
  const plat::Rect keyboard = view()->convertRectFromView(*screenFrame, nullptr);
  const plat::Rect overlap = scrollView_->frame().intersection(keyboard);
  // The inset is just the covered part: a keyboard that overlaps the lowest 216 points of the
  // scroll view adds 216 points of scrolling at the bottom.
  const plat::EdgeInsets insets{0, 0, overlap.isEmpty() ? 0 : overlap.height(), 0};
  scrollView_->setContentInset(insets);
  scrollView_->setScrollIndicatorInsets(insets);

  const plat::Rect section = tableView_->convertRectToView(tableView_->rectForSection(0), scrollView_.get());
  // If all rows fit into the space above the keyboard, they are all brought into view. Otherwise
  // the field being edited has priority, and with none the scroll goes to a strip one point high
  // at the top of the rows.
  if (section.height() <= keyboard.minY()) {
    scrollView_->scrollRectToVisible(section);
    return;
  }
  for (const auto& field : visibleTextFields_) {
    if (!field->isEditing()) continue;
    scrollView_->scrollRectToVisible(field->convertRectToView(field->bounds(), scrollView_.get()));
    return;
  }
  scrollView_->scrollRectToVisible(plat::Rect(section.minX(), section.minY(), section.width(), 1));
}

// Looks from the field after the given one to the end and does not wrap around. With number,
// expiry and code, a call from the expiry tests only the code, even if the number is empty. Null,
// an unknown field or the last field starts over at the first. When no empty field is found, the
// focus stays where it is.
void CardEyeDataEntryViewController::advanceToNextEmptyFieldFrom(const plat::TextField* field) {
  auto start = std::find_if(visibleTextFields_.begin(), visibleTextFields_.end(),
                            [field](const auto& candidate) { return candidate.get() == field; });
  if (start == visibleTextFields_.end() || start + 1 == visibleTextFields_.end()) {
    start = visibleTextFields_.begin();
  } else {
    ++start;
  }
  for (auto it = start; it != visibleTextFields_.end(); ++it) {
    if (!(*it)->text().empty()) continue;
    (void)(*it)->becomeFirstResponder();
    return;
  }
}

// ---- changes ----

void CardEyeDataEntryViewController::cardNumberDidChange(const plat::Notification& notification) {
  (void)notification;
  if (gNumberFocusMoving || !numberTextField_) return;
  // The text is cleaned up before it is read, so that the card gets the number as the field
  // finally shows it.
  numberRowTextFieldDelegate_->cleanupTextField(*numberTextField_);
  (void)numberRowTextFieldDelegate_->formatter().getObjectValue(*cardInfo_, numberTextField_->text());
  // A new number can mean another card type, so both the length allowed for the code and the
  // verdict on a code already typed have to be renewed.
  if (cvvRowTextFieldDelegate_) cvvRowTextFieldDelegate_->setMaxLength(cvvLength());
  updateCvvColor();
  const std::string& number = cardInfo_->cardNumber();
  const CardEyeCardType type = CardEyeCreditCardNumber::cardTypeForCardNumber(number);
  if (CardEyeCreditCardNumber::isValidNumber(number)) {
    // The flag is up only during the call. The change that the field posts as it loses the focus
    // would otherwise enter this handler again.
    gNumberFocusMoving = true;
    advanceToNextEmptyFieldFrom(numberTextField_.get());
    gNumberFocusMoving = false;
    numberTextField_->setTextColor(validTextColor());
  } else {
    const int64_t length = static_cast<int64_t>(number.size());
    // Red only for a number that is complete and still not valid: 16 digits of no recognized type,
    // or the full length of its type. A shorter one is still being typed. The test for empty keeps
    // an empty number from matching a length of 0.
    const bool wrong = !number.empty() && ((type == CardEyeCardTypeUnrecognized && length == 16) ||
                                           length == CardEyeCreditCardNumber::numberLengthForCardNumber(number));
    numberTextField_->setTextColor(wrong ? plat::Color::redColor() : validTextColor());
  }
  updateCardLogo();
  validate();
}

void CardEyeDataEntryViewController::expiryDidChange(const plat::Notification& notification) {
  (void)notification;
  if (gExpiryFocusMoving || !expiryTextField_) return;
  const bool cleaned = expiryTextFieldDelegate_->cleanupTextField(*expiryTextField_);
  (void)expiryTextFieldDelegate_->formatter().getObjectValue(cardInfo_.get(), expiryTextField_->text(), nullptr);
  // A partial date is already in the card at this point: "05" leaves month 5 and year 0, which
  // does not pass here.
  if (cardExpiryIsValid(*cardInfo_)) {
    if (cleaned) {
      gExpiryFocusMoving = true;
      advanceToNextEmptyFieldFrom(expiryTextField_.get());
      gExpiryFocusMoving = false;
    }
    expiryTextField_->setTextColor(validTextColor());
  } else {
    // Red only once month, separator and year are all there.
    const bool complete = plat::text::utf16Length(expiryTextField_->text()) >= 7;
    // "05 / 25" has exactly 7 characters, while "05 / 2" has 6 and keeps the normal colour.
    expiryTextField_->setTextColor(complete ? plat::Color::redColor() : validTextColor());
  }
  validate();
}

void CardEyeDataEntryViewController::cvvDidChange(const plat::Notification& notification) {
  (void)notification;
  if (!cvvTextField_) return;
  cardInfo_->setCvv(cvvTextField_->text());
  updateCvvColor();
  const std::string& number = cardInfo_->cardNumber();
  // The focus moves on only for a type that sorts after Ambiguous in the enum; before that the
  // right length of the code is still open. The test depends on the enum's order.
  if (CardEyeCreditCardNumber::cardTypeForCardNumber(number) > CardEyeCardTypeAmbiguous &&
      CardEyeCVVTextFieldDelegate::isValidCVV(cardInfo_->cvv(), number)) {
    advanceToNextEmptyFieldFrom(cvvTextField_.get());
  }
  validate();
}

void CardEyeDataEntryViewController::postalCodeDidChange(const plat::Notification& notification) {
  (void)notification;
  if (!postalCodeTextField_) return;
  // Only the card's copy is trimmed. The field keeps what was typed, so a space in the middle of
  // typing does not vanish under the cursor.
  cardInfo_->setPostalCode(plat::text::trimWhitespace(postalCodeTextField_->text()));
  validate();
}

void CardEyeDataEntryViewController::updateCardLogo() {
  if (!numberTextField_) return;
  const CardEyeCardType type = CardEyeCreditCardNumber::cardTypeForCardNumber(
      CardEyeCreditCardNumber::stringbyRemovingSpaces(numberTextField_->text()));
  // Most keystrokes leave the type alone, so the logo view is rebuilt only when the type differs
  // from the last one shown.
  if (type == cardTypeForLogo_) return;
  cardTypeForLogo_ = type;
  std::shared_ptr<plat::Image> logo = CardEyeCardLogo::logoForCardType(type);
  if (!logo) {
    numberTextField_->setRightView(nullptr);
    numberTextField_->setRightViewMode(plat::TextFieldViewMode::Never);
    return;
  }
  auto logoView = std::make_shared<plat::ImageView>(logo);
  logoView->setContentMode(plat::ContentMode::ScaleAspectFit);
  // The picture alone shows the card type, so its name is attached for screen readers.
  logoView->setAccessibilityLabel(
      CardEyeCreditCardInfo::displayStringForCardType(type, context_->languageOrLocale().value_or("")));
  numberTextField_->setRightView(logoView);
  numberTextField_->setRightViewMode(plat::TextFieldViewMode::Always);
}

void CardEyeDataEntryViewController::updateCvvColor() {
  if (!cvvTextField_) return;
  const std::string& text = cvvTextField_->text();
  if (CardEyeCVVTextFieldDelegate::isValidCVV(text, cardInfo_->cardNumber())) {
    cvvTextField_->setTextColor(validTextColor());
    return;
  }
  // A code that is not valid turns red only when it is too long. With a length of 3, "12" is
  // merely unfinished, while a "1234" left over from before the number changed is red.
  const bool tooLong = static_cast<int64_t>(plat::text::utf16Length(text)) > cvvLength();
  cvvTextField_->setTextColor(tooLong ? plat::Color::redColor() : validTextColor());
}

// ---- checks ----

bool CardEyeDataEntryViewController::cardExpiryIsValid(const CardEyeCreditCardInfo& cardInfo) {
  const uint64_t month = cardInfo.expiryMonth();
  const uint64_t year = cardInfo.expiryYear();
  if (month == 0 || year == 0) return false;
  // A year this far out is beyond any limit below (and beyond what the calendar takes).
  if (year > 9999) return false;
  // The first day of the month after the expiry month, local time; month 13
  // rolls into January of the next year.
  std::tm firstOfNextMonth{};
  // tm_year counts from 1900 and tm_mon from 0, so 5 / 2025 becomes year 125 and month 5, which is
  // 1 June 2025 at midnight.
  firstOfNextMonth.tm_year = static_cast<int>(year) - 1900;
  firstOfNextMonth.tm_mon = static_cast<int>(month);  // 0-based: the month after
  firstOfNextMonth.tm_mday = 1;
  // Leaves it to mktime to find out whether summer time applies on that day.
  firstOfNextMonth.tm_isdst = -1;
  const std::time_t expiry = std::mktime(&firstOfNextMonth);
  if (expiry == static_cast<std::time_t>(-1)) return false;
  // Taken from the main run loop's clock, so the check follows whatever time that clock reports.
  const double now = plat::RunLoop::main().clock()->secondsSince1970();
  const double seconds = static_cast<double>(expiry);
  return seconds >= now && seconds <= now + kLongestExpirySeconds;
}

// A type without a known length allows 4 digits, so that a longer code is not cut off before the
// number has settled the type.
int64_t CardEyeDataEntryViewController::cvvLength() const {
  const int64_t length = CardEyeCreditCardNumber::cvvLengthForCardType(cardInfo_->cardType());
  return length < 1 ? 4 : length;
}

std::string CardEyeDataEntryViewController::cvvPlaceholder() const {
  // Takes the first digits of the row, so a length of 3 gives "123". The clamp keeps the count
  // within the ten digits there are.
  return std::string("1234567890").substr(0, static_cast<size_t>(std::clamp<int64_t>(cvvLength(), 0, 10)));
}

// Judges the values in cardInfo_, not the texts, so a handler has to write its field into the card
// before it calls this. Fields that are not on the screen are passed over, and the number counts
// only in manual entry, where it can be edited.
bool CardEyeDataEntryViewController::validate() {
  bool valid = true;
  if (manualEntry_) valid = valid && CardEyeCreditCardNumber::isValidNumber(cardInfo_->cardNumber());
  if (expiryTextField_) valid = valid && cardExpiryIsValid(*cardInfo_);
  if (cvvTextField_) valid = valid && CardEyeCVVTextFieldDelegate::isValidCVV(cardInfo_->cvv(), cardInfo_->cardNumber());
  if (postalCodeTextField_) valid = valid && CardEyePostalCodeTextFieldDelegate::isValidPostalCode(cardInfo_->postalCode());
  if (doneButton_) doneButton_->setEnabled(valid);
  return valid;
}

// ---- actions ----

void CardEyeDataEntryViewController::cancel() {
  if (CardEyeDataEntryHost* host = this->host()) host->userDidCancelPaymentViewController();
}

// Reads the fields once more, so the card matches what the screen shows. The expiry is not read
// again and stands as the last change left it. No check is made here, since validate() keeps the
// button off until the values are valid.
void CardEyeDataEntryViewController::done() {
  if (manualEntry_ && numberTextField_) {
    cardInfo_->setCardNumber(CardEyeCreditCardNumber::stringByRemovingNonNumbers(numberTextField_->text()));
  }
  // Without a field the value is cleared, so the host never gets a code or postal code that the
  // user did not see.
  cardInfo_->setCvv(cvvTextField_ ? cvvTextField_->text() : std::string());
  cardInfo_->setPostalCode(postalCodeTextField_ ? plat::text::trimWhitespace(postalCodeTextField_->text())
                                                : std::string());
  // The host gets the shared card itself and not a copy, so a later edit on this screen would
  // change the host's card too.
  if (CardEyeDataEntryHost* host = this->host()) host->userDidProvideCreditCardInfo(cardInfo_);
}

void CardEyeDataEntryViewController::popToTop() {
  plat::NavigationController* navigation = navigationController();
  // From system 7 on, the keyboard and the navigation bar are sent away before the pop begins.
  if (modernSystem()) {
    for (const auto& field : visibleTextFields_) (void)field->resignFirstResponder();
    if (navigation) navigation->setNavigationBarHidden(true, true);
  }
  // The host is told before the pop, so its record of the screen on top and of the orientation is
  // right by the time the first screen returns.
  if (CardEyeDataEntryHost* host = this->host()) {
    host->setCurrentViewControllerIsDataEntry(false);
    host->setInitialInterfaceOrientationForViewcontroller(
        plat::Application::sharedApplication().statusBarOrientation());
  }
  if (navigation) navigation->popToRootViewControllerAnimated(true);
}
