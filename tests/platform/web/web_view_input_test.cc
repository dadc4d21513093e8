// Taps and typing on the web view reach the page as a phone's browser
// delivers them: touch, mouse and click events on the element under the
// finger with its default action (links and forms ask the navigation
// policy), focus with the keyboard, and typed text with input and change.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/notifications/notification_center.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/toolbar.h"
#include "platform/ui/window.h"
#include "platform/web/web_view_picture_fixture.h"

namespace hbtest {
namespace {

using plat::Point;
using plat::TouchPhase;

// Records the events of the listed types that reach the document, as
// "type:targetId", in window.events.
constexpr const char* kEventRecorder = R"html(<script>
  window.events = [];
  ['touchstart', 'touchmove', 'touchend', 'mousedown', 'mouseup', 'click', 'focus', 'blur', 'input', 'change',
   'submit'].forEach(function (type) {
    document.addEventListener(type, function (e) {
      events.push(type + ':' + (e.target.id || e.target.tagName));
    }, true);
  });
</script>)html";

// Acts on a loaded web view as a finger or a keyboard would and then asks the page, by evaluated
// script, what reached it. A page built with kEventRecorder gathers its events in window.events,
// which events() reads back as one string; showInWindow() adds a window, so that touches can be
// sent at points and other views can lie over the page. Input is handled in the engine's own
// processes, so the tests wait for a sign in the page or the delegate before they compare. The
// link and form tests read the delegate's recorded policy questions, and the focus and typing
// tests read the notifications kept by KeyboardRecorder.
class WebViewInputTest : public WebViewPictureTest {
 protected:
  // The window goes before the base class's teardown, so it no longer holds the page's view when
  // the web view is dropped. The check is needed because window_ stays null in tests that don't
  // call showInWindow().
  void TearDown() override {
    if (window_) window_->setHidden(true);
    window_.reset();
    WebViewPictureTest::TearDown();
  }

  // The web view filling a visible window of its size.
  plat::Window& showInWindow() {
    // The window starts at (0, 0) and takes the screen's size, so a point in the window is the
    // same point in the page's viewport. The tests rely on this when they tap at clientX and
    // clientY values.
    window_ = std::make_shared<plat::Window>(plat::Rect(plat::Point{}, screenSize()));
    window_->addSubview(webView_->view());
    window_->setHidden(false);
    // Done before returning, so that a touch sent right after this call meets views that are
    // already laid out.
    window_->layoutAndDisplayIfNeeded();
    return *window_;
  }

  // Began and Ended at one point with no Moved between them is what makes this a tap and not a
  // drag. It needs showInWindow() first, since window_ is null until then.
  void tapWindow(Point point) {
    window_->sendTouch(TouchPhase::Began, point);
    window_->sendTouch(TouchPhase::Ended, point);
  }

  // A snapshot of what has arrived so far, empty when nothing has. Wait for the last expected
  // event before comparing, or the string may be cut short. The page must have been loaded with
  // kEventRecorder.
  std::string events() { return eval("events.join(' ')"); }

  // Null until showInWindow() makes it; tests that reach the page through the web view alone leave
  // it so.
  std::shared_ptr<plat::Window> window_;
};

// Keyboard notifications as "name frame" lines, frames in the platform's text form.
class KeyboardRecorder {
 public:
  // The observers capture `this`, so a recorder has to stay where it was constructed. It sees what
  // is posted from its construction on, which is why the tests make it before they move the focus.
  KeyboardRecorder() {
    for (const char* name : {plat::UIKeyboardWillShowNotification, plat::UIKeyboardDidShowNotification,
                             plat::UIKeyboardWillHideNotification, plat::UIKeyboardDidHideNotification}) {
      tokens_.push_back(plat::NotificationCenter::defaultCenter().addObserver(
          name, [this](const plat::Notification& notification) {
            // The end frame is optional: a notification without one is still recorded, with "none"
            // in place of the frame, so a missing frame shows up in a comparison instead of
            // dropping the line.
            std::optional<plat::Rect> end =
                plat::Keyboard::frameFromUserInfo(notification.userInfo, plat::UIKeyboardFrameEndUserInfoKey);
            lines.push_back(notification.name + " " + (end ? end->description() : "none"));
          }));
    }
  }
  std::vector<std::string> lines;

