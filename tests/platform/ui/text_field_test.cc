// Text fields: focus through the window and its keyboard, keystrokes that the
// delegate sees in UTF-16 units and may refuse, the selection, and drawing.

#include "platform/ui/text_field.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/notifications/notification_center.h"
#include "platform/ui/image_view.h"
#include "platform/ui/view_rendering.h"
#include "platform/ui/window.h"
#include "support/temp_dir.h"
#include "ui_fixture.h"

namespace plat {
namespace {

using uitest::UiTest;

// Records what the field asks and answers as the test sets.
class RecordingDelegate : public TextFieldDelegate {
 public:
  // The two "should" questions are answered without being recorded, so `calls` holds only what
  // happened and the changes that were asked about.
  bool textFieldShouldBeginEditing(TextField&) override { return allowBegin; }
  void textFieldDidBeginEditing(TextField&) override { calls.push_back("begin"); }
  bool textFieldShouldEndEditing(TextField&) override { return allowEnd; }
  void textFieldDidEndEditing(TextField&) override { calls.push_back("end"); }
  // Recorded before answering, so a refused change shows up too. The form is start+length and the
  // replacement in quotes: "change 1+2 ''" deletes two units from offset 1.
  bool shouldChangeCharactersInRange(TextField&, text::Range range, const std::string& replacement) override {
    calls.push_back("change " + std::to_string(range.location) + "+" + std::to_string(range.length) + " '" +
                    replacement + "'");
    return allowChange;
  }
  bool textFieldShouldReturn(TextField& field) override {
    calls.push_back("return");
    // Ends editing from inside the callback, so "end" follows "return" in the record.
    field.resignFirstResponder();
    return true;
  }

  bool allowBegin = true;
  bool allowEnd = true;
  bool allowChange = true;
  std::vector<std::string> calls;
};

// Puts the fields in a key window and notes every keyboard and editing notification in the order
// posted. Tests compare that whole list, so a missing, extra or swapped post fails them.
class TextFieldTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    window_ = std::make_shared<Window>(Rect(0, 0, 320, 480));
    window_->makeKeyAndVisible();
    for (const char* name : {UIKeyboardWillShowNotification, UIKeyboardWillHideNotification,
                             UITextFieldTextDidChangeNotification, UITextFieldTextDidBeginEditingNotification,
                             UITextFieldTextDidEndEditingNotification}) {
      // The callback writes to this fixture, so its tokens are kept and given up first in
      // TearDown.
      tokens_.push_back(NotificationCenter::defaultCenter().addObserver(name, [this](const Notification& n) {
        posted_.push_back(n.name);
        if (n.object.identity() != nullptr) objects_.push_back(n.object.identity());
      }));
    }
  }
  void TearDown() override {
    // Before the window goes, so that fields closing with it do not report to a fixture that is
    // ending.
    tokens_.clear();
    window_.reset();
    UiTest::TearDown();
  }

  // Fields are 300 by 31 and start at x = 10; callers choose y 40 apart so that they do not
  // overlap.
  std::shared_ptr<TextField> addField(double y) {
    auto field = std::make_shared<TextField>(Rect(10, y, 300, 31));
    window_->addSubview(field);
    return field;
  }

  std::shared_ptr<Window> window_;
  std::vector<ObserverToken> tokens_;
  std::vector<std::string> posted_;
  // Addresses for comparison only; they are never followed.
  std::vector<const void*> objects_;
};

TEST_F(TextFieldTest, FocusMovesBetweenFieldsWithTheKeyboardStayingUp) {
  auto first = addField(10);
  auto second = addField(50);
  auto detached = std::make_shared<TextField>();
  EXPECT_FALSE(detached->becomeFirstResponder()) << "a field outside a window cannot edit";

  ASSERT_TRUE(first->becomeFirstResponder());
  EXPECT_EQ(window_->focusedTextField(), first.get());
  // No resign in between: taking the focus has to end editing in the first field by itself.
  ASSERT_TRUE(second->becomeFirstResponder());
  EXPECT_FALSE(first->isFirstResponder());
  EXPECT_EQ(window_->focusedTextField(), second.get());
  EXPECT_TRUE(second->resignFirstResponder());
  EXPECT_EQ(window_->focusedTextField(), nullptr);
  EXPECT_FALSE(window_->keyboard().isVisible());
  // The keyboard shows once and hides once. In the move between fields, the end of the first comes
  // before the beginning of the second, with no keyboard post between them.
  EXPECT_EQ(posted_, (std::vector<std::string>{
                         UITextFieldTextDidBeginEditingNotification, UIKeyboardWillShowNotification,
                         UITextFieldTextDidEndEditingNotification, UITextFieldTextDidBeginEditingNotification,
                         UITextFieldTextDidEndEditingNotification, UIKeyboardWillHideNotification}));
}

