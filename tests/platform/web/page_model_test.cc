// The page's document model built from its HTML: elements, text, attributes,
// tree changes and events, as page scripts use them.

#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/log/log.h"
#include "platform/web/web_view.h"
#include "platform/web/web_view_fixture.h"

namespace hbtest {
namespace {

// Results are compared as text, so numbers and booleans are expected in their string form, such as
// "3" or "true".
struct ScriptCase {
  const char* script;
  const char* expected;
};

// The expected counts depend on this markup. It has ten elements: html, head, title, body, div, b,
// ul, two li and custom-tag. Three of them are direct children of the body. Changing the page
// means changing those counts.
constexpr const char* kPage = R"(<!DOCTYPE html>
<html><head><title>Title</title></head>
<body><div id="a" class="first" data-role="main">Hello <b>world</b></div><!-- a comment -->
<ul><li>one</li><li>two</li></ul><custom-tag id="c">custom</custom-tag></body></html>)";

class PageModelTest : public WebViewTest {
 protected:
  // Each case runs in a fresh page, so that the changes of one do not leak into the next.
  bool freshPage() { return loadHtml(kPage); }

  void expectAll(const ScriptCase* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      // A failed load ends this helper and skips its remaining cases, but the calling test goes on
      // after the call.
      ASSERT_TRUE(freshPage());
      EXPECT_EQ(eval(cases[i].script), cases[i].expected) << cases[i].script;
    }
  }
};

// Tag and attribute lookups ignore case, while tagName is reported in upper case, even for a
// custom element. Missing elements and attributes give null. The lists can be mapped like arrays,
// and attributes keep their order from the source.
TEST_F(PageModelTest, DocumentTreeComesFromTheHtml) {
  const ScriptCase cases[] = {
      {"document.documentElement.tagName", "HTML"},
      {"document.head.getElementsByTagName('title')[0].textContent", "Title"},
      {"document.body.children.length", "3"},
      {"document.body.children[2].tagName", "CUSTOM-TAG"},
      {"document.getElementById('a').tagName + ' ' + document.getElementById('a').id", "DIV a"},
      {"document.getElementById('a').textContent", "Hello world"},
      {"document.getElementById('a').childNodes.length", "2"},
      {"document.getElementById('a').childNodes[0].nodeType + ' ' + "
       "document.getElementById('a').childNodes[0].nodeName",
       "3 #text"},
      {"document.getElementById('a').getAttribute('class') + ' ' + "
       "document.getElementById('a').getAttribute('DATA-ROLE')",
       "first main"},
      {"document.getElementById('a').getAttribute('missing') === null", "true"},
      {"document.getElementById('a').attributes.map(function (a) { return a.name + '=' + a.value; }).join(',')",
       "id=a,class=first,data-role=main"},
      {"document.getElementById('missing') === null", "true"},
      {"document.getElementsByTagName('LI').map(function (e) { return e.textContent; }).join(',')", "one,two"},
      {"document.getElementsByTagName('*').length", "10"},
      {"document.getElementsByTagName('ul')[0].getElementsByTagName('li').length", "2"},
      {"document.getElementById('a').parentNode === document.body", "true"},
      {"document.documentElement.parentNode === document", "true"},
      {"document.nodeType + ' ' + document.nodeName", "9 #document"},
  };
  expectAll(cases, std::size(cases));
}

