// The manual entry and confirmation screen as a user meets it: keystrokes into
// its fields (typed and pasted) with the text, cursor, vibrations and card
// they give; the rows it builds; the focus moving on; Done and Cancel reaching
// the payment delegate; and snapshots of the screen in portrait, wide and a
// right-to-left language.

#include "cardscanner/entry/CardEyeDataEntryViewController.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cardscanner/entry/CardEyeMultipleFieldTableViewCell.h"
#include "platform/device/system_sound.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/ui/application.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/view_rendering.h"
#include "support/test_environment.h"

namespace {

// The scanner's navigation controller as the screen sees it: the fields to
// collect, and what reaches the payment delegate.
class FakePaymentController : public plat::NavigationController, public CardEyeDataEntryHost {
 public:
  explicit FakePaymentController(std::shared_ptr<plat::ViewController> root) : plat::NavigationController(root) {}
  bool collectExpiry() const override { return expiry; }
  bool collectCVV() const override { return cvv; }
  bool collectPostalCode() const override { return postalCode; }
  // The three overrides from here on store what the screen hands over, so a test can read it back
  // after driving the buttons.
  void setCurrentViewControllerIsDataEntry(bool isDataEntry) override { dataEntry = isDataEntry; }
  void setInitialInterfaceOrientationForViewcontroller(plat::InterfaceOrientation orientation) override {
    initialOrientation = orientation;
  }
  void userDidCancelPaymentViewController() override { ++cancels; }
  void userDidProvideCreditCardInfo(std::shared_ptr<CardEyeCreditCardInfo> info) override {
    provided.push_back(std::move(info));
  }

  // Answers given to the screen when it asks which fields to collect. open() copies them from
  // Options before the window shows the controller, so the first layout already sees them.
  bool expiry = true, cvv = true, postalCode = true;
  // Starts as true, so a false found later can only come from the screen calling the setter.
  bool dataEntry = true;
  plat::InterfaceOrientation initialOrientation = plat::InterfaceOrientation::Unknown;
  int cancels = 0;
  // Holds the shared pointers themselves, so a test can check that the very same card object came
  // through as well as its values.
  std::vector<std::shared_ptr<CardEyeCreditCardInfo>> provided;
};

enum class Field { Number, Expiry, Cvv, Postal };

// What a test varies about the screen. The defaults, open({}), give manual entry in English with
// all four fields, no card passed in and no picture.
struct Options {
  bool manualEntry = true;
  bool expiry = true, cvv = true, postalCode = true;
  std::string language = "en";
  std::shared_ptr<CardEyeCreditCardInfo> card;
  std::shared_ptr<plat::Image> cardImage;
  bool floatingCard = false;
};

// A card picture: a blue card with its number embossed.
std::shared_ptr<plat::Image> drawnCard() {
  // Later drawing covers earlier drawing, so the blue background has to be filled before the
  // chip-like block and the texts.
  auto bitmap = plat::BitmapContext::create(plat::Size{428, 270});
  plat::GraphicsContext& context = bitmap->context();
  context.setFillColor(plat::Color::rgba(0.12, 0.25, 0.55));
  context.fillRect(plat::Rect(0, 0, 428, 270));
  context.setFillColor(plat::Color::rgba(0.85, 0.75, 0.35));
  context.fillRect(plat::Rect(40, 80, 60, 45));
  context.setFillColor(plat::Color::whiteColor());
  context.drawText("4111 1111 1111 1111", plat::Rect(40, 160, 360, 40), plat::Font::boldSystemFontOfSize(28));
  context.drawText("VALID THRU 12/25", plat::Rect(150, 215, 200, 20), plat::Font::systemFontOfSize(14));
  return bitmap->makeImage();
}

class DataEntryTest : public ::testing::Test {
 protected:
  // The application and the sound log are shared objects that outlive a test. vibrations() counts
  // everything played since this reset, so a leftover entry would spoil the counts.
  void SetUp() override {
    plat::Application::sharedApplication().resetForTesting();
    plat::SystemSounds::shared().reset();
  }
  // Also called by hand between the cases of the table tests, and there the first call finds no
  // screen or window yet, hence the null checks. env_ is not rebuilt by it, so the same
  // environment serves all the cases of one test.
  void TearDown() override {
    screen_.reset();
    host_.reset();
    if (floatingWindow_) floatingWindow_->setHidden(true);
    floatingWindow_.reset();
    if (window_) window_->setHidden(true);
    window_.reset();
    // Some tests turn the screen to landscape. Without this reset the next case would start with a
    // wide layout.
    plat::Screen::mainScreen().resetToDefaults();
    plat::Application::sharedApplication().resetForTesting();
    // Runs what is still queued while the fixture exists, so that work left by one case does not
    // run in the middle of the next.
    env_.runUntilIdle();
  }

