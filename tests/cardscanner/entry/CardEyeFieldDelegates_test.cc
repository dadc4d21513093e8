// The entry fields as a user types into them: each keystroke goes through the
// field's delegate, and every change is cleaned up as the entry screen does.

#include "cardscanner/entry/CardEyeFieldDelegates.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/device/system_sound.h"
#include "platform/foundation/notifications/notification_center.h"
#include "platform/ui/application.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/window.h"
#include "support/test_environment.h"

namespace {

// Gives each test a key window with one empty text field in it. edit() connects a delegate and the
// change handler, type() sends keystrokes through them, and vibrations(), cursor() and
// lastCleanup_ show what came of it.
class EntryFieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application and the sound record are shared by the whole process, so they are reset
    // here; vibrations counted in one test would otherwise add to those of the next.
    plat::Application::sharedApplication().resetForTesting();
    plat::SystemSounds::shared().reset();
    window_ = std::make_shared<plat::Window>(plat::Rect(0, 0, 320, 480));
    window_->makeKeyAndVisible();
    field_ = std::make_shared<plat::TextField>(plat::Rect(10, 10, 300, 44));
    window_->addSubview(field_);
  }
  void TearDown() override {
    // The change handler captures this and reads field_, so its token is dropped before the window
    // is taken down.
    changed_.reset();
    window_.reset();
    plat::Application::sharedApplication().resetForTesting();
    // Runs what the teardown left queued while the environment still exists.
    env_.runUntilIdle();
  }

  // The screen's change handler: the delegate's clean-up after each change.
  template <typename Delegate>
  void edit(const std::shared_ptr<Delegate>& delegate) {
    // Can be called again within one test: the new token replaces the old one, so a loop over
    // cases ends up with one handler, for the latest delegate. The handler holds a shared pointer
    // to the delegate and so keeps it alive as long as it is registered.
    field_->setDelegate(delegate);
    changed_ = std::make_unique<plat::ObserverToken>(plat::NotificationCenter::defaultCenter().addObserver(
        plat::UITextFieldTextDidChangeNotification, [this, delegate](const plat::Notification& notification) {
          // The notification centre is shared, so a change is cleaned up only when it comes from
          // this fixture's field. The result is kept because a clean-up can decline to act, as it
          // does after a deletion.
          if (notification.object.identity() == field_.get()) lastCleanup_ = delegate->cleanupTextField(*field_);
        }));
    // A failure here returns from edit() alone; the calling test goes on.
    ASSERT_TRUE(field_->becomeFirstResponder());
  }

  // Types each character as its own keystroke; returns how many were taken.
  int type(std::string_view keys) {
    // A refused key does not stop the ones after it: with a limit of three digits, "12a34" takes
    // 1, 2 and 3, refuses "a" and "4", and returns 3.
    int taken = 0;
    for (char key : keys) taken += field_->insertText(std::string(1, key)) ? 1 : 0;
    return taken;
  }

  size_t vibrations() const { return plat::SystemSounds::shared().played().size(); }
  // Counts characters of the shown text, spaces and separators included. There must be a
  // selection, since value() throws on an empty optional.
  size_t cursor() const { return field_->selectedTextRange().value().end; }

  // Declared first, so it is built before the window and the field and destroyed after them.
  hbtest::TestEnvironment env_{{.device = true}};
  std::shared_ptr<plat::Window> window_;
  std::shared_ptr<plat::TextField> field_;
  std::unique_ptr<plat::ObserverToken> changed_;
  bool lastCleanup_ = false;
};

TEST_F(EntryFieldTest, PastedNumberWithDashesIsAcceptedAndGrouped) {
  auto delegate = std::make_shared<CardEyeNumbersTextFieldDelegate>();
  edit(delegate);
  // A paste arrives as one insertion of nine characters. The dash is dropped and a space put
  // between the groups, so eight digits again make nine characters and the cursor ends at 9.
  ASSERT_TRUE(field_->insertText("4111-1111"));
  EXPECT_EQ(field_->text(), "4111 1111");
  EXPECT_EQ(cursor(), 9u);
  EXPECT_EQ(vibrations(), 0u);
}

