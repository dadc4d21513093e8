/*
 * Exercises labels, buttons, image views and activity indicators directly, without putting them in
 * a window. Sizes are compared with what the text functions measure for the same font, not with
 * fixed numbers, so the checks hold for whatever font is loaded. The button tests cover three
 * things: how a value is looked up for the current state, how image and title share the space, and
 * how registered actions are sent and removed. Layout is not immediate, so the frames of a
 * button's subviews are read only after a layout pass.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/graphics/text_layout.h"
#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "ui_fixture.h"

namespace plat {
namespace {

using uitest::UiTest;

// Makes an opaque white image. Its size in points is the pixel size divided by scale. The width is
// widened to size_t first so that the byte count is not worked out in int.
std::shared_ptr<Image> solidImage(int width, int height, double scale = 1) {
  std::vector<uint8_t> pixels(size_t(width) * height * 4, 255);
  return Image::imageWithPixels(width, height, Image::PixelFormat::Rgba8, pixels.data(), size_t(width) * 4, scale);
}

TEST_F(UiTest, LabelSizesToFitItsTextInTheRealFont) {
  auto label = std::make_shared<Label>(Rect(5, 7, 10, 10));
  label->setFont(Font::systemFontOfSize(17));
  label->setText("Scan your card");
  label->sizeToFit();
  const Font font = Font::systemFontOfSize(17);
  EXPECT_EQ(label->frame().origin, (Point{5, 7}));
  // Both sides are rounded up to whole points, and the origin set at construction stays where it
  // was.
  EXPECT_EQ(label->bounds().size, (Size{std::ceil(textWidth("Scan your card", font)), std::ceil(font.lineHeight())}));
  // A larger bold font needs more room.
  label->setFont(Font::boldSystemFontOfSize(24));
  EXPECT_GT(label->sizeThatFits(Size()).width, label->bounds().width());

  // More lines wrap in the width asked for.
  auto multi = std::make_shared<Label>(Rect(0, 0, 100, 100));
  multi->setText("one two three four five six seven");
  // Zero means no limit on the lines, so the height can grow with the wrapping.
  multi->setNumberOfLines(0);
  const Size wrapped = multi->sizeThatFits(Size{100, 0});
  EXPECT_LE(wrapped.width, 100);
  // The seven words need at least three lines in a width of 100. Taking the floor of the line
  // height keeps the bound loose against rounding.
  EXPECT_GE(wrapped.height, 3 * std::floor(multi->font().lineHeight()));
  multi->setNumberOfLines(2);
  EXPECT_EQ(multi->sizeThatFits(Size{100, 0}).height, std::ceil(2 * multi->font().lineHeight()));
  // A single line ignores the width.
  multi->setNumberOfLines(1);
  EXPECT_GT(multi->sizeThatFits(Size{100, 0}).width, 100);

  auto empty = std::make_shared<Label>();
  // Without text there is not even one line's height: both dimensions become zero.
  empty->sizeToFit();
  EXPECT_EQ(empty->bounds().size, Size());
}

TEST_F(UiTest, LabelTextIsCentredVertically) {
  auto label = std::make_shared<Label>(Rect(0, 0, 200, 100));
  label->setText("Hello");
  // The text box is one line high, not the full 100 points, and its middle falls on 50.
  const Rect text = label->textRectForBounds(label->bounds(), 1);
  EXPECT_NEAR(text.midY(), 50, 1e-9);
  EXPECT_NEAR(text.height(), label->font().lineHeight(), 1e-9);
}

TEST_F(UiTest, ButtonFallsBackToTheNormalStatesValues) {
  auto button = std::make_shared<Button>(Rect(0, 0, 200, 44));
  button->setTitle("忘记密码", kControlStateNormal);
  button->setTitleColor(Color::whiteColor(), kControlStateNormal);
  button->setTitle("Pressed", kControlStateHighlighted);
  button->setTitleColor(Color::redColor(), kControlStateSelected);
  EXPECT_EQ(button->currentTitle(), "忘记密码");
  button->setHighlighted(true);
  EXPECT_EQ(button->currentTitle(), "Pressed");
  EXPECT_EQ(button->titleLabel().text(), "Pressed");
  button->setHighlighted(false);
  // The selected state has a colour but no title. Each value falls back by itself, so the title
  // comes from the normal state while the colour is red.
  button->setSelected(true);
  EXPECT_EQ(button->currentTitle(), "忘记密码");
  EXPECT_EQ(button->currentTitleColor(), Color::redColor());
  EXPECT_EQ(button->titleForState(kControlStateDisabled), "忘记密码");
  // The highlighted title is still set, but it does not stand in for the missing normal one: the
  // fallback goes towards the normal state only.
  button->setTitle(std::nullopt, kControlStateNormal);
  button->setSelected(false);
  EXPECT_EQ(button->currentTitle(), std::nullopt);
  EXPECT_TRUE(button->titleLabel().isHidden());
  // Default title colours by type.
  EXPECT_EQ(Button(Rect(), ButtonType::Custom).currentTitleColor(), Color::whiteColor());
  EXPECT_NE(Button(Rect(), ButtonType::System).currentTitleColor(), Color::whiteColor());
  // A disabled system button is greyed, unless it has colours of its own.
  Button system(Rect(), ButtonType::System);
  const Color tint = system.currentTitleColor();
  system.setEnabled(false);
  EXPECT_NE(system.currentTitleColor(), tint);
  // The colour is set for the normal state while the button is disabled. The disabled state finds
  // it by the fallback, and it is shown without greying.
  system.setTitleColor(Color::redColor(), kControlStateNormal);
  EXPECT_EQ(system.currentTitleColor(), Color::redColor());
}

TEST_F(UiTest, ButtonLaysOutImageAndTitleTogether) {
  auto button = std::make_shared<Button>(Rect(0, 0, 200, 60));
  button->setImage(solidImage(20, 20), kControlStateNormal);
  button->setTitle("OK", kControlStateNormal);
  button->layoutIfNeeded();
  const Rect image = button->imageView().frame();
  const Rect title = button->titleLabel().frame();
  EXPECT_EQ(image.size, (Size{20, 20}));
  EXPECT_NEAR(image.maxX(), title.minX(), 1e-9);
  // Image and title touch and are centred as one block: the outer edges lie equally far from the
  // middle of the 200 wide button.
  EXPECT_NEAR((image.minX() + title.maxX()) / 2, 100, 1e-9);  // centred together
  EXPECT_NEAR(image.midY(), 30, 1e-9);
  const Size fitting = button->sizeThatFits(Size());
  EXPECT_EQ(fitting.width, std::ceil(20 + title.width()));
  // The insets add 10 on the left and 10 on the right, so 20 to the width.
  button->setContentEdgeInsets(EdgeInsets{5, 10, 5, 10});
  EXPECT_EQ(button->sizeThatFits(Size()).width, fitting.width + 20);
  // The subviews never take the touch from the button.
  EXPECT_EQ(button->hitTest(image.center()), button.get());
}

TEST_F(UiTest, TargetActionFollowsItsTargetsLifetime) {
  struct Target {
    void tap(Control&) { ++taps; }
    int taps = 0;
  };
  auto button = std::make_shared<Button>(Rect(0, 0, 10, 10));
  auto kept = std::make_shared<Target>();
  auto dropped = std::make_shared<Target>();
  button->addTarget(kept, &Target::tap, kControlEventTouchUpInside);
  button->addTarget(dropped, &Target::tap, kControlEventTouchUpInside | kControlEventValueChanged);
  button->sendActionsForControlEvents(kControlEventTouchUpInside);
  EXPECT_EQ(kept->taps, 1);
  EXPECT_EQ(dropped->taps, 1);
  dropped.reset();
  button->sendActionsForControlEvents(kControlEventTouchUpInside);  // the lost target is skipped
  EXPECT_EQ(kept->taps, 2);
  // Nothing is registered for touch-down, so the count must not move.
  button->sendActionsForControlEvents(kControlEventTouchDown);
  EXPECT_EQ(kept->taps, 2);
  button->removeTarget(kept.get(), kControlEventTouchUpInside);
  button->sendActionsForControlEvents(kControlEventTouchUpInside);
  EXPECT_EQ(kept->taps, 2);
  // Sending skips the lost target without unregistering it: its entry still counts for
  // value-changed, the second event in its mask.
  EXPECT_EQ(button->actionCount(kControlEventValueChanged), 1u);
  // A null target matches every target, and leaving out the events means all of them.
  button->removeTarget(nullptr);
  EXPECT_EQ(button->actionCount(kControlEventAllEvents), 0u);
}

TEST_F(UiTest, AnActionMayRemoveItselfWhileActionsAreSent) {
  auto button = std::make_shared<Button>(Rect(0, 0, 10, 10));
  int first = 0, second = 0;
  // The address of the counter serves as the target's identity, since a plain action has no target
  // object.
  button->addAction(&first, [&](Control& sender) {
    ++first;
    sender.removeTarget(nullptr);
  }, kControlEventTouchUpInside);
  button->addAction(&second, [&](Control&) { ++second; }, kControlEventTouchUpInside);
  // The first action clears the whole list, yet the second still runs in this round: a round
  // covers the actions registered when it began. The next round finds none, so both counters stay
  // at 1.
  button->sendActionsForControlEvents(kControlEventTouchUpInside);
  button->sendActionsForControlEvents(kControlEventTouchUpInside);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
}

TEST_F(UiTest, ImageViewTakesItsImagesSize) {
  auto image = solidImage(66, 89, 2);
  auto view = std::make_shared<ImageView>(image);
  // 66 x 89 pixels at scale 2 make 33 x 44.5 points; halves are kept, not rounded.
  EXPECT_EQ(view->frame(), Rect(0, 0, 33, 44.5));
  EXPECT_FALSE(view->isUserInteractionEnabled());
  auto empty = std::make_shared<ImageView>(Rect(0, 0, 10, 10));
  EXPECT_EQ(empty->sizeThatFits(Size()), Size());
  empty->setImage(image);
  empty->sizeToFit();
  EXPECT_EQ(empty->bounds().size, (Size{33, 44.5}));
}

TEST_F(UiTest, ActivityIndicatorShowsOnlyWhileAnimating) {
  ActivityIndicatorView large(ActivityIndicatorViewStyle::WhiteLarge);
  EXPECT_EQ(large.bounds().size, (Size{37, 37}));
  ActivityIndicatorView spinner(ActivityIndicatorViewStyle::Gray);
  EXPECT_EQ(spinner.bounds().size, (Size{20, 20}));
  // A new spinner is stopped and hides when stopped, so it starts out hidden.
  EXPECT_TRUE(spinner.isHidden());
  spinner.startAnimating();
  EXPECT_TRUE(spinner.isAnimating());
  EXPECT_FALSE(spinner.isHidden());
  spinner.stopAnimating();
  EXPECT_TRUE(spinner.isHidden());
  // The change acts at once on a spinner that is already stopped.
  spinner.setHidesWhenStopped(false);
  EXPECT_FALSE(spinner.isHidden());
  spinner.startAnimating();
  spinner.stopAnimating();
  EXPECT_FALSE(spinner.isHidden());
}

}  // namespace
}  // namespace plat