  // Shows the screen as the payment view controller's root, and lets it appear.
  void open(const Options& options) {
    // The order matters: card, picture and floating window are given to the screen first, then the
    // host's answers are set, and only then does the window become visible. The screen appears
    // with its whole set-up in place.
    auto context = std::make_shared<CardEyeContext>();
    context->setLanguageOrLocale(options.language);
    screen_ = std::make_shared<CardEyeDataEntryViewController>(context, false);
    screen_->setManualEntry(options.manualEntry);
    // Without a card the screen supplies an empty one: the keystroke table passes none and still
    // reads its results from cardInfo().
    if (options.card) screen_->setCardInfo(options.card);
    screen_->setCardImage(options.cardImage);
    if (options.floatingCard) {
      // The scan screen's floating copy of the card, in a window of its own.
      floatingWindow_ = std::make_shared<plat::Window>();
      auto floating = std::make_shared<plat::ImageView>(options.cardImage);
      // Keeps the proportions of the 428 by 270 picture: 280 * 270 / 428 is about 177.
      floating->setFrame(plat::Rect(20, 120, 280, 177));
      floatingWindow_->addSubview(floating);
      floatingWindow_->setHidden(false);
      screen_->setFloatingCardView(floating);
      // The fixture keeps its own reference to this window, so a test can still see that it was
      // hidden after the screen has let go of it.
      screen_->setFloatingCardWindow(floatingWindow_);
    }
    host_ = std::make_shared<FakePaymentController>(screen_);
    host_->expiry = options.expiry;
    host_->cvv = options.cvv;
    host_->postalCode = options.postalCode;
    window_ = std::make_shared<plat::Window>();
    window_->setRootViewController(host_);
    window_->makeKeyAndVisible();
    env_.fastForwardBySeconds(1);  // appearance, the card's arrival and the delayed focus
    window_->layoutAndDisplayIfNeeded();
  }

  // Looks the field up in the screen at the time of the call. The result may be null, which keys()
  // reports as a failure and focused() skips.
  std::shared_ptr<plat::TextField> field(Field which) const {
    switch (which) {
      case Field::Number:
        return screen_->numberTextField();
      case Field::Expiry:
        return screen_->expiryTextField();
      case Field::Cvv:
        return screen_->cvvTextField();
      case Field::Postal:
        return screen_->postalCodeTextField();
    }
    // Reached only by a value outside the enumeration; the switch covers all four fields.
    return nullptr;
  }

  // Keys as a user gives them: `which` takes the focus first, and each key
  // goes to the field that has the focus then (the screen moves it on when a
  // field is complete); "\b" is the delete key; a paste is one insertion.
  void keys(Field which, std::string_view keys, bool paste = false) {
    // A failed ASSERT leaves this helper but not the test that called it, so the test's later
    // expectations still run and may fail as well.
    std::shared_ptr<plat::TextField> target = field(which);
    ASSERT_TRUE(target);
    // A field that already has the focus is left as it is, so a second call carries on typing
    // where the first one stopped.
    if (!target->isFirstResponder()) {
      ASSERT_TRUE(target->becomeFirstResponder());
    }
    if (paste) {
      target->insertText(keys);
      env_.runUntilIdle();
      return;
    }
    // The focus is looked up again for each key. With "41111111111111111" the first sixteen keys
    // go to the number; that completes it and moves the focus, so the seventeenth, a 1, lands in
    // the expiry field.
    for (char key : keys) {
      plat::TextField* focusedField = window_->focusedTextField();
      ASSERT_TRUE(focusedField) << "no field has the focus";
      if (key == '\b') {
        focusedField->deleteBackward();
      } else {
        focusedField->insertText(std::string(1, key));
      }
      // Lets work queued by the key finish, a move of the focus included, before the next key
      // looks for the focused field.
      env_.runUntilIdle();
    }
  }

  // Tries the fields in the order number, expiry, code, postal code, and gives nullopt when none
  // has the focus, as during a rotation.
  std::optional<Field> focused() const {
    for (Field which : {Field::Number, Field::Expiry, Field::Cvv, Field::Postal}) {
      if (field(which) && field(which)->isFirstResponder()) return which;
    }
    return std::nullopt;
  }
  // Counts the sounds played since SetUp(). In the tables here that equals the number of refused
  // keys.
  size_t vibrations() const { return plat::SystemSounds::shared().played().size(); }
  bool doneEnabled() const { return screen_->doneButton()->isEnabled(); }