TEST_F(EntryFieldTest, NumberLengthFollowsTheCardType) {
  // Each input is one digit longer than its card type allows: 16 keys for a limit of 15, 17 keys
  // for a limit of 16. That makes exactly one refusal, and so one vibration, per case.
  const struct {
    const char* typed;
    const char* shown;
    int32_t taken;
  } cases[] = {
      {"3782822463100051", "3782 822463 10005", 15},  // American Express: 15 digits, 4-6-5
      {"41111111111111112", "4111 1111 1111 1111", 16},
      {"55555555555544449", "5555 5555 5555 4444", 16},
  };
  for (const auto& c : cases) {
    // Editing ends and the text is emptied before the next delegate is attached, so no case starts
    // with digits of the one before.
    field_->resignFirstResponder();
    field_->setText("");
    plat::SystemSounds::shared().reset();
    auto delegate = std::make_shared<CardEyeNumbersTextFieldDelegate>();
    edit(delegate);
    EXPECT_EQ(type(c.typed), c.taken) << c.typed;
    EXPECT_EQ(field_->text(), c.shown) << c.typed;
    EXPECT_EQ(vibrations(), 1u) << c.typed << ": the digit too many vibrates";
    EXPECT_EQ(plat::SystemSounds::shared().played().front(), plat::kSystemSoundIDVibrate);
  }
}

TEST_F(EntryFieldTest, NumberLimitIsWorkedOutAgainOnEveryKeystroke) {
  auto delegate = std::make_shared<CardEyeNumbersTextFieldDelegate>();
  edit(delegate);
  // Two digits are enough to tell the network: "37" lowers the limit to 15, and deleting the 7
  // raises it to 16 again. A limit remembered from "37" would refuse the sixteenth 9 further down.
  type("37");
  EXPECT_EQ(delegate->maxLength(), 15) << "American Express";
  ASSERT_TRUE(field_->deleteBackward());
  EXPECT_EQ(delegate->maxLength(), 16) << "\"3\" alone names no network";
  ASSERT_TRUE(field_->deleteBackward());
  // A number of no known network takes 16 digits, whatever came before.
  EXPECT_EQ(type("99999999999999999"), 16);
  // With no known network there is no grouping either, so the sixteen digits stand without spaces.
  EXPECT_EQ(field_->text(), "9999999999999999");
  // Counts the whole test: the seventeenth 9 vibrates, the two deletions do not.
  EXPECT_EQ(vibrations(), 1u);
}

TEST_F(EntryFieldTest, CursorStaysOnTheSameDigitWhenTheNumberIsRegrouped) {
  auto delegate = std::make_shared<CardEyeNumbersTextFieldDelegate>();
  edit(delegate);
  type("411111111111");
  ASSERT_EQ(field_->text(), "4111 1111 1111");
  field_->setSelectedTextRange({6, 6});  // after the fifth digit: "4111 1|111 1111"
  // The field briefly holds "4111 12111 1111" with the cursor at 7, which is six digits in.
  // Regrouping moves the later spaces, and the cursor is set again by digit count: four digits, a
  // space and two digits make 7.
  ASSERT_TRUE(field_->insertText("2"));
  EXPECT_EQ(field_->text(), "4111 1211 1111 1");
  EXPECT_EQ(cursor(), 7u) << "after the sixth digit, the one typed";
  // Deleting a space: the regrouping puts it back, the cursor stays after
  // the fourth digit.
  field_->setSelectedTextRange({5, 5});
  // Removes the space at index 4 and leaves the cursor at 4. Four digits precede it, and the
  // position after four digits is 4, in front of the restored space, so the next deletion reaches
  // a digit.
  ASSERT_TRUE(field_->deleteBackward());
  EXPECT_EQ(field_->text(), "4111 1211 1111 1");
  EXPECT_EQ(cursor(), 4u);
}