// Appending a node that is already in the tree moves it: the list drops from two items to one, and
// the item becomes the body's fourth child, at index 3. Setting textContent replaces the children
// with one text node, or with none for an empty string. Attribute names differing in case are one
// attribute, so the second value wins. Pushing onto childNodes alters just the returned list, not
// the tree.
TEST_F(PageModelTest, ScriptsChangeTheTree) {
  const ScriptCase cases[] = {
      {"var s = document.createElement('SPAN'); s.id = 'new'; document.body.appendChild(s);"
       "(document.getElementById('new') === s) + ' ' + s.tagName + ' ' + (s.parentNode === document.body)",
       "true SPAN true"},
      {"var a = document.getElementById('a'); var removed = document.body.removeChild(a);"
       "(removed === a) + ' ' + (a.parentNode === null) + ' ' + (document.getElementById('a') === null)",
       "true true true"},
      {"var li = document.getElementsByTagName('li')[0]; document.body.appendChild(li);"
       "document.getElementsByTagName('ul')[0].children.length + ' ' + (document.body.children[3] === li)",
       "1 true"},
      {"var a = document.getElementById('a'); a.textContent = 'plain'; a.childNodes.length + ' ' + a.textContent",
       "1 plain"},
      {"var a = document.getElementById('a'); a.textContent = ''; a.childNodes.length", "0"},
      {"var e = document.createElement('p'); e.setAttribute('Data-X', 1); e.setAttribute('data-x', 2);"
       "e.attributes.length + ' ' + e.getAttribute('data-x') + ' ' + e.hasAttribute('DATA-X')",
       "1 2 true"},
      {"var e = document.createElement('p'); e.setAttribute('k', 'v'); e.removeAttribute('k');"
       "e.hasAttribute('k') + ' ' + e.attributes.length",
       "false 0"},
      {"var p = document.createElement('p'); p.appendChild(document.createTextNode('x'));"
       "p.appendChild(document.createTextNode('y')); p.textContent + ' ' + p.children.length",
       "xy 0"},
      {"document.getElementById('a').childNodes.push('x'); document.getElementById('a').childNodes.length", "2"},
  };
  expectAll(cases, std::size(cases));
}

// A node cannot go inside itself or its own descendant, and a text node takes no children.
// Removing the head from the body fails because it is not the body's child. The script's value is
// the last one reached, so a change that wrongly succeeds shows up as 'no error'.
TEST_F(PageModelTest, InvalidTreeChangesThrowToThePage) {
  const ScriptCase cases[] = {
      {"try { document.body.appendChild(document.documentElement); 'no error' } catch (e) { e.name }",
       "HierarchyRequestError"},
      {"try { var b = document.body; b.appendChild(b); 'no error' } catch (e) { e.name }", "HierarchyRequestError"},
      {"try { document.body.removeChild(document.head); 'no error' } catch (e) { e.name }", "NotFoundError"},
      {"try { document.body.appendChild('text'); 'no error' } catch (e) { e.name }", "TypeError"},
      {"try { document.createTextNode('t').appendChild(document.createElement('p')); 'no error' } catch (e) { e.name }",
       "HierarchyRequestError"},
  };
  expectAll(cases, std::size(cases));
}

// An event goes down from the window in the capture phase, reaches the target (phase 2), then
// bubbles up (phase 3). Without bubbling, the capture listener still hears it. Stopping
// propagation at the document spares the window, though the document's earlier listener has
// already run. dispatchEvent returns false only when the event is cancelable and was prevented. A
// detached element is its own whole path, so the window hears nothing.
TEST_F(PageModelTest, EventsTravelThroughTheTreeToTheWindow) {
  // The variables declared here are globals of the page, which lets the case scripts, evaluated
  // separately, use seen and b.
  const std::string setup =
      "var seen = []; var b = document.getElementsByTagName('b')[0];"
      "window.addEventListener('ping', function (e) { seen.push('window-capture'); }, true);"
      "document.addEventListener('ping', function (e) { seen.push('document:' + e.target.tagName + ':' + "
      "e.eventPhase); });"
      "window.addEventListener('ping', function () { seen.push('window'); });"
      "b.addEventListener('ping', function (e) { seen.push('target:' + e.eventPhase + ':' + (e.currentTarget === b)); "
      "});";
  const ScriptCase cases[] = {
      {"var e = document.createEvent('Events'); e.initEvent('ping', true, false); b.dispatchEvent(e); seen.join(',')",
       "window-capture,target:2:true,document:B:3,window"},
      {"var e = document.createEvent('Events'); e.initEvent('ping', false, false); b.dispatchEvent(e); seen.join(',')",
       "window-capture,target:2:true"},
      {"var e = new Event('ping', { bubbles: true }); document.addEventListener('ping', function (e) { "
       "e.stopPropagation(); });"
       "b.dispatchEvent(e); seen.join(',')",
       "window-capture,target:2:true,document:B:3"},
      {"var e = document.createEvent('Events'); e.initEvent('ping', true, true);"
       "b.addEventListener('ping', function (e) { e.preventDefault(); }); b.dispatchEvent(e) + ' ' + "
       "e.defaultPrevented",
       "false true"},
      {"var e = document.createEvent('Events'); e.initEvent('ping', true, false);"
       "b.addEventListener('ping', function (e) { e.preventDefault(); }); b.dispatchEvent(e)",
       "true"},
      {"var d = document.createElement('div'); var hits = 0; d.addEventListener('ping', function () { hits++; });"
       "d.dispatchEvent(new Event('ping', { bubbles: true })); hits + ' ' + seen.length",
       "1 0"},
  };
  // This loop replaces expectAll because the listeners must be installed after the page is loaded
  // and before the case runs. Reusing a page would carry over old listeners and entries in seen.
  for (const ScriptCase& c : cases) {
    ASSERT_TRUE(freshPage());
    eval(setup);
    EXPECT_EQ(eval(c.script), c.expected) << c.script;
  }
}

