// The lock screen over the main screen: how each mode opens, the set, change
// and verify flows traced through the window, the lockout, the buttons, the
// answers the page hears, and pictures of each screen.

#include "plugins/LockPattern/LockPattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/HBCommandQueue.h"
#include "bridge/HBPluginClassRegistry.h"
#include "bridge/HBPluginResult.h"
#include "plugins/LockPattern/GPGestureNodeImage.h"
#include "plugins/support/gesture_trace.h"
#include "plugins/support/plugin_screen.h"

namespace {

using plat::Value;

// show() sends this id by default and okScript() builds the expected answer from it, so the
// comparisons in the tests hold only while both use the same constant.
constexpr const char* kCallbackId = "LockPattern12";
// The pattern and its text form are one value written twice: node indices in the order traced,
// joined by commas. Change both together, since the traces use the list and the expected answers
// use the text.
const std::vector<int> kStored = {0, 1, 2, 5, 8};
constexpr const char* kStoredText = "0,1,2,5,8";
// Differs from kStored, so it serves as the wrong entry. At seven characters, its text is also
// just long enough to be accepted as a new pattern.
const std::vector<int> kOther = {6, 7, 8, 5};
constexpr const char* kOtherText = "6,7,8,5";

// Builds the expected script with the same result class the bridge uses, so tests compare whole
// scripts without spelling out their format. std::nullopt gives an OK result with an empty value,
// which differs from one carrying a pattern.
std::string okScript(const std::optional<std::string>& message) {
  const HBPluginResult result(HBPluginResultStatusOK, message ? Value(*message) : Value());
  return result.toSuccessCallbackString(std::string(kCallbackId));
}

// Holds a lock built directly on the test's web view and controller, without the class registry.
// Tests open it with show(), drive it by touches through the window, then read the tip label, the
// views and the scripts the web view was given.
class LockPatternTest : public hbtest::PluginScreenTest {
 protected:
  LockPatternTest() : PluginScreenTest("LockPattern/fixtures/bundle") {}

  void SetUp() override {
    // The base comes first because the lock is built from its webView() and controller(). TearDown
    // goes the other way and drops the fixture's reference to the lock before the base is torn
    // down.
    PluginScreenTest::SetUp();
    lock_ = std::make_shared<LockPattern>(webView());
    lock_->setViewController(controller());
  }
  void TearDown() override {
    lock_.reset();
    PluginScreenTest::TearDown();
  }

  // Opens the screen as the page would: [account, stored pattern, mode].
  void show(Value stored, const char* mode, std::optional<std::string> callbackId = std::string(kCallbackId),
            Value account = Value("alice@example.com")) {
    // The order of the arguments matters: account, stored pattern, mode. Passing std::nullopt as
    // the callback id stands for a caller that expects no answer.
    const HBInvokedUrlCommand command(Value::Array{account, stored, Value(mode)}, std::move(callbackId), "LockPattern",
                                      "showSecurityGrid");
    // A failed ASSERT here returns from show() only; the calling test carries on.
    ASSERT_TRUE(lock_->invokeAction("showSecurityGrid", command));
    // Dropping whatever ran while opening lets scripts() hold only what later traces and taps
    // cause, so tests can compare the full list.
    webView()->clearScripts();
  }
  void trace(const std::vector<int>& nodes) { hbtest::traceGesture(window(), *lock_->lockView(), nodes); }
  std::string tip() const { return lock_->tipsLabel()->text(); }
  plat::Color tipColor() const { return lock_->tipsLabel()->textColor(); }
  // The animation is found by its key and counts only while it is attached to the layer; once it
  // has run out this is false again.
  bool tipShakes() const { return lock_->tipsLabel()->layer()->animationForKey("TextAnim") != nullptr; }
  std::vector<std::string> scripts() const { return webView()->evaluatedScripts(); }
  // The lock screen's views are on the main screen.
  bool onScreen() const {
    return lock_->backgroundImageView() && lock_->backgroundImageView()->superview() == controller()->view().get() &&
           lock_->lockView()->superview() == controller()->view().get();
  }
  // Needs an earlier show(), because the views are used without a null check. The lock keeps its
  // view objects after closing, so being closed means the flag is off and these four views have no
  // superview.
  bool closed() const {
    return !lock_->isvisable() && !lock_->lockView()->superview() && !lock_->backgroundImageView()->superview() &&
           !lock_->tipsLabel()->superview() && !lock_->userNameLabel()->superview();
  }
  // A mode may leave a button uncreated or merely detached; both count as not shown.
  static bool shows(const std::shared_ptr<plat::Button>& button) { return button && button->superview(); }