TEST_F(EntryFieldTest, ExpiryIsWrittenAsMonthSeparatorYear) {
  // A first digit of 5 cannot begin a two-digit month, so it is padded to "05" and the separator
  // follows at once. A 1 may still become 10, 11 or 12 and waits for the next key.
  const struct {
    const char* keys;
    const char* shown;
  } cases[] = {{"5", "05 / "}, {"1", "1"}, {"12", "12 / "}, {"122", "12 / 2"}, {"1225", "12 / 25"}};
  for (const auto& c : cases) {
    field_->resignFirstResponder();
    field_->setText("");
    auto delegate = std::make_shared<CardEyeExpiryTextFieldDelegate>();
    edit(delegate);
    type(c.keys);
    EXPECT_EQ(field_->text(), c.shown) << c.keys;
    // The clean-up adds characters behind the typed digit, so the cursor has to move along: after
    // "5" it stands at 5, the end of "05 / ", ready for the year.
    EXPECT_EQ(cursor(), field_->endOfDocument()) << c.keys;
  }
}

TEST_F(EntryFieldTest, ExpiryRefusesImpossibleMonthsAndOverlongText) {
  // In "13" and "00" the second key would complete a month outside 1 to 12 and is refused, while
  // the first key stays. "1299999" fills the month and a four-digit year with six keys, and the
  // seventh is one too many.
  const struct {
    const char* keys;
    int taken;
    const char* shown;
  } cases[] = {{"13", 1, "1"}, {"00", 1, "0"}, {"0", 1, "0"}, {"1299999", 6, "12 / 9999"}};
  for (const auto& c : cases) {
    field_->resignFirstResponder();
    field_->setText("");
    plat::SystemSounds::shared().reset();
    auto delegate = std::make_shared<CardEyeExpiryTextFieldDelegate>();
    edit(delegate);
    EXPECT_EQ(type(c.keys), c.taken) << c.keys;
    EXPECT_EQ(field_->text(), c.shown) << c.keys;
    // Each refused key vibrates once: 2 - 1 = 1 for "13", 1 - 1 = 0 for "0", 7 - 6 = 1 for
    // "1299999". The length is made an int first so that the subtraction is signed.
    EXPECT_EQ(vibrations(), static_cast<size_t>(static_cast<int>(std::string(c.keys).size()) - c.taken)) << c.keys;
  }
}

TEST_F(EntryFieldTest, DeletingInTheExpiryLeavesTheTextAsTheUserLeftIt) {
  auto delegate = std::make_shared<CardEyeExpiryTextFieldDelegate>();
  edit(delegate);
  type("122");
  ASSERT_EQ(field_->text(), "12 / 2");
  ASSERT_TRUE(field_->deleteBackward());
  EXPECT_EQ(field_->text(), "12 / ");
  EXPECT_FALSE(lastCleanup_) << "no clean-up right after a deletion";
  // A clean-up at this point would write month 12 as "12 / " again and put back the space just
  // deleted, so the user could not get past the separator.
  ASSERT_TRUE(field_->deleteBackward());
  EXPECT_EQ(field_->text(), "12 /") << "the separator can be deleted bit by bit";
  // The mark for a deletion is gone once the change has been handled, so the next typed key is
  // cleaned up as usual.
  EXPECT_FALSE(delegate->backspacing());
}

TEST_F(EntryFieldTest, EndingEditingNormalisesTheExpiryAndTellsTheScreen) {
  auto delegate = std::make_shared<CardEyeExpiryTextFieldDelegate>();
  // The delegate is set without edit(), so no change handler cleans the text: "7/" is still raw
  // when editing ends, and the result is the work of the delegate's end-of-editing step.
  field_->setDelegate(delegate);
  ASSERT_TRUE(field_->becomeFirstResponder());
  field_->setText("7/");
  int changes = 0;
  // Registered after setText(), so the count covers only what ending the edit posts. The month is
  // padded to 07 and the empty year becomes 00.
  plat::ObserverToken token = plat::NotificationCenter::defaultCenter().addObserver(
      plat::UITextFieldTextDidChangeNotification, [&](const plat::Notification&) { ++changes; });
  ASSERT_TRUE(field_->resignFirstResponder());
  EXPECT_EQ(field_->text(), "07 / 00");
  EXPECT_EQ(changes, 1);
}