  // Lays the window out once more before drawing, so changes made by the last keys are in the
  // picture. A failed rendering is recorded with its error text, and the path is returned all the
  // same.
  std::filesystem::path snapshot(const std::string& name) {
    const std::filesystem::path path = std::filesystem::path(HB_SNAPSHOT_DIR) / "CardEntry" / (name + ".png");
    std::filesystem::create_directories(path.parent_path());
    window_->layoutAndDisplayIfNeeded();
    plat::Error error;
    EXPECT_TRUE(plat::renderViewToPng(*window_, path, &error)) << error.description();
    return path;
  }

  // Declared before the other members, so it is built first and destroyed last, after the screen
  // and the windows that run in it.
  hbtest::TestEnvironment env_{{.device = true}};
  std::shared_ptr<CardEyeDataEntryViewController> screen_;
  std::shared_ptr<FakePaymentController> host_;
  std::shared_ptr<plat::Window> window_;
  std::shared_ptr<plat::Window> floatingWindow_;
};

// ---- keystrokes ----

TEST_F(DataEntryTest, KeystrokeTable) {
  const plat::Color red = plat::Color::redColor();
  const plat::Color black = plat::Color::blackColor();
  // One call of keys(): the field to focus first, and the keys to give it. A case with several
  // steps can thus jump to a field the screen would not have moved to by itself.
  struct Step {
    Field field;
    const char* keys;
    bool paste = false;
  };
  // One row of the table: what to type, then what must be seen in the chosen field, in the stored
  // card and in the focus.
  struct Case {
    const char* name;
    std::vector<Step> steps;
    Field shown;             // the field whose text and colour are checked
    const char* text;
    // Counts the separators too: sixteen Visa digits with three spaces end at 19, fifteen Amex
    // digits with two spaces at 17.
    int cursor;              // in that field, -1 when it no longer has the focus
    // One for each key refused. The postal code row types 22 characters into a field that takes
    // 20, which gives 2.
    size_t vibrations;
    const char* number;      // the card as the handlers stored it
    // The year stays 0 until the separator is there, and then counts from 2000 with the digits
    // typed so far: "12 / " gives 2000, "12 / 2" gives 2002 and "12 / 25" gives 2025.
    uint64_t month, year;
    const char* cvv;
    std::optional<Field> focus;
    plat::Color color;
  };
  // The Luhn sum doubles every second digit from the right and must be a multiple of ten. 4111
  // 1111 1111 1111 gives 8 + 14 + 8 = 30 and passes; with a final 2 it gives 31 and fails. The
  // Amex number ending in 5 gives 60, the one ending in 6 gives 61.
  const Case cases[] = {
      // The number: grouped as typed, limited by its network, red when
      // complete and wrong; a complete number sends the next key on to the expiry.
      {"visa typed", {{Field::Number, "4111111111111111"}}, Field::Number, "4111 1111 1111 1111", -1, 0,
       "4111111111111111", 0, 0, "", Field::Expiry, black},
      {"visa and one key more", {{Field::Number, "41111111111111111"}}, Field::Expiry, "1", 1, 0,
       "4111111111111111", 1, 0, "", Field::Expiry, black},
      {"visa failing luhn, 17th digit", {{Field::Number, "41111111111111123"}}, Field::Number,
       "4111 1111 1111 1112", 19, 1, "4111111111111112", 0, 0, "", Field::Number, red},
      {"visa pasted with dashes", {{Field::Number, "4111-1111-1111-1111", true}}, Field::Number,
       "4111 1111 1111 1111", -1, 0, "4111111111111111", 0, 0, "", Field::Expiry, black},
      {"visa part", {{Field::Number, "41111"}}, Field::Number, "4111 1", 6, 0, "41111", 0, 0, "", Field::Number,
       black},
      {"amex failing luhn", {{Field::Number, "378282246310006"}}, Field::Number, "3782 822463 10006", 17, 0,
       "378282246310006", 0, 0, "", Field::Number, red},
      {"amex failing luhn, 16th digit", {{Field::Number, "3782822463100061"}}, Field::Number, "3782 822463 10006",
       17, 1, "378282246310006", 0, 0, "", Field::Number, red},
      {"amex failing luhn, last digit deleted", {{Field::Number, "378282246310006\b"}}, Field::Number,
       "3782 822463 1000", 16, 0, "37828224631000", 0, 0, "", Field::Number, black},
      {"amex valid", {{Field::Number, "378282246310005"}}, Field::Number, "3782 822463 10005", -1, 0,
       "378282246310005", 0, 0, "", Field::Expiry, black},
      {"unknown network, 16 digits", {{Field::Number, "9999999999999999"}}, Field::Number, "9999999999999999", 16,
       0, "9999999999999999", 0, 0, "", Field::Number, red},
      // The expiry: month, separator, year; impossible months refused.
      {"expiry 5", {{Field::Expiry, "5"}}, Field::Expiry, "05 / ", 5, 0, "", 5, 2000, "", Field::Expiry, black},
      {"expiry 1", {{Field::Expiry, "1"}}, Field::Expiry, "1", 1, 0, "", 1, 0, "", Field::Expiry, black},
      {"expiry 122", {{Field::Expiry, "122"}}, Field::Expiry, "12 / 2", 6, 0, "", 12, 2002, "", Field::Expiry,
       black},
      {"expiry 122, deleted", {{Field::Expiry, "122\b"}}, Field::Expiry, "12 / ", 5, 0, "", 12, 2000, "",
       Field::Expiry, black},
      {"expiry month 13", {{Field::Expiry, "13"}}, Field::Expiry, "1", 1, 1, "", 1, 0, "", Field::Expiry, black},
      {"expiry month 00", {{Field::Expiry, "00"}}, Field::Expiry, "0", 1, 1, "", 0, 0, "", Field::Expiry, black},
      {"expiry valid moves on", {{Field::Expiry, "1225"}}, Field::Expiry, "12 / 25", -1, 0, "", 12, 2025, "",
       Field::Cvv, black},
      {"expiry in the past", {{Field::Expiry, "0820"}}, Field::Expiry, "08 / 20", 7, 0, "", 8, 2020, "",
       Field::Expiry, red},
      {"expiry 15 years ahead", {{Field::Expiry, "0835"}}, Field::Expiry, "08 / 35", -1, 0, "", 8, 2035, "",
       Field::Cvv, black},
      {"expiry past 15 years", {{Field::Expiry, "0935"}}, Field::Expiry, "09 / 35", 7, 0, "", 9, 2035, "",
       Field::Expiry, red},
      // The code: as long as the network asks, any 3 or more while it is unknown.
      {"visa code", {{Field::Number, "4111111111111111"}, {Field::Expiry, "1225"}, {Field::Cvv, "123"}},
       Field::Cvv, "123", -1, 0, "4111111111111111", 12, 2025, "123", Field::Postal, black},
      {"amex code", {{Field::Number, "378282246310005"}, {Field::Cvv, "1234"}}, Field::Cvv, "1234", -1, 0,
       "378282246310005", 0, 0, "1234", Field::Postal, black},
      {"code, network unknown", {{Field::Cvv, "12345"}}, Field::Cvv, "1234", 4, 1, "", 0, 0, "1234", Field::Cvv,
       black},
      {"code with a letter", {{Field::Cvv, "1a2"}}, Field::Cvv, "12", 2, 1, "", 0, 0, "12", Field::Cvv, black},
      // The postal code: anything up to 20 characters.
      {"postal code", {{Field::Postal, "SW1A 1AA-abcdefghijklm"}}, Field::Postal, "SW1A 1AA-abcdefghijk", 20, 2,
       "", 0, 0, "", Field::Postal, black},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rebuilds everything for each case, since text, focus and vibrations would otherwise carry
    // over. The first TearDown() undoes the SetUp() made by the test framework, and the
    // framework's own TearDown() cleans up after the last case.
    TearDown();
    SetUp();
    open({});
    ASSERT_EQ(focused(), Field::Number) << "the first empty field has the focus";
    // Each step names its own field. The Amex code row relies on this: the finished number moves
    // the focus to the expiry, and the second step then takes it to the code, leaving the expiry
    // empty.
    for (const Step& step : c.steps) keys(step.field, step.keys, step.paste);
    // Not necessarily the field that was typed into: the row with one key more types into the
    // number and checks the expiry.
    const std::shared_ptr<plat::TextField> shown = field(c.shown);
    EXPECT_EQ(shown->text(), c.text);
    if (c.cursor >= 0) {
      ASSERT_TRUE(shown->selectedTextRange());
      // Nothing is selected after typing, so the end of the range is the cursor.
      EXPECT_EQ(shown->selectedTextRange()->end, size_t(c.cursor));
    } else {
      EXPECT_FALSE(shown->isFirstResponder());
    }
    EXPECT_EQ(vibrations(), c.vibrations);
    // The card holds bare digits; the spaces seen in the field, or the dashes of a paste, are not
    // stored.
    EXPECT_EQ(screen_->cardInfo()->cardNumber(), c.number);
    EXPECT_EQ(screen_->cardInfo()->expiryMonth(), c.month);
    EXPECT_EQ(screen_->cardInfo()->expiryYear(), c.year);
    EXPECT_EQ(screen_->cardInfo()->cvv(), c.cvv);
    EXPECT_EQ(focused(), c.focus);
    EXPECT_EQ(shown->textColor(), c.color);
    // No row fills all four fields with valid values. The fullest one stops before the postal
    // code, so Done has to stay off throughout.
    EXPECT_FALSE(doneEnabled());
  }
}

TEST_F(DataEntryTest, ExpiryValidityAtAFixedNow) {
  // Now is 2020-09-13 12:26:40 UTC: the card is valid until the first day of
  // the month after its expiry, and for at most 15 years.
  const struct {
    uint64_t month, year;
    // Against that date, 8/2020 ended on 1 September 2020 and is over, while 9/2020 lasts until 1
    // October. Fifteen years ahead is 13 September 2035: 8/2035 ends before it on 1 September,
    // 9/2035 after it on 1 October. Month 0 and year 0 stand for values not entered yet and are
    // invalid.
    bool valid;
  } cases[] = {{9, 2020, true},  {8, 2020, false}, {12, 2019, false}, {12, 2020, true}, {8, 2035, true},
               {9, 2035, false}, {0, 2025, false}, {5, 0, false},      {1, 99999, false}};
  // The check is static and looks at nothing but the card and the clock, so no screen is opened
  // here.
  for (const auto& c : cases) {
    CardEyeCreditCardInfo info;
    info.setExpiryMonth(c.month);
    info.setExpiryYear(c.year);
    EXPECT_EQ(CardEyeDataEntryViewController::cardExpiryIsValid(info), c.valid) << c.month << "/" << c.year;
  }
}

// ---- rows and focus ----

TEST_F(DataEntryTest, RowsFollowTheFieldsAsked) {
  struct Case {
    const char* name;
    bool expiry, cvv, postal;
    std::string language;
    // One entry per table row, from the top. The entries add up to the number of fields: {1, 2, 1}
    // is the number, then expiry and code together, then the postal code.
    std::vector<size_t> fieldsPerRow;
  };
  const Case cases[] = {
      {"number only", false, false, false, "en", {1}},
      {"expiry and code share a row", true, true, false, "en", {1, 2}},
      {"everything", true, true, true, "en", {1, 2, 1}},
      {"code alone", false, true, true, "en", {1, 1, 1}},
      // Russian labels are too wide to share a row.
      {"wide labels", true, true, false, "ru", {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Options options;
    options.expiry = c.expiry, options.cvv = c.cvv, options.postalCode = c.postal, options.language = c.language;
    open(options);
    std::vector<size_t> fieldsPerRow;
    for (int64_t row = 0; row < screen_->tableView()->numberOfRowsInSection(0); ++row) {
      // A row made of another kind of cell gives null here and ends the test at the assertion
      // below, before its fields are counted.
      auto cell = std::dynamic_pointer_cast<CardEyeMultipleFieldTableViewCell>(
          screen_->tableView()->cellForRowAtIndexPath({0, row}));
      ASSERT_TRUE(cell);
      fieldsPerRow.push_back(cell->numberOfFields());
    }
    EXPECT_EQ(fieldsPerRow, c.fieldsPerRow);
    // In manual entry the number is asked for whatever the host answers, hence the 1; each field
    // the host wants adds one more.
    EXPECT_EQ(screen_->visibleTextFields().size(), 1 + size_t(c.expiry) + size_t(c.cvv) + size_t(c.postal));
  }
}

TEST_F(DataEntryTest, NumberOnlyEnablesDoneAtTheValidNumberAndKeepsTheFocus) {
  Options options;
  options.expiry = options.cvv = options.postalCode = false;
  open(options);
  EXPECT_FALSE(doneEnabled());
  // Fifteen digits, one short of a Visa number. The next call finds the field still focused and
  // adds the sixteenth.
  keys(Field::Number, "411111111111111");
  EXPECT_FALSE(doneEnabled());
  keys(Field::Number, "1");
  EXPECT_TRUE(doneEnabled());
  EXPECT_EQ(focused(), Field::Number) << "there is no field after the number";
}

TEST_F(DataEntryTest, FocusMovesToTheNextEmptyFieldWithoutWrappingRound) {
  open({});
  // Three digits do not complete the code while the network is unknown, so the focus stays here
  // and the next call moves it to the postal code itself.
  keys(Field::Cvv, "123");
  keys(Field::Postal, "94110");
  // Complete, the expiry looks for an empty field after it: there is none,
  // and the empty number before it is not searched.
  keys(Field::Expiry, "1225");
  EXPECT_EQ(focused(), Field::Expiry);
  // The number is still empty, so the three other fields are not enough for Done.
  EXPECT_FALSE(doneEnabled());
  screen_->advanceToNextEmptyFieldFrom(nullptr);
  EXPECT_EQ(focused(), Field::Number) << "from the first field when none is given";
}

// ---- leaving ----

TEST_F(DataEntryTest, DoneHandsTheTypedCardToTheDelegate) {
  open({});
  keys(Field::Number, "4111111111111111");
  keys(Field::Expiry, "1225");
  keys(Field::Cvv, "123");
  EXPECT_EQ(focused(), Field::Postal);
  EXPECT_FALSE(doneEnabled());
  // The spaces around the code are typed on purpose: the stored value must come without them.
  keys(Field::Postal, " 94110 ");
  EXPECT_EQ(screen_->cardInfo()->postalCode(), "94110");
  ASSERT_TRUE(doneEnabled());

  // Goes through the button's touch action rather than calling done(), so the wiring between
  // button and screen is tested too.
  screen_->doneButton()->sendActionsForControlEvents(plat::kControlEventTouchUpInside);
  // An assertion, not an expectation, because the next line reads element 0.
  ASSERT_EQ(host_->provided.size(), 1u);
  const CardEyeCreditCardInfo& card = *host_->provided[0];
  EXPECT_EQ(card.cardNumber(), "4111111111111111");
  EXPECT_EQ(card.expiryMonth(), 12u);
  EXPECT_EQ(card.expiryYear(), 2025u);
  EXPECT_EQ(card.cvv(), "123");
  EXPECT_EQ(card.postalCode(), "94110");
  EXPECT_EQ(host_->cancels, 0);
}

TEST_F(DataEntryTest, CancelHandsNothing) {
  open({});
  // Gives the screen something to hand over, so the empty list below shows that Cancel discards
  // it.
  keys(Field::Number, "4111111111111111");
  // The screen is the navigation root here, with nothing to go back to. Pushed on top of a scan
  // screen, the same button reads "Camera".
  ASSERT_EQ(screen_->leftButton()->currentTitle(), "Cancel");
  screen_->leftButton()->sendActionsForControlEvents(plat::kControlEventTouchUpInside);
  EXPECT_EQ(host_->cancels, 1);
  EXPECT_TRUE(host_->provided.empty());
}

TEST_F(DataEntryTest, APassedInCodeAndPostalCodeDoNotEnableDone) {
  // The fields start empty; so must the values Done checks.
  auto card = std::make_shared<CardEyeCreditCardInfo>();
  card->setCardNumber("4111111111111111");
  card->setExpiryMonth(12);
  card->setExpiryYear(2025);
  // Both codes are valid, so if they were kept, Done would come on with two fields that look empty
  // to the user.
  card->setCvv("123");
  card->setPostalCode("94110");
  Options options;
  options.card = card;
  open(options);
  // A number passed in is shown as stored, without the grouping that typing gives it, whereas the
  // expiry is put into its "12 / 25" form.
  EXPECT_EQ(screen_->numberTextField()->text(), "4111111111111111");
  EXPECT_EQ(screen_->expiryTextField()->text(), "12 / 25");
  EXPECT_EQ(screen_->cvvTextField()->text(), "");
  EXPECT_EQ(screen_->cardInfo()->cvv(), "");
  EXPECT_EQ(screen_->cardInfo()->postalCode(), "");
  EXPECT_FALSE(doneEnabled());
  EXPECT_EQ(focused(), Field::Cvv) << "the first empty field";
}

TEST_F(DataEntryTest, AConfirmedScanWithoutFieldsIsDoneAtOnceAndUnchanged) {
  auto card = std::make_shared<CardEyeCreditCardInfo>();
  card->setCardNumber("4111111111111111");
  card->setScanned(true);
  Options options;
  options.manualEntry = false;
  options.expiry = options.cvv = options.postalCode = false;
  options.card = card;
  options.cardImage = drawnCard();
  options.floatingCard = true;
  open(options);
  // When confirming a scan the number has no row of its own, and with the other three fields
  // switched off the table is empty.
  EXPECT_EQ(screen_->tableView()->numberOfRowsInSection(0), 0);
  EXPECT_FALSE(screen_->cardView()->isHidden());
  EXPECT_EQ(screen_->floatingCardWindow(), nullptr) << "released once the picture arrived";
  EXPECT_TRUE(floatingWindow_->isHidden());
  ASSERT_TRUE(doneEnabled());
  screen_->done();
  ASSERT_EQ(host_->provided.size(), 1u);
  // Compares pointers: the delegate gets the card that was passed in, not a copy.
  EXPECT_EQ(host_->provided[0], card);
  EXPECT_EQ(card->cardNumber(), "4111111111111111");
}

TEST_F(DataEntryTest, ThePlainConstructorIsRefused) {
  try {
    CardEyeDataEntryViewController screen;
    // Reached only if the constructor returns normally. An exception of another type is not caught
    // below and fails the test as well.
    FAIL() << "made a screen without a context";
  } catch (const CardEyeWrongInitializerException& exception) {
    EXPECT_STREQ(exception.name(), "Wrong initializer");
    EXPECT_STREQ(exception.what(), "CardEyeDataEntryViewController's designated initializer is initWithContext:");
  }
}

TEST_F(DataEntryTest, TheKeyboardInsetsTheScrollViewByWhatItCovers) {
  open({});
  ASSERT_EQ(focused(), Field::Number);
  // The keyboard (216 high at the bottom of a 568-point screen) covers the
  // bottom 216 points of the scroll view, which ends at the screen's bottom.
  const plat::Rect keyboard = screen_->view()->convertRectFromView(plat::Keyboard::shownFrame(), nullptr);
  // On the 568-point screen the keyboard starts at 568 - 216 = 352, which leaves 216 points
  // covered.
  const double covered = screen_->scrollView()->frame().maxY() - keyboard.minY();
  EXPECT_EQ(covered, 216);
  EXPECT_EQ(screen_->scrollView()->contentInset(), (plat::EdgeInsets{0, 0, covered, 0}));
  EXPECT_EQ(screen_->scrollView()->scrollIndicatorInsets(), (plat::EdgeInsets{0, 0, covered, 0}));
  (void)screen_->numberTextField()->resignFirstResponder();
  env_.runUntilIdle();
  EXPECT_EQ(screen_->scrollView()->contentInset(), plat::EdgeInsets{});
}

TEST_F(DataEntryTest, RotatingWhileEditingReturnsTheFocusToTheSameField) {
  open({});
  keys(Field::Cvv, "12");
  // The calls follow the order of a real rotation: announce it, change orientation and window
  // size, then report it done. The screen gives up the focus at the first call and must remember
  // the field until the last.
  screen_->willRotateToInterfaceOrientation(plat::InterfaceOrientation::LandscapeLeft, 0.3);
  EXPECT_EQ(focused(), std::nullopt);
  // Has to come before the window takes the screen's bounds, which depend on the orientation.
  plat::Application::sharedApplication().setStatusBarOrientation(plat::InterfaceOrientation::LandscapeLeft);
  window_->setFrame(plat::Screen::mainScreen().bounds());
  window_->layoutIfNeeded();
  screen_->didRotateFromInterfaceOrientation(plat::InterfaceOrientation::Portrait);
  EXPECT_EQ(focused(), Field::Cvv);
  env_.fastForwardBySeconds(1);
  EXPECT_TRUE(screen_->isWideScreenMode());
  EXPECT_EQ(screen_->tableView()->frame().width(), 400) << "laid out again for the wide screen";
}

TEST_F(DataEntryTest, ManualEntryFromTheScanScreenGoesBackToTheCamera) {
  // The scan screen below: the left button goes back to it.
  auto context = std::make_shared<CardEyeContext>();
  auto scanScreen = std::make_shared<plat::ViewController>();
  host_ = std::make_shared<FakePaymentController>(scanScreen);
  window_ = std::make_shared<plat::Window>();
  window_->setRootViewController(host_);
  window_->makeKeyAndVisible();
  env_.runUntilIdle();
  // Stored in the fixture's members like the window and the host, so TearDown() releases them in
  // the usual order.
  screen_ = std::make_shared<CardEyeDataEntryViewController>(context, false);
  screen_->setManualEntry(true);
  host_->pushViewController(screen_, false);
  env_.fastForwardBySeconds(1);
  ASSERT_EQ(screen_->leftButton()->currentTitle(), "Camera");
  screen_->leftButton()->sendActionsForControlEvents(plat::kControlEventTouchUpInside);
  env_.fastForwardBySeconds(1);
  EXPECT_FALSE(host_->dataEntry);
  EXPECT_EQ(host_->initialOrientation, plat::InterfaceOrientation::Portrait);
  // Only the scan screen is left on the stack; the data entry screen was popped.
  EXPECT_EQ(host_->viewControllers().size(), 1u);
  EXPECT_TRUE(host_->isNavigationBarHidden());
  EXPECT_EQ(host_->cancels, 0);
  EXPECT_TRUE(host_->provided.empty());
}

// ---- layout ----

TEST_F(DataEntryTest, WideScreenCentresTheTableAndBordersIt) {
  // Set before open(), so that the very first layout is the wide one and no rotation is involved.
  plat::Application::sharedApplication().setStatusBarOrientation(plat::InterfaceOrientation::LandscapeLeft);
  open({});
  ASSERT_TRUE(screen_->isWideScreenMode());
  // Half of 568 is 284, below the minimum, so the width is 400 and the left edge (568 - 400) / 2 =
  // 84.
  const plat::Rect table = screen_->tableView()->frame();
  const double width = screen_->scrollView()->bounds().width();
  EXPECT_EQ(width, 568);
  // Half the width, but at least 400, centred.
  EXPECT_EQ(table, plat::Rect(84, 0, 400, screen_->scrollView()->bounds().height()));
  const plat::Rect first = screen_->tableView()->rectForRowAtIndexPath({0, 0});
  // Index 2 is the last row: with all fields asked the table has three, for the number, for expiry
  // and code, and for the postal code.
  const plat::Rect last = screen_->tableView()->rectForRowAtIndexPath({0, 2});
  // The borders lie just outside the table: the left one starts half a point before 84, the right
  // one at 84 + 400 = 484. Both run from the top of the first row to the bottom of the last.
  EXPECT_EQ(screen_->leftTableBorderForIOS7()->frame(), plat::Rect(83.5, first.minY(), 0.5, last.maxY() - first.minY()));
  EXPECT_EQ(screen_->rightTableBorderForIOS7()->frame(), plat::Rect(484, first.minY(), 0.5, last.maxY() - first.minY()));
  EXPECT_FALSE(screen_->leftTableBorderForIOS7()->isHidden());
}

// ---- snapshots ----

TEST_F(DataEntryTest, Snapshots) {
  // One picture to take. The test checks that it can be drawn and written, and does not compare it
  // with a reference.
  struct Shot {
    const char* name;
    bool confirmation;
    bool wide;
    const char* language;
  };
  const Shot shots[] = {
      {"manual-entry-portrait", false, false, "en"}, {"manual-entry-wide", false, true, "en"},
      {"manual-entry-hebrew", false, false, "he"},   {"confirmation-portrait", true, false, "en"},
      {"confirmation-wide", true, true, "en"},       {"confirmation-arabic", true, false, "ar"},
  };
  for (const Shot& shot : shots) {
    SCOPED_TRACE(shot.name);
    TearDown();
    SetUp();
    // Must stand between SetUp(), which resets the application, and open(), which lays the screen
    // out.
    if (shot.wide) plat::Application::sharedApplication().setStatusBarOrientation(plat::InterfaceOrientation::LandscapeLeft);
    Options options;
    options.language = shot.language;
    if (shot.confirmation) {
      auto card = std::make_shared<CardEyeCreditCardInfo>();
      card->setCardNumber("4111111111111111");
      card->setScanned(true);
      options.card = card;
      options.manualEntry = false;
      options.cardImage = drawnCard();
      options.floatingCard = true;
    }
    open(options);
    if (shot.confirmation) {
      // The expiry can be typed at once here: a confirmation shows the scanned number in the
      // picture and has no number field to fill.
      keys(Field::Expiry, "1225");
    } else {
      keys(Field::Number, "4111111111111111");
      keys(Field::Expiry, "0820");  // in the past: red
    }
    const std::filesystem::path path = snapshot(shot.name);
    EXPECT_TRUE(std::filesystem::exists(path));
  }
}

}  // namespace