 private:
  std::vector<plat::ObserverToken> tokens_;
};

// Sends the same button three kinds of tap: by selector, by text and by a point in a window. The
// growing length of `clicks` tells which tap has arrived, so each wait names the next count.
TEST_F(WebViewInputTest, TapOnAButtonRunsItsClickHandlerAfterTheTouchAndMouseEvents) {
  ASSERT_TRUE(loadHtml(devicePage(kEventRecorder, R"html(
      <button id="go" style="margin: 40px 0 0 50px; width: 100px; height: 40px">Go</button>
      <script>
        window.clicks = [];
        document.getElementById('go').onclick = function (e) {
          clicks.push(Math.round(e.clientX) + ',' + Math.round(e.clientY));
        };
      </script>)html")));
  ASSERT_TRUE(webView_->tapElementMatchingSelector("#go"));
  ASSERT_TRUE(waitForScript("clicks.length === 1"));
  // The touch pair comes first, then the mouse events made from it. Focus sits between mousedown
  // and mouseup because pressing the mouse is what moves it. Focus events don't bubble; they are
  // seen here because the recorder listens in the capture phase.
  EXPECT_EQ(events(), "touchstart:go touchend:go mousedown:go focus:go mouseup:go click:go");
  // At the button's centre: the box starts at (50, 40).
  const std::string at = eval("clicks.join(' ')");
  // Checked before parsing: with no click `at` would be empty and std::stoi would throw.
  ASSERT_EQ(eval("clicks.length"), "1") << at;
  const int x = std::stoi(at.substr(0, at.find(',')));
  const int y = std::stoi(at.substr(at.find(',') + 1));
  // The centre is 50 + 100/2 = 100 across and 40 + 40/2 = 60 down. The bounds accept 96 to 119 and
  // 56 to 74, so a tap at a corner of the button, such as (50, 40), would fail.
  EXPECT_GT(x, 95);
  EXPECT_LT(x, 120);
  EXPECT_GT(y, 55);
  EXPECT_LT(y, 75);

  // By its text, and through a window where a finger would touch it.
  showInWindow();
  ASSERT_TRUE(webView_->tapElementWithText("Go"));
  ASSERT_TRUE(waitForScript("clicks.length === 2"));
  // The client coordinates of the first click serve as a window point, so this touch lands where
  // the selector's tap did.
  tapWindow(Point{double(x), double(y)});
  ASSERT_TRUE(waitForScript("clicks.length === 3"));
  // (10, 10) lies left of and above the button's box at (50, 40). The body has no id, so the
  // recorder falls back to its tag name and writes click:BODY.
  tapWindow(Point{10, 10});
  ASSERT_TRUE(waitForScript("events[events.length - 1] === 'click:BODY'"));
  EXPECT_EQ(eval("clicks.length"), "3") << "a tap beside the button";

  EXPECT_FALSE(webView_->tapElementMatchingSelector("#missing"));
  EXPECT_FALSE(webView_->tapElementWithText("No such text"));
  EXPECT_FALSE(webView_->tapElementMatchingSelector("script"));  // no box on the page
}

// One page goes through a cancelled tap, a drag and a cancelled drag. The flags cancelEnd and
// cancelMove switch the page's listeners between the steps, so nothing is reloaded and the scroll
// position carries over.
TEST_F(WebViewInputTest, CancelledTouchesNeitherClickNorScroll) {
  ASSERT_TRUE(loadHtml(devicePage(kEventRecorder, R"html(
      <button id="go" style="width: 100px; height: 40px" onclick="window.clicked = true">Go</button>
      <div id="below" style="height: 1000px"></div>
      <script>
        document.addEventListener('touchend', function (e) { if (window.cancelEnd) e.preventDefault(); });
        // A document's touchmove listeners are passive unless they say otherwise, as in a phone's browser.
        document.addEventListener('touchmove', function (e) { if (window.cancelMove) e.preventDefault(); },
                                  {passive: false});
      </script>)html")));
  showInWindow();
  eval("cancelEnd = true");
  tapWindow(Point{30, 20});
  ASSERT_TRUE(waitForScript("events.indexOf('touchend:go') >= 0"));
  EXPECT_EQ(eval("window.clicked === undefined"), "true");
  // Cancelling touchend suppresses the mouse events that would follow it, so neither mousedown nor
  // click is in the list.
  EXPECT_EQ(events(), "touchstart:go touchend:go");

  // A finger that moves is a drag: it scrolls the page and clicks nothing.
  eval("cancelEnd = false; events = []");
  // The finger starts at y = 120, below the 40 high button, so the events name the tall element
  // `below`. It rises from 120 to 20 in two steps of 50, which scrolls the page from 0 to 100.
  window_->sendTouch(TouchPhase::Began, Point{30, 120});
  window_->sendTouch(TouchPhase::Moved, Point{30, 70});
  window_->sendTouch(TouchPhase::Moved, Point{30, 20});
  window_->sendTouch(TouchPhase::Ended, Point{30, 20});
  ASSERT_TRUE(waitForPage([&] { return webView_->scrollView()->contentOffset() == Point{0, 100}; }));
  ASSERT_TRUE(waitForScript("events.indexOf('touchend:below') >= 0"));
  EXPECT_EQ(events(), "touchstart:below touchmove:below touchmove:below touchend:below");

  // Unless the page cancels the move.
  eval("cancelMove = true");
  window_->sendTouch(TouchPhase::Began, Point{30, 120});
  window_->sendTouch(TouchPhase::Moved, Point{30, 20});
  window_->sendTouch(TouchPhase::Ended, Point{30, 20});
  // The list was not cleared after the first drag, which left one touchend:below in it, so the
  // second drag has ended when there are two.
  ASSERT_TRUE(waitForScript("events.filter(function (e) { return e === 'touchend:below'; }).length === 2"));
  // The page already stood at 100 from the drag before; an uncancelled move would have taken it
  // further.
  EXPECT_EQ(webView_->scrollView()->contentOffset(), (Point{0, 100}));
  EXPECT_EQ(eval("window.clicked === undefined"), "true");
}

// Taps the same button twice, first with a native view above it and then without. Both calls
// answer true, so the result tells that the element was found, not that the page received the
// touch.
TEST_F(WebViewInputTest, NativeViewOverThePageTakesTheTouch) {
  ASSERT_TRUE(loadHtml(devicePage("", R"html(
      <button id="go" style="width: 200px; height: 60px" onclick="window.clicked = true">Go</button>)html")));
  showInWindow();
  auto cover = std::make_shared<plat::View>(plat::Rect(0, 0, 200, 80));
  // Added after the web view's view and therefore above it; its 200 by 80 covers the whole 200 by
  // 60 button.
  window_->addSubview(cover);
  eval("document.addEventListener('touchend', function () { window.touched = (window.touched || 0) + 1; })");
  ASSERT_TRUE(webView_->tapElementMatchingSelector("#go"));
  cover->removeFromSuperview();
  ASSERT_TRUE(webView_->tapElementMatchingSelector("#go"));
  ASSERT_TRUE(waitForScript("window.clicked === true"));
  // The counter is read after the second tap's click has run. Had the covered tap reached the page
  // too, it would be 2.
  EXPECT_EQ(eval("window.touched"), "1") << "the covered tap never reached the page";
}

// Follows five taps on links on one page. The policy refuses until the last of them, so that the
// page stays and its other links can still be tapped.
TEST_F(WebViewInputTest, LinksAskTheNavigationPolicyAsClickedLinks) {
  writePage("next.html", "<html><body>Next</body></html>");
  const plat::Url first = writePage("first.html", devicePage("", R"html(
      <p><a id="next" href="next.html">Next page</a></p>
      <p><a id="held" href="next.html" onclick="event.preventDefault()">Held</a></p>
      <p><a id="script" href="javascript:window.ran = 'yes'">Run</a></p>
      <p><a id="anchor" href="#part">Part</a></p>)html"));
  ASSERT_TRUE(load(first));
  delegate_->policy = [](const plat::UrlRequest&) { return false; };
  // Drops the question asked for loading the page itself, so that the counts below start with the
  // first tap.
  delegate_->questions.clear();

  ASSERT_TRUE(webView_->tapElementWithText("Next page"));
  ASSERT_TRUE(waitForPage([&] { return !delegate_->questions.empty(); }));
  ASSERT_EQ(delegate_->questions.size(), 1u);
  EXPECT_EQ(delegate_->questions[0].request.url, fileUrl("next.html"));
  EXPECT_EQ(delegate_->questions[0].type, plat::WebViewNavigationType::LinkClicked);
  EXPECT_EQ(webView_->request()->url, first) << "refused: the page stays";

  ASSERT_TRUE(webView_->tapElementMatchingSelector("#held"));
  ASSERT_TRUE(webView_->tapElementMatchingSelector("#script"));
  // The script link is tapped after the held one, so once its script has run the held link's click
  // has been dealt with as well, and the count can be compared.
  ASSERT_TRUE(waitForScript("window.ran === 'yes'"));
  EXPECT_EQ(delegate_->questions.size(), 1u) << "neither a cancelled click nor a script link asks";
  // A link to a fragment of the same page is asked about too, and as a clicked link like one that
  // leaves the page.
  ASSERT_TRUE(webView_->tapElementMatchingSelector("#anchor"));
  ASSERT_TRUE(waitForPage([&] { return delegate_->questions.size() == 2; }));
  EXPECT_EQ(delegate_->questions[1].type, plat::WebViewNavigationType::LinkClicked);

  delegate_->policy = nullptr;
  // Taken before the tap, so that a load which ends quickly is still seen as a change.
  const int finished = delegate_->finishes;
  ASSERT_TRUE(webView_->tapElementWithText("Next page"));
  ASSERT_TRUE(waitForPage([&] { return delegate_->finishes > finished; }));
  EXPECT_EQ(webView_->request()->url, fileUrl("next.html"));
  EXPECT_EQ(eval("document.body.textContent"), "Next");
}

// Submits three forms under a policy that refuses, which keeps the page in place from one
// submission to the next.
TEST_F(WebViewInputTest, FormsSubmitTheirEntriesThroughThePolicy) {
  const plat::Url page = writePage("form.html", devicePage(kEventRecorder, R"html(
      <form id="search" action="results.html">
        <input id="q" name="q" value="hello world!">
        <input type="checkbox" name="agree" checked>
        <input type="checkbox" name="spam">
        <input name="off" value="x" disabled>
        <button id="send" name="via" value="button">Search</button>
      </form>
      <form id="post" method="post" action="save">
        <textarea name="note">two
lines</textarea>
        <input type="submit" id="save" value="Save">
      </form>
      <form id="held" onsubmit="return false"><input type="submit" id="hold" value="Hold"></form>)html"));
  ASSERT_TRUE(load(page));
  delegate_->policy = [](const plat::UrlRequest&) { return false; };
  delegate_->questions.clear();

  ASSERT_TRUE(webView_->tapElementWithText("Search"));
  ASSERT_TRUE(waitForPage([&] { return !delegate_->questions.empty(); }));
  ASSERT_EQ(delegate_->questions.size(), 1u);
  EXPECT_EQ(delegate_->questions[0].type, plat::WebViewNavigationType::FormSubmitted);
  // Spaces become + and the exclamation mark %21. A checked box without a value sends "on", the
  // unchecked and the disabled fields are left out, and the pressed button adds its own via=button
  // at the end.
  EXPECT_EQ(delegate_->questions[0].request.url.absoluteString(),
            fileUrl("results.html").absoluteString() + "?q=hello+world%21&agree=on&via=button");
  EXPECT_NE(events().find("click:send submit:search"), std::string::npos) << events();

  ASSERT_TRUE(webView_->tapElementMatchingSelector("#save"));
  ASSERT_TRUE(waitForPage([&] { return delegate_->questions.size() == 2; }));
  // The engine tells the policy a posted form's address, not its body.
  EXPECT_EQ(delegate_->questions[1].type, plat::WebViewNavigationType::FormSubmitted);
  // The action "save" is resolved against the page's address, and the note's text is not appended
  // as a query.
  EXPECT_EQ(delegate_->questions[1].request.url, fileUrl("save"));

  ASSERT_TRUE(webView_->tapElementMatchingSelector("#hold"));
  ASSERT_TRUE(waitForScript("events[events.length - 1] === 'submit:held'"));
  // Searching again serves as a marker: if the held form had asked the policy, its question would
  // be the third and its address would differ from the first search's.
  ASSERT_TRUE(webView_->tapElementWithText("Search"));
  ASSERT_TRUE(waitForPage([&] { return delegate_->questions.size() == 3; }));
  EXPECT_EQ(delegate_->questions[2].request.url, delegate_->questions[0].request.url)
      << "a cancelled submit event sent nothing before the next form's";
}

// Follows one field from focus through typing and Enter to the end of editing, and checks the
// page's events and the keyboard's notifications side by side.
TEST_F(WebViewInputTest, TypingIntoAFocusedInputFiresInputAndChangeWithTheKeyboardShown) {
  ASSERT_TRUE(loadHtml(devicePage(kEventRecorder, R"html(
      <form id="f" onsubmit="window.submitted = document.getElementById('name').value; return false">
        <input id="name" placeholder="Your name" maxlength="12">
      </form>
      <p id="out"></p>
      <script>
        document.getElementById('name').addEventListener('input', function (e) {
          document.getElementById('out').textContent = e.target.value + '|' + e.data;
        });
      </script>)html")));
  KeyboardRecorder keyboard;
  EXPECT_FALSE(webView_->typeText("nobody has focus"));

  // The keyboard follows the field a tap focuses, with the page's form bar
  // above the keys.
  ASSERT_TRUE(webView_->tapElementMatchingSelector("#name"));
  ASSERT_TRUE(waitForScript("document.activeElement.id === 'name'"));
  ASSERT_TRUE(waitForPage([&] { return !keyboard.lines.empty(); }));
  // The frame is computed with the toolbar's height, so it covers the form bar as well as the
  // keys. The list compared next must hold this one line, so no did-show notification has come
  // yet.
  const std::string shown = plat::Keyboard::shownFrame(plat::Toolbar::kHeight).description();
  EXPECT_EQ(keyboard.lines, (std::vector<std::string>{std::string(plat::UIKeyboardWillShowNotification) + " " + shown}));

  eval("events = []");
  ASSERT_TRUE(webView_->typeText("Zoë"));
  // Both calls together type 15 characters. The field takes 12, counting ë as one: 3 for the name,
  // 1 space, 6 for "Smith-" and the first 2 of "Jones". typeText still answers true although the
  // rest is dropped.
  ASSERT_TRUE(webView_->typeText(" Smith-Jones"));
  ASSERT_TRUE(waitForScript("document.getElementById('name').value === 'Zoë Smith-Jo'"))
      << "cut at its maximum length: " << eval("document.getElementById('name').value");
  // The page writes the value and the event's data with a bar between them; the part before the
  // bar shows that the handler saw the shortened value.
  EXPECT_EQ(eval("document.getElementById('out').textContent.split('|')[0]"), "Zoë Smith-Jo");
  // Every key fires input; nothing commits before Enter.
  EXPECT_EQ(eval("events.indexOf('input:name') >= 0 && events.indexOf('change:name') < 0"), "true") << events();
  // What was typed is drawn in the input.
  std::shared_ptr<plat::Image> image = render("typed");
  ASSERT_TRUE(image);
  EXPECT_GT(shareInk(*image, plat::Rect(0, 0, 160, 30)), 0.01);

  // Enter commits and submits.
  eval("events = []");
  // In a single-line field a line feed acts as the Enter key. The form's handler stores the value
  // and returns false, so the page is not replaced and the field keeps its focus for the next
  // step.
  ASSERT_TRUE(webView_->typeText("\n"));
  ASSERT_TRUE(waitForScript("window.submitted === 'Zoë Smith-Jo'"));
  EXPECT_EQ(events(), "change:name submit:f");

  EXPECT_TRUE(webView_->endEditing(true));
  ASSERT_TRUE(waitForScript("document.activeElement.tagName === 'BODY'"));
  // The list still holds the two events of Enter, so the blur is appended to them. Change is
  // missing because the value was already committed and has not been edited since.
  EXPECT_EQ(events(), "change:name submit:f blur:name") << "no change again without edits";
  ASSERT_TRUE(waitForPage([&] { return keyboard.lines.back().rfind(plat::UIKeyboardWillHideNotification, 0) == 0; }));
  EXPECT_EQ(keyboard.lines.back(), std::string(plat::UIKeyboardWillHideNotification) + " " +
                                       plat::Keyboard::hiddenFrame(plat::Toolbar::kHeight).description());
  EXPECT_FALSE(webView_->typeText("more"));
}

// By default a focus set by script does not raise the keyboard, yet the field has the focus in the
// page and typeText reaches it.
TEST_F(WebViewInputTest, ScriptFocusWithoutThePreferenceBringsNoKeyboardButTypingWorks) {
  ASSERT_TRUE(loadHtml(devicePage("", R"html(<input id="a"><textarea id="b"></textarea>)html")));
  KeyboardRecorder keyboard;
  eval("document.getElementById('a').focus()");
  // Lets pending work run first, so that the empty list means no notification came and not that
  // one was still waiting.
  env_.runUntilIdle();
  EXPECT_TRUE(keyboard.lines.empty());
  EXPECT_TRUE(webView_->typeText("typed anyway"));
  EXPECT_EQ(eval("document.getElementById('a').value"), "typed anyway");
}

TEST_F(WebViewInputTest, ScriptFocusBringsTheKeyboardWhenThePreferencesAllow) {
  ASSERT_TRUE(loadHtml(devicePage("", R"html(<input id="a"><textarea id="b"></textarea>)html")));
  KeyboardRecorder keyboard;
  // Set after the page has loaded and before the focus moves; the change works without a reload.
  webView_->preferences().keyboardDisplayRequiresUserAction = false;
  eval("document.getElementById('b').focus()");
  ASSERT_TRUE(waitForPage([&] { return !keyboard.lines.empty(); }));
  ASSERT_EQ(keyboard.lines.size(), 1u);
  EXPECT_EQ(keyboard.lines[0].rfind(plat::UIKeyboardWillShowNotification, 0), 0u);
  // A text area keeps line feeds.
  ASSERT_TRUE(webView_->typeText("one\ntwo"));
  EXPECT_EQ(eval("document.getElementById('b').value"), "one\ntwo");

  // Editing ends: the keyboard goes, with the form bar's height in its frame.
  EXPECT_TRUE(webView_->endEditing(true));
  ASSERT_TRUE(waitForPage([&] { return keyboard.lines.back().rfind(plat::UIKeyboardWillHideNotification, 0) == 0; }));
  EXPECT_EQ(keyboard.lines.back(), std::string(plat::UIKeyboardWillHideNotification) + " " +
                                       plat::Keyboard::hiddenFrame(plat::Toolbar::kHeight).description());
}

// Toggles a box through its label, then taps the box again with its click cancelled, and ends with
// a radio button.
TEST_F(WebViewInputTest, CheckboxesToggleThroughTheirLabelsUnlessTheClickIsCancelled) {
  ASSERT_TRUE(loadHtml(devicePage(kEventRecorder, R"html(
      <label id="l"><input type="checkbox" id="box"> Remember me</label>
      <input type="radio" name="r" id="r1" checked><input type="radio" name="r" id="r2">)html")));
  ASSERT_TRUE(webView_->tapElementWithText("Remember me"));
  ASSERT_TRUE(waitForScript("document.getElementById('box').checked"));
  // The click on the label makes the browser send a second click to the box inside it, and input
  // and change follow from that one. The comparison is by prefix, so later events don't matter.
  EXPECT_EQ(events().rfind("touchstart:l touchend:l mousedown:l mouseup:l click:l click:box input:box change:box", 0), 0u)
      << events();

  eval("document.getElementById('box').addEventListener('click', function (e) { e.preventDefault(); })");
  ASSERT_TRUE(webView_->tapElementMatchingSelector("#box"));
  // Tapped after the box, so when this radio button is checked the cancelled click has already
  // been handled. The two share the name r, so checking r2 clears r1.
  ASSERT_TRUE(webView_->tapElementMatchingSelector("#r2"));
  ASSERT_TRUE(waitForScript("document.getElementById('r2').checked"));
  EXPECT_EQ(eval("document.getElementById('r1').checked"), "false");
  // The browser flips a checkbox before its click handlers run and flips it back when one of them
  // cancels. The box was checked by the first tap, so it ends as checked.
  EXPECT_EQ(eval("document.getElementById('box').checked"), "true") << "restored after the cancelled click";
}

}  // namespace
}  // namespace hbtest