TEST_F(EntryFieldTest, CvvAndPostalCodeLimits) {
  CardEyeCVVTextFieldDelegate cvv;
  // An asked limit outside 1 to 4 becomes 4. The same object is used throughout, and -1 follows 1,
  // which shows that a bad value does not merely leave the former limit in place.
  for (const auto& [asked, kept] : std::vector<std::pair<int64_t, int64_t>>{{3, 3}, {4, 4}, {1, 1}, {-1, 4}, {0, 4}, {5, 4}}) {
    cvv.setMaxLength(asked);
    EXPECT_EQ(cvv.maxLength(), kept) << asked;
  }

  auto cvvDelegate = std::make_shared<CardEyeCVVTextFieldDelegate>();
  cvvDelegate->setMaxLength(3);
  field_->setDelegate(cvvDelegate);
  ASSERT_TRUE(field_->becomeFirstResponder());
  // No change handler runs here, so the letter is turned away by the keystroke check itself and
  // not removed afterwards.
  EXPECT_EQ(type("12a34"), 3);
  EXPECT_EQ(field_->text(), "123");
  field_->resignFirstResponder();
  field_->setText("");

  auto postal = std::make_shared<CardEyePostalCodeTextFieldDelegate>();
  field_->setDelegate(postal);
  ASSERT_TRUE(field_->becomeFirstResponder());
  // Letters, spaces and dashes all count towards the limit of 20: "SW1A 1AA-" is 9 characters, and
  // the 11 letters from a to k fill the rest.
  EXPECT_EQ(type("SW1A 1AA-abcdefghijklmno"), 20);
  EXPECT_EQ(field_->text(), "SW1A 1AA-abcdefghijk");
  EXPECT_TRUE(CardEyePostalCodeTextFieldDelegate::isValidPostalCode("0"));
  EXPECT_FALSE(CardEyePostalCodeTextFieldDelegate::isValidPostalCode(""));
}

TEST_F(EntryFieldTest, BeginningToEditScrollsTheFieldsRowIntoView) {
  auto scroll = std::make_shared<plat::ScrollView>(plat::Rect(0, 0, 320, 200));
  scroll->setContentSize(plat::Size{320, 1000});
  // The row, not the field, is what must come into view. The field's own bottom is at 600 + 6 + 31
  // = 637 and would give an offset of 447; the row's bottom at 644 gives 454.
  auto row = std::make_shared<plat::View>(plat::Rect(0, 600, 320, 44));
  auto field = std::make_shared<plat::TextField>(plat::Rect(15, 6, 290, 31));
  row->addSubview(field);
  scroll->addSubview(row);
  window_->addSubview(scroll);
  auto delegate = std::make_shared<CardEyePostalCodeTextFieldDelegate>();
  field->setDelegate(delegate);
  ASSERT_TRUE(field->becomeFirstResponder());
  // The row's bottom and 10 points below it meet the bottom of the bounds.
  EXPECT_EQ(scroll->contentOffset(), (plat::Point{0, 600 + 44 + 10 - 200}));

  // Editing must end first, so that becoming first responder begins it anew. The offset is put
  // back to 0, so any scrolling would show.
  field->resignFirstResponder();
  scroll->setContentOffset({0, 0});
  scroll->setScrollEnabled(false);
  ASSERT_TRUE(field->becomeFirstResponder());
  EXPECT_EQ(scroll->contentOffset(), (plat::Point{0, 0})) << "a scroll view that does not scroll stays";
}