TEST_F(TextFieldTest, TheDelegateMayRefuseToBeginOrToEnd) {
  auto field = addField(10);
  auto other = addField(50);
  auto delegate = std::make_shared<RecordingDelegate>();
  field->setDelegate(delegate);

  delegate->allowBegin = false;
  EXPECT_FALSE(field->becomeFirstResponder());
  delegate->allowBegin = true;
  ASSERT_TRUE(field->becomeFirstResponder());

  delegate->allowEnd = false;
  EXPECT_FALSE(field->resignFirstResponder());
  // Another field can only take the focus if the current one agrees to end, so one refusal blocks
  // both ways.
  EXPECT_FALSE(other->becomeFirstResponder()) << "the focus stays where editing may not end";
  EXPECT_TRUE(field->isFirstResponder());

  // Leaving the window ends editing whatever the delegate says.
  field->removeFromSuperview();
  // `allowEnd` is still false here, yet the field must not keep the focus of a window it has left.
  EXPECT_FALSE(field->isFirstResponder());
  EXPECT_EQ(window_->focusedTextField(), nullptr);
  // The refused attempts leave no trace, and the forced ending is still reported to the delegate.
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"begin", "end"}));
}

TEST_F(TextFieldTest, KeystrokesReachTheDelegateInUtf16Units) {
  auto field = addField(10);
  auto delegate = std::make_shared<RecordingDelegate>();
  field->setDelegate(delegate);
  int changedActions = 0;
  field->addAction(nullptr, [&](Control&) { ++changedActions; }, kControlEventEditingChanged);

  // The delegate is not even asked: its record starts with "begin".
  EXPECT_FALSE(field->insertText("x")) << "no typing before editing";
  ASSERT_TRUE(field->becomeFirstResponder());
  // Drops the posts from gaining the focus, so that only text changes are counted below.
  posted_.clear();
  objects_.clear();
  ASSERT_TRUE(field->insertText("a\U0001F600"));  // an emoji takes two UTF-16 units
  ASSERT_TRUE(field->insertText("b"));
  EXPECT_EQ(field->text(), "a\U0001F600b");
  // Ranges hold a start and an end in UTF-16 units: 1 for "a", 2 for the emoji and 1 for "b" put
  // the cursor at 4.
  EXPECT_EQ(field->selectedTextRange(), (TextRange{4, 4}));

  // Offset 3 is just behind the emoji. Deleting a single unit there would leave half a surrogate
  // pair, so the delegate is asked about range 1+2.
  field->setSelectedTextRange({3, 3});
  ASSERT_TRUE(field->deleteBackward());  // the whole emoji goes
  EXPECT_EQ(field->text(), "ab");
  EXPECT_EQ(field->selectedTextRange(), (TextRange{1, 1}));

  field->setSelectedTextRange({0, 2});
  delegate->allowChange = false;
  // A refusal leaves text and selection alone, so the second "z" asks about the same range, 0+2,
  // and replaces both letters.
  EXPECT_FALSE(field->insertText("z"));
  EXPECT_EQ(field->text(), "ab");
  delegate->allowChange = true;
  ASSERT_TRUE(field->insertText("z"));
  EXPECT_EQ(field->text(), "z");

  EXPECT_EQ(delegate->calls,
            (std::vector<std::string>{"begin", "change 0+0 'a\U0001F600'", "change 3+0 'b'", "change 1+2 ''",
                                      "change 0+2 'z'", "change 0+2 'z'"}));
  // Four edits went through: two insertions, one deletion and the last "z". The refused one fires
  // neither the action nor the notification.
  EXPECT_EQ(changedActions, 4);
  EXPECT_EQ(posted_, std::vector<std::string>(4, UITextFieldTextDidChangeNotification));
  EXPECT_EQ(objects_, std::vector<const void*>(4, field.get()));
}

