// The page's alert, confirm and prompt come up as the platform's alert view;
// the button the user taps (and the text typed into a prompt) is the page's
// answer, and the page waits for it.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/ui/alert_view.h"
#include "platform/ui/button.h"
#include "platform/ui/text_field.h"
#include "platform/ui/window.h"
#include "platform/web/web_view_fixture.h"

namespace hbtest {
namespace {

// Drives script dialogs from both sides: a script opens one, the test finds the alert view on the
// host, taps a button by its title and reads the answer the page stored in a window variable. The
// order matters: start the script without waiting, wait for the alert, tap, then wait for the
// variable, since the page goes on only after the tap.
class WebViewDialogsTest : public WebViewTest {
 protected:
  void SetUp() override {
    WebViewTest::SetUp();
    ASSERT_TRUE(loadHtml("<p>dialogs</p>"));
  }

  // Starts the script without waiting for it: the page stops in its dialog.
  void startScript(const std::string& script) {
    webView_->evaluateJavaScript(script, [](std::string) {});
  }

  // Gives null when no alert comes up in time, so callers assert on the result before using it.
  std::shared_ptr<plat::AlertView> waitForAlert() {
    if (!waitForPage([] { return !plat::AlertView::visibleAlerts().empty(); })) return nullptr;
    return plat::AlertView::visibleAlerts().front();
  }

  // Taps the button with the title, as a finger would.
  static void tapButton(plat::AlertView& alert, const std::string& title) {
    std::shared_ptr<plat::Window> window = alert.alertWindow();
    // Lays the alert out first, because the touch point is computed from the button's bounds and
    // position.
    window->layoutAndDisplayIfNeeded();
    for (int64_t i = 0; i < alert.numberOfButtons(); ++i) {
      std::shared_ptr<plat::Button> button = alert.buttonAtIndex(i);
      if (button->currentTitle() != title) continue;
      // Touches are sent in the window's coordinates, so the button's centre is converted to them.
      const plat::Point centre = button->convertPointToView(button->bounds().center(), window.get());
      window->sendTouch(plat::TouchPhase::Began, centre);
      window->sendTouch(plat::TouchPhase::Ended, centre);
      return;
    }
    ADD_FAILURE() << "no button " << title;
  }
};

TEST_F(WebViewDialogsTest, ConfirmAnswersTheButtonTapped) {
  const struct {
    const char* button;
    const char* answer;
  } cases[] = {{"OK", "true"}, {"Cancel", "false"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    // Clears the answer of the round before; otherwise the wait below would end at once on the old
    // "true".
    eval("window.answer = undefined");
    startScript("window.answer = String(confirm('Delete it?'))");
    std::shared_ptr<plat::AlertView> alert = waitForAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "Delete it?");
    EXPECT_EQ(alert->numberOfButtons(), 2);
    tapButton(*alert, c.button);
    ASSERT_TRUE(waitForScript("window.answer !== undefined"));
    EXPECT_EQ(eval("window.answer"), c.answer);
    EXPECT_TRUE(plat::AlertView::visibleAlerts().empty());
  }
}

TEST_F(WebViewDialogsTest, PromptAnswersTheTextTypedOrNullWhenCancelled) {
  // JSON.stringify keeps text and cancelling apart: typed text comes back in quotes, a cancelled
  // prompt as a bare null. Both are strings, so the wait for a defined answer ends either way.
  startScript("window.answer = JSON.stringify(prompt('Your name?', 'Anna'))");
  std::shared_ptr<plat::AlertView> alert = waitForAlert();
  ASSERT_TRUE(alert);
  ASSERT_TRUE(alert->textField());
  EXPECT_EQ(alert->textField()->text(), "Anna");
  alert->textField()->setText("Zoë");
  tapButton(*alert, "OK");
  ASSERT_TRUE(waitForScript("window.answer !== undefined"));
  EXPECT_EQ(eval("window.answer"), "\"Zoë\"");

  eval("window.answer = undefined");
  startScript("window.answer = JSON.stringify(prompt('Again?'))");
  alert = waitForAlert();
  ASSERT_TRUE(alert);
  tapButton(*alert, "Cancel");
  ASSERT_TRUE(waitForScript("window.answer !== undefined"));
  EXPECT_EQ(eval("window.answer"), "null");
}

TEST_F(WebViewDialogsTest, AlertHoldsThePageUntilDismissed) {
  // The second statement can run only once alert returns, so seeing 'ran' shows that the tap let
  // the script go on.
  startScript("alert('Saved'); window.after = 'ran'");
  std::shared_ptr<plat::AlertView> alert = waitForAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->message(), "Saved");
  EXPECT_EQ(alert->numberOfButtons(), 1);
  tapButton(*alert, "OK");
  ASSERT_TRUE(waitForScript("window.after === 'ran'"));
}

}  // namespace
}  // namespace hbtest