TEST(CardEyeCVVTextFieldDelegate, ValidCvvFollowsTheCardType) {
  // A known network fixes the length: 4 digits for American Express, 3 for the number beginning
  // with 4. With no number, three digits or more will do, so "12345" passes and "12" does not. An
  // empty code fails in the case given.
  const struct {
    const char* cvv;
    const char* number;
    bool valid;
  } cases[] = {{"1234", "378282246310005", true}, {"123", "378282246310005", false},
               {"123", "4111111111111111", true}, {"1234", "4111111111111111", false},
               {"123", "", true},                 {"12345", "", true},
               {"12", "", false},                 {"", "4111", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(CardEyeCVVTextFieldDelegate::isValidCVV(c.cvv, c.number), c.valid) << c.cvv << " for " << c.number;
  }
}

TEST(CardEyeCreditCardFormatters, NumberAndExpiryBothWays) {
  CardEyeCreditCardNumberFormatter number;
  EXPECT_EQ(number.stringForObjectValue("4111 1111 1111 111"), "4111 1111 1111 111");
  EXPECT_EQ(number.stringForObjectValue("37828224631"), "3782 822463 1");
  EXPECT_EQ(number.stringForObjectValue("4111"), "4111");
  EXPECT_EQ(number.stringForObjectValue("41111"), "4111 1");
  EXPECT_EQ(number.stringForObjectValue("9999999999"), "9999999999") << "an unknown type has no groups";
  CardEyeCreditCardInfo info;
  // Reading keeps the digits and drops all else. Text without a digit is no failure: it yields an
  // empty string and true.
  EXPECT_TRUE(number.getObjectValue(info, "4111-1111 x"));
  EXPECT_EQ(info.cardNumber(), "41111111");
  std::string digits;
  EXPECT_TRUE(number.getObjectValue(digits, "no digits"));
  EXPECT_EQ(digits, "");

  CardEyeCreditCardExpiryFormatter expiry;
  // A short year has 2000 added, so 25 becomes 2025, while 2031 stays as it is. An empty or
  // unreadable year after a slash counts as 0 and gives 2000; with no slash at all the year stays
  // 0.
  const struct {
    const char* text;
    uint64_t month, year;
  } cases[] = {{"05 / 25", 5, 2025}, {"05/2031", 5, 2031}, {"7/", 7, 2000}, {"7", 7, 0}, {"", 0, 0}, {"ab / cd", 0, 2000}};
  for (const auto& c : cases) {
    CardEyeCreditCardInfo parsed;
    ASSERT_TRUE(expiry.getObjectValue(&parsed, c.text, nullptr)) << c.text;
    EXPECT_EQ(parsed.expiryMonth(), c.month) << c.text;
    EXPECT_EQ(parsed.expiryYear(), c.year) << c.text;
  }
  std::string error;
  // A missing destination is the failure shown here, and it explains itself through the error
  // string. The calls above pass no error string, which is allowed.
  EXPECT_FALSE(expiry.getObjectValue(nullptr, "05/25", &error));
  EXPECT_EQ(error, "Unknown object type");
  info.setExpiryMonth(3);
  // Only the last two digits of the year are written, so 2107 comes out as 07 and the century
  // cannot be read back from the text.
  info.setExpiryYear(2107);
  EXPECT_EQ(expiry.stringForObjectValue(info), "03 / 07");
}

TEST_F(EntryFieldTest, DigitOffsetsSkipSpacesAndSeparators) {
  field_->setText("12 / 34");
  // The first five characters, "12 / ", hold two spaces and a slash, hence 3. The way back goes
  // from a digit count to a position: three digits end after the 3, at 6, and a count beyond the
  // four digits stops at the text's end, 7.
  EXPECT_EQ(CardEyeConfigurableTextFieldDelegate::nonDigitsInTextField(*field_, 5), 3u);
  EXPECT_EQ(CardEyeConfigurableTextFieldDelegate::positionInTextField(*field_, 0), 0u);
  EXPECT_EQ(CardEyeConfigurableTextFieldDelegate::positionInTextField(*field_, 3), 6u);
  EXPECT_EQ(CardEyeConfigurableTextFieldDelegate::positionInTextField(*field_, 9), 7u);
  size_t start = 99, end = 99;
  CardEyeConfigurableTextFieldDelegate::getSelectionInTextField(*field_, std::nullopt, &start, &end);
  EXPECT_EQ(start, 99u) << "nothing written without a selection";
  // Positions in the text become digit counts: 1 stays 1, and 6 less the three characters that are
  // not digits gives 3.
  CardEyeConfigurableTextFieldDelegate::getSelectionInTextField(*field_, plat::TextRange{1, 6}, &start, &end);
  EXPECT_EQ(start, 1u);
  EXPECT_EQ(end, 3u);
  // Lengths are in UTF-16 units. The emoji takes two, so the string has 4; the range of two units
  // at 1 covers it whole, and 4 - 2 + 2 = 4.
  EXPECT_EQ(CardEyeConfigurableTextFieldDelegate::lengthOfString("a\U0001F600b", {1, 2}, "xy"), 4u);
}

}  // namespace