TEST_F(TextFieldTest, SelectionExistsOnlyWhileEditingAndStaysInTheText) {
  auto field = addField(10);
  field->setText("1234");
  EXPECT_EQ(field->selectedTextRange(), std::nullopt);
  ASSERT_TRUE(field->becomeFirstResponder());
  EXPECT_EQ(field->selectedTextRange(), (TextRange{4, 4}));
  // Starts past the end and is also reversed. The start is pulled back to 4 and the end may not
  // lie before it, which leaves a cursor at the end.
  field->setSelectedTextRange({9, 2});
  EXPECT_EQ(field->selectedTextRange(), (TextRange{4, 4}));
  field->setSelectedTextRange({1, 3});
  EXPECT_EQ(field->selectedTextRange(), (TextRange{1, 3}));
  field->setText("12 34");
  EXPECT_EQ(field->selectedTextRange(), (TextRange{5, 5})) << "new text puts the cursor at its end";
  // With the cursor at 0 and nothing selected there is nothing to remove, and the call says so by
  // returning false.
  field->setSelectedTextRange({0, 0});
  EXPECT_FALSE(field->deleteBackward()) << "nothing before the cursor";
}

TEST_F(TextFieldTest, ReturnAsksTheDelegateAndATapGivesTheFocus) {
  auto field = addField(10);
  auto delegate = std::make_shared<RecordingDelegate>();
  field->setDelegate(delegate);
  // (50, 20) lies inside the field, which covers x 10 to 310 and y 10 to 41.
  window_->sendTouch(TouchPhase::Began, Point{50, 20});
  window_->sendTouch(TouchPhase::Ended, Point{50, 20});
  ASSERT_TRUE(field->isFirstResponder());
  field->pressReturn();
  EXPECT_FALSE(field->isFirstResponder());
  // Return itself does not end editing here; the delegate's answer does, by resigning.
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"begin", "return", "end"}));
}

TEST_F(TextFieldTest, DrawsPlaceholderTextSecureBulletsAndItsRightView) {
  auto placeholder = addField(10);
  placeholder->setBorderStyle(TextBorderStyle::RoundedRect);
  placeholder->setPlaceholder("Card Number");
  auto typed = addField(50);
  typed->setBorderStyle(TextBorderStyle::RoundedRect);
  typed->setText("4111 1111");
  auto logo = std::make_shared<View>(Rect(0, 0, 46, 30));
  logo->setBackgroundColor(Color::blueColor());
  typed->setRightView(logo);
  typed->setRightViewMode(TextFieldViewMode::Always);
  auto secure = addField(90);
  secure->setBorderStyle(TextBorderStyle::Line);
  secure->setSecureTextEntry(true);
  secure->setText("123");
  auto right = addField(130);
  right->setTextAlignment(TextAlignment::Right);
  right->setText("\u05de\u05d9\u05e7\u05d5\u05d3");
  // Takes the focus so that the picture includes a field being edited, and so that `typed` is not
  // editing at the end of the test.
  ASSERT_TRUE(right->becomeFirstResponder());

  // The text stops before the side view.
  const Rect textRect = typed->textRectForBounds(typed->bounds());
  // The side view takes the last 46 of 300 points and the text keeps its inset from it. The 0.01
  // allows for rounding.
  EXPECT_LE(textRect.maxX(), 300 - 46 - TextField::kTextInset + 0.01);
  // The side view gets its frame in this pass, so the checks on it come after.
  window_->layoutAndDisplayIfNeeded();
  // 300 - 46 = 254 puts it flush right. Centring 30 in 31 would give 0.5, and the expected top is
  // the whole point 1.
  EXPECT_EQ(logo->frame(), Rect(254, 1, 46, 30));
  EXPECT_EQ(logo->superview(), typed.get());

  // HB_TEST_IMAGE_DIR keeps the picture for a person to look at.
  hbtest::TempDir dir;
  const char* keep = std::getenv("HB_TEST_IMAGE_DIR");
  // Without the variable the picture goes to the temporary directory.
  const std::filesystem::path folder = keep ? std::filesystem::path(keep) : dir.path();
  std::filesystem::create_directories(folder);
  Error error;
  // The scale of 2 doubles the 320-point window to 640 pixels, so points are doubled when pixels
  // are read below.
  ASSERT_TRUE(renderViewToPng(*window_, folder / "text_fields.png", &error, 2)) << error.description();
  auto image = Image::imageWithContentsOfFile(folder / "text_fields.png");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelWidth(), 640);
  // Point (280, 65) is (270, 15) inside the field at (10, 50), well within the side view, which
  // starts at 254.
  EXPECT_TRUE(image->pixelAt(2 * 280, 2 * 65).near(Rgba8{0, 0, 255, 255}, 2)) << "the logo at the right";

  // The focus is in another field, so the side view must leave the hierarchy at once, without a
  // layout pass.
  typed->setRightViewMode(TextFieldViewMode::WhileEditing);
  EXPECT_EQ(logo->superview(), nullptr);
}

}  // namespace
}  // namespace plat