  std::shared_ptr<LockPattern> lock_;
};

// Which prompt and buttons each way of opening shows.
TEST_F(LockPatternTest, EachModeOpensWithItsPromptAndButtons) {
  struct Case {
    const char* name;
    Value stored;
    const char* mode;
    const char* prompt;
    bool forgot;
    bool cancel;
  };
  // Null, a missing argument and an empty string are not all alike: each gives the plain set
  // prompt in mode "0", but the empty string still brings up the forgot button. Mode "1" with a
  // null pattern gets the buttons of a set, with cancel and no forgot.
  const std::vector<Case> cases = {
      {"verify", Value(kStoredText), "1", "请输入手势密码", true, false},
      {"change", Value(kStoredText), "0", "请输入旧的手势密码", true, true},
      {"set", Value::null(), "0", "请输入手势密码", false, true},
      {"set without the argument", Value(), "0", "请输入手势密码", false, true},
      {"set over an empty pattern", Value(""), "0", "请输入手势密码", true, true},
      {"verify without a pattern", Value::null(), "1", "请输入手势密码", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show(c.stored, c.mode);
    EXPECT_TRUE(lock_->isvisable());
    EXPECT_TRUE(onScreen());
    EXPECT_EQ(tip(), c.prompt);
    EXPECT_EQ(tipColor(), plat::Color::whiteColor());
    EXPECT_EQ(shows(lock_->reloginButton()), c.forgot);
    EXPECT_EQ(shows(lock_->cancelButton()), c.cancel);
    if (c.forgot) {
      EXPECT_EQ(lock_->reloginButton()->currentTitle(), "忘记密码");
    }
    if (c.cancel) {
      EXPECT_EQ(lock_->cancelButton()->currentTitle(), "取消");
    }
    EXPECT_EQ(lock_->counter(), 0);
    // Closing here makes each case start with no lock screen up, so replacing an open screen stays
    // out of this test.
    lock_->close();
  }
}

TEST_F(LockPatternTest, TheScreenIsLaidOverTheWholePageAroundTheGrid) {
  show(Value(kStoredText), "1");
  const plat::View& root = *controller()->view();
  // The page is 375 x 667: the grid is centred 40 points below its middle.
  EXPECT_EQ(lock_->lockView()->frame(), plat::Rect(62.5, 248.5, 250, 250));
  EXPECT_EQ(lock_->backgroundImageView()->frame(), root.bounds());
  EXPECT_TRUE(lock_->backgroundImageView()->isUserInteractionEnabled());
  // The labels are placed from the grid's top edge at 248.5: the tip starts 35 points higher, at
  // 213.5, and the account name another 25 higher, at 188.5.
  EXPECT_EQ(lock_->tipsLabel()->frame(), plat::Rect(62.5, 213.5, 250, 30));
  EXPECT_EQ(lock_->userNameLabel()->frame(), plat::Rect(62.5, 188.5, 250, 30));
  EXPECT_EQ(lock_->userNameLabel()->text(), "alice@example.com");
  EXPECT_EQ(lock_->accountName(), "alice@example.com");
  EXPECT_EQ(lock_->type(), "1");
  EXPECT_EQ(lock_->inputPasscode(), std::optional<std::string>(kStoredText));
  EXPECT_EQ(lock_->logoImageView()->frame(), plat::Rect(148.5, 98.5, 66, 89));
  // The grid ends at 248.5 + 250 = 498.5 and the button starts 20 points below it. Its x is (375 -
  // 200) / 2 = 87.5, which centres it.
  EXPECT_EQ(lock_->reloginButton()->frame(), plat::Rect(87.5, 518.5, 200, 30));
  // Background first, the grid above it; the web view stays at the back.
  const auto& views = root.subviews();
  // Gives a view's index among the root's subviews, where a lower index lies further back. A view
  // that is not there gets the index one past the last.
  const auto at = [&](const plat::View* view) {
    return std::find_if(views.begin(), views.end(), [&](const auto& v) { return v.get() == view; }) - views.begin();
  };
  EXPECT_LT(at(lock_->backgroundImageView().get()), at(lock_->lockView().get()));
  EXPECT_EQ(views.front(), controller()->webContentView());
  // The artwork comes from the bundle, at double scale.
  ASSERT_TRUE(lock_->backgroundImageView()->image());
  EXPECT_EQ(lock_->backgroundImageView()->image()->scale(), 2);
  ASSERT_TRUE(lock_->logoImageView()->image());
  // A touch that misses the grid stays on the lock screen, away from the page.
  EXPECT_EQ(window().sendTouch(plat::TouchPhase::Began, plat::Point{10, 640}), lock_->backgroundImageView().get());
  // Ends the touch begun above so that no finger is left down.
  window().sendTouch(plat::TouchPhase::Ended, plat::Point{10, 640});
}

TEST_F(LockPatternTest, APatternNeedsFourNodes) {
  show(Value::null(), "0");
  trace({0, 1, 2});
  EXPECT_EQ(tip(), "密码长度必须大于4位");
  EXPECT_EQ(tipColor(), plat::Color::redColor());
  EXPECT_TRUE(tipShakes());
  EXPECT_EQ(lock_->passcodeOfFirstSetting(), "");
  // A pattern that is too short is refused before it counts as an attempt, so it uses up none of
  // the five tries.
  EXPECT_EQ(lock_->counter(), 0);
  // Four nodes are enough.
  trace({0, 1, 2, 5});
  EXPECT_EQ(lock_->passcodeOfFirstSetting(), "0,1,2,5");
  EXPECT_EQ(tip(), "请再输入一次");
  EXPECT_EQ(tipColor(), plat::Color::whiteColor());
}

// The length rule counts the pattern's characters, whatever grid made it:
// six or fewer are refused, seven or more accepted.
TEST_F(LockPatternTest, APatternOfSixCharactersOrFewerIsRefused) {
  struct Case {
    const char* pattern;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"4", false},        {"0,1,2", false},     {"0,1,2,", false}, {"0,1,2,3", true},
      {"10,11,12", true},  // three nodes of a larger grid, eight characters
      {"8,7,6,5,4,3,2,1,0", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    show(Value::null(), "0");
    // Calls the grid's delegate method directly, so texts can be tried that no trace in these
    // tests yields, such as "0,1,2," with six characters and "10,11,12" with eight.
    lock_->gestureLockViewDidEndWithPasscode(*lock_->lockView(), c.pattern);
    EXPECT_EQ(lock_->passcodeOfFirstSetting(), c.accepted ? c.pattern : "");
    EXPECT_EQ(tip() == "请再输入一次", c.accepted);
    EXPECT_EQ(tipColor(), c.accepted ? plat::Color::whiteColor() : plat::Color::redColor());
    lock_->close();
  }
}

TEST_F(LockPatternTest, ATipShakesSidewaysThroughTenPoints) {
  show(Value::null(), "0");
  // "4,5" is only three characters long, so it is refused, and the refusal starts the shake.
  trace({4, 5});
  const plat::KeyframeAnimation* shake = lock_->tipsLabel()->layer()->animationForKey("TextAnim");
  ASSERT_NE(shake, nullptr);
  EXPECT_EQ(shake->keyPath, "position");
  EXPECT_EQ(shake->duration, 0.5);
  const plat::Point c = lock_->tipsLabel()->center();
  // Offsets from the label's centre, in points. The key times run from 0.1 to 1.0 of the half
  // second, so the first value falls at 0.05 s and the last, back at the centre, at 0.5 s.
  const std::vector<double> xs = {0, -5, 5, 0, -5, 5, 0, -5, 5, 0};
  ASSERT_EQ(shake->values.size(), xs.size());
  for (size_t i = 0; i < xs.size(); ++i) {
    EXPECT_EQ(std::get<plat::Point>(shake->values[i]), (plat::Point{c.x + xs[i], c.y})) << i;
    EXPECT_DOUBLE_EQ(shake->keyTimes[i], (i + 1) / 10.0);
  }
  runFor(0.5);
  EXPECT_FALSE(tipShakes());
}

TEST_F(LockPatternTest, VerifyAnswersWithoutAMessageWhenTheFirstEntryIsRight) {
  show(Value(kStoredText), "1");
  trace(kStored);
  EXPECT_EQ(scripts(), (std::vector<std::string>{okScript(std::nullopt)}));
  EXPECT_TRUE(closed());
}

// One earlier mistake changes the form of the answer: the counter is at 1 when the right pattern
// arrives, and the result then carries the pattern text. A page has to accept both forms as
// success.
TEST_F(LockPatternTest, VerifyAnswersWithThePatternWhenALaterEntryIsRight) {
  show(Value(kStoredText), "1");
  trace(kOther);
  EXPECT_TRUE(scripts().empty());
  EXPECT_EQ(tip(), "您输入的手势密码不正确，请重新输入");
  EXPECT_EQ(tipColor(), plat::Color::redColor());
  EXPECT_TRUE(tipShakes());
  EXPECT_EQ(lock_->counter(), 1);
  // The grid shows the wrong path in its error look.
  EXPECT_TRUE(lock_->lockView()->errorHasOccured());
  EXPECT_EQ(lock_->lockView()->selectedButtons().size(), 4u);
  trace(kStored);
  EXPECT_FALSE(lock_->lockView()->errorHasOccured()) << "dropped as the new trace began";
  EXPECT_EQ(scripts(), (std::vector<std::string>{okScript(std::string(kStoredText))}));
  EXPECT_TRUE(closed());
}

TEST_F(LockPatternTest, FiveWrongEntriesLockTheGridUntilTheUserLogsOut) {
  show(Value(kStoredText), "1");
  // Wrong entries one to four leave the grid usable with the same tip; the fifth, traced after the
  // loop, brings the counter to 5 and locks it.
  for (int attempt = 1; attempt <= 4; ++attempt) {
    trace(kOther);
    EXPECT_EQ(tip(), "您输入的手势密码不正确，请重新输入") << attempt;
    EXPECT_TRUE(lock_->lockView()->isUserInteractionEnabled());
  }
  trace(kOther);
  EXPECT_EQ(lock_->counter(), 5);
  EXPECT_EQ(tip(), "您输入错误已超过5次");
  EXPECT_EQ(tipColor(), plat::Color::redColor());
  EXPECT_TRUE(tipShakes());
  // The lockout works by turning off the grid's interaction, so later touches never become an
  // entry. The screen stays up, and the forgot button still responds.
  EXPECT_FALSE(lock_->lockView()->isUserInteractionEnabled());
  EXPECT_TRUE(lock_->isvisable());
  // Even the right pattern no longer reaches the grid.
  trace(kStored);
  EXPECT_EQ(lock_->counter(), 5);
  EXPECT_TRUE(scripts().empty());
  EXPECT_TRUE(onScreen());

  // "忘记密码" logs the page out and tells the page apart from a proven pattern.
  tap(*lock_->reloginButton());
  const HBPluginResult forgot(HBPluginResultStatusError, Value("forgot"));
  // The order is part of the check: the page's logout() runs first, then the error callback with
  // "forgot".
  EXPECT_EQ(scripts(), (std::vector<std::string>{"logout()", forgot.toErrorCallbackString(std::string(kCallbackId))}));
  EXPECT_TRUE(closed());
}

TEST_F(LockPatternTest, SetTakesTwoEqualEntriesWithTheFirstAsTheReference) {
  show(Value::null(), "0");
  trace(kStored);
  EXPECT_EQ(tip(), "请再输入一次");
  trace(kOther);
  EXPECT_EQ(tip(), "与首次输入不一致");
  EXPECT_EQ(tipColor(), plat::Color::redColor());
  EXPECT_TRUE(tipShakes());
  EXPECT_TRUE(lock_->lockView()->errorHasOccured());
  EXPECT_EQ(lock_->counter(), 1);
  EXPECT_TRUE(scripts().empty());
  // The mismatch did not replace the reference. Had kOther become the new first entry, this trace
  // would differ from it and no answer would follow.
  trace(kStored);
  EXPECT_EQ(scripts(), (std::vector<std::string>{okScript(std::string(kStoredText))}));
  EXPECT_TRUE(closed());
}

// An empty stored pattern has nothing to prove, so two equal entries are enough, as with null.
TEST_F(LockPatternTest, SetOverAnEmptyPatternIsAPlainSet) {
  show(Value(""), "0");
  trace(kOther);
  trace(kOther);
  EXPECT_EQ(scripts(), (std::vector<std::string>{okScript(std::string(kOtherText))}));
}

TEST_F(LockPatternTest, FiveConfirmationsThatDifferCloseWithoutAnAnswer) {
  show(Value::null(), "0");
  trace(kStored);
  for (int attempt = 1; attempt <= 4; ++attempt) {
    trace(kOther);
    EXPECT_EQ(tip(), "与首次输入不一致") << attempt;
    EXPECT_TRUE(lock_->isvisable());
  }
  trace(kOther);
  // The label is already off the screen here, but the lock still holds it, so its last text can be
  // read.
  EXPECT_EQ(tip(), "手势密码未能设置成功");
  EXPECT_TRUE(closed());
  EXPECT_TRUE(scripts().empty());
}

TEST_F(LockPatternTest, ChangeProvesTheOldPatternBeforeSettingTheNewOne) {
  show(Value(kStoredText), "0");
  trace(kOther);
  EXPECT_EQ(tip(), "您输入的手势密码不正确，请重新输入");
  trace(kStored);
  EXPECT_EQ(tip(), "请输入新的手势密码");
  EXPECT_EQ(tipColor(), plat::Color::blackColor());
  // Proving the old pattern clears the stored one. From here on the entries follow the set flow:
  // the first becomes the reference and the second confirms it.
  EXPECT_FALSE(lock_->inputPasscode());
  EXPECT_TRUE(scripts().empty());
  const std::vector<int> fresh = {2, 4, 6, 7};
  trace(fresh);
  EXPECT_EQ(tip(), "请再输入一次");
  trace(fresh);
  EXPECT_EQ(scripts(), (std::vector<std::string>{okScript(std::string("2,4,6,7"))}));
  EXPECT_TRUE(closed());
}

// The old pattern has been proven when cancel is tapped, yet the page hears nothing, because an
// answer comes only after the new pattern is confirmed.
TEST_F(LockPatternTest, CancelClosesWithoutAnAnswer) {
  show(Value(kStoredText), "0");
  trace(kStored);
  tap(*lock_->cancelButton());
  EXPECT_TRUE(closed());
  EXPECT_TRUE(scripts().empty());
}

// The application opens the lock itself, with no callback id: nobody waits,
// so no script is made for an answer.
TEST_F(LockPatternTest, ALockTheApplicationOpenedAnswersNobody) {
  show(Value(kStoredText), "1", std::nullopt, Value("alice"));
  trace(kStored);
  EXPECT_TRUE(closed());
  EXPECT_TRUE(scripts().empty());
  // The log shows that the lock does not even try to answer under a missing id.
  EXPECT_FALSE(log_.contains("Invalid callback id"));

  show(Value(kStoredText), "1", std::nullopt, Value("alice"));
  tap(*lock_->reloginButton());
  // logout() does not depend on a callback id, so it still runs; only the error answer is left
  // out.
  EXPECT_EQ(scripts(), (std::vector<std::string>{"logout()"}));
  EXPECT_TRUE(closed());
}

// With no web view there is nothing to run logout() in, so the tap must not close the lock: the
// screen stays up and still blocks the page.
TEST_F(LockPatternTest, ForgotPasswordWithoutAWebViewDoesNothing) {
  show(Value(kStoredText), "1");
  lock_->setWebView(nullptr);
  tap(*lock_->reloginButton());
  EXPECT_TRUE(lock_->isvisable());
  EXPECT_TRUE(onScreen());
  EXPECT_TRUE(scripts().empty());
}

TEST_F(LockPatternTest, ShowingAgainReplacesTheScreenStillUp) {
  show(Value(kStoredText), "1");
  // Keeps the first background alive after the lock replaces it, so its detachment can be checked.
  const auto firstBackground = lock_->backgroundImageView();
  show(Value::null(), "0");
  EXPECT_EQ(firstBackground->superview(), nullptr);
  size_t backgrounds = 0;
  for (const auto& view : controller()->view()->subviews()) {
    backgrounds += std::dynamic_pointer_cast<plat::ImageView>(view) != nullptr;
  }
  EXPECT_EQ(backgrounds, 1u);
  lock_->close();
  EXPECT_EQ(controller()->view()->subviews().size(), 1u) << "only the page is left";
}

// Without the artwork in its bundle the lock still shows nodes a person can use.
TEST_F(LockPatternTest, NodesAreDrawnWhenTheBundleLacksTheirArtwork) {
  // The files go before show(), so the grid is set up from a bundle that no longer has them.
  for (const char* name : {"gesture_node_normal@2x.png", "gesture_node_selected@2x.png",
                           "gesture_node_selected_error@2x.png"}) {
    std::filesystem::remove(plat::Bundle::mainBundle()->bundlePath() / name);
  }
  show(Value::null(), "0");
  const auto& grid = *lock_->lockView();
  const auto normal = grid.buttons()[0]->imageForState(plat::kControlStateNormal);
  ASSERT_TRUE(normal);
  // The images are compared by their PNG bytes, which shows that the grid fell back to the drawn
  // node.
  EXPECT_EQ(normal->pngData(), GPGestureNodeImage::drawnNodeImage(GPGestureNodeImage::kNormal)->pngData());
  EXPECT_EQ(grid.buttonSize(), (plat::Size{60, 60}));
  // "3,4,5" has five characters and is refused, so the screen stays up for the picture.
  trace({3, 4, 5});
  snapshot("LockPattern", "lock-drawn-nodes");
}

// Uses the instance the controller creates from the registry, not lock_, so the fixture's helpers
// that read lock_ do not apply here. The class must be registered before the command runs.
TEST_F(LockPatternTest, ThePageOpensTheLockThroughTheBridge) {
  HBPluginClassRegistry::sharedInstance().registerClass<LockPattern>("LockPattern");
  auto queue = controller()->commandQueue();
  // Each command in the batch is a callback id, a plugin name, an action and its arguments, in
  // that order.
  queue->enqueueCommandBatch(R"([["LockPattern7","LockPattern","showSecurityGrid",["bob",null,"0"]]])");
  queue->executePending();
  auto lock = std::dynamic_pointer_cast<LockPattern>(controller()->getCommandInstance("LockPattern"));
  ASSERT_TRUE(lock);
  EXPECT_TRUE(lock->isvisable());
  EXPECT_EQ(lock->userNameLabel()->text(), "bob");
  webView()->clearScripts();
  hbtest::traceGesture(window(), *lock->lockView(), kOther);
  hbtest::traceGesture(window(), *lock->lockView(), kOther);
  const HBPluginResult result(HBPluginResultStatusOK, Value(kOtherText));
  EXPECT_EQ(webView()->countScriptsStartingWith(result.toSuccessCallbackString(std::string("LockPattern7"))), 1u);
  EXPECT_FALSE(lock->isvisable());
}

TEST_F(LockPatternTest, SnapshotsOfEachScreen) {
  show(Value(kStoredText), "1");
  snapshot("LockPattern", "lock-verify");
  trace(kOther);
  snapshot("LockPattern", "lock-verify-wrong");
  // With the wrong trace before the first picture, these four make five, which locks the grid.
  for (int i = 0; i < 4; ++i) trace(kOther);
  snapshot("LockPattern", "lock-verify-locked");
  lock_->close();

  show(Value::null(), "0");
  snapshot("LockPattern", "lock-set");
  trace(kStored);
  // Held leaves the finger down, so the picture shows the confirmation while it is being traced.
  // The touch is ended below, before the lock is closed.
  hbtest::traceGesture(window(), *lock_->lockView(), {6, 4, 2, 5}, hbtest::TraceEnd::Held);
  snapshot("LockPattern", "lock-set-tracing");
  window().sendTouch(plat::TouchPhase::Ended, plat::Point{});
  lock_->close();

  show(Value(kStoredText), "0");
  snapshot("LockPattern", "lock-change");
  // Proving the old pattern moves the screen on to the prompt for the new one, which is what the
  // last picture shows.
  trace(kStored);
  snapshot("LockPattern", "lock-change-new");
}

}  // namespace