// The same function added twice for a type runs once, and a once listener is gone after its first
// event. An object with handleEvent works like a function. A throwing listener does not stop the
// others: the next adds 1 and the onx property adds 10, giving 11. A plain object is not accepted
// as an event.
TEST_F(PageModelTest, ListenersAreAddedOnceRemovedAndMayThrow) {
  const ScriptCase cases[] = {
      {"var n = 0; function h() { n++; } document.addEventListener('x', h); document.addEventListener('x', h);"
       "document.dispatchEvent(new Event('x')); n",
       "1"},
      {"var n = 0; function h() { n++; } document.addEventListener('x', h); document.removeEventListener('x', h);"
       "document.dispatchEvent(new Event('x')); n",
       "0"},
      {"var n = 0; document.addEventListener('x', function () { n++; }, { once: true });"
       "document.dispatchEvent(new Event('x')); document.dispatchEvent(new Event('x')); n",
       "1"},
      {"var n = 0; document.addEventListener('x', { handleEvent: function () { n += 10; } });"
       "document.dispatchEvent(new Event('x')); n",
       "10"},
      {"var order = []; document.addEventListener('x', function (e) { order.push(1); e.stopImmediatePropagation(); });"
       "document.addEventListener('x', function () { order.push(2); }); document.dispatchEvent(new Event('x')); "
       "order.join()",
       "1"},
      {"var n = 0; document.addEventListener('x', function () { throw new Error('listener boom'); });"
       "document.addEventListener('x', function () { n++; }); document.onx = function () { n += 10; };"
       "document.dispatchEvent(new Event('x')); n",
       "11"},
      {"try { document.dispatchEvent({ type: 'x' }); 'no error' } catch (e) { e.name }", "TypeError"},
      {"var fired = 0; window.addEventListener('y', function () { fired++; }); window.dispatchEvent(new Event('y'));"
       "dispatchEvent(new Event('y')); fired",
       "2"},
  };
  // Capturing starts before the cases run, since the exception is logged while its event is being
  // dispatched.
  plat::LogCapture capture;
  expectAll(cases, std::size(cases));
  // The page script never sees the listener's exception, so the log is the one place to check that
  // it was reported.
  EXPECT_TRUE(capture.contains("JavaScript exception: Error: listener boom"));
}

// Page scripts reach these names both directly and through window, which is the global object
// itself. The request state constants are readable from the constructor as well as from an
// instance: DONE is 4 and OPENED is 1.
TEST_F(PageModelTest, WindowHasTheGlobalsPagesExpect) {
  const ScriptCase cases[] = {
      {"window === this && self === window && window.window === window", "true"},
      {"window.document === document", "true"},
      {"typeof setTimeout + typeof clearTimeout + typeof setInterval + typeof clearInterval",
       "functionfunctionfunctionfunction"},
      {"typeof XMLHttpRequest + ' ' + typeof Event + ' ' + typeof alert + ' ' + typeof console.log",
       "function function function function"},
      {"XMLHttpRequest.DONE + ' ' + new XMLHttpRequest().OPENED", "4 1"},
      {"document = null; typeof document", "object"},
  };
  expectAll(cases, std::size(cases));
}

}  // namespace
}  // namespace hbtest
