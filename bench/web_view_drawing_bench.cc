// How fast the web view draws a typical application page on a 375x667-point
// screen at twice the scale (750x1334 pixels): a frame after a script changed
// the document (serialised, laid out, recorded and painted), a frame without a
// change (painted from what was recorded), and a snapshot as the host writes
// one (a new picture each time), and a change's first picture that shows it.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "platform/foundation/runloop/run_loop.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/ui/screen.h"
#include "platform/ui/view.h"
#include "platform/ui/view_rendering.h"
#include "platform/web/web_view.h"
#include "support/device_fixture.h"
#include "support/web/load_end.h"

namespace {

using namespace std::chrono_literals;

// A settings-like screen: a bar, cards with text, a form, a table, a list of
// thirty rows with icons, and a footer.
std::string typicalPage() {
  std::string rows;
  for (int i = 1; i <= 30; ++i) {
    rows += "<li><span class=\"icon\"></span><b>Item " + std::to_string(i) +
            "</b> <span class=\"detail\">with a line of detail text that wraps on narrow screens</span></li>";
  }
  return R"(<!DOCTYPE html><html><head>
<meta name="viewport" content="width=device-width, initial-scale=1">
<style>
  html { background: #eef0f5; }
  body { margin: 0; font-family: Helvetica, sans-serif; font-size: 15px; color: #1c1e21; }
  .bar { background: #3557d6; color: #fff; padding: 30px 20px 20px; }
  .bar h1 { margin: 0; font-size: 21px; }
  .card { background: #fff; border: 1px solid #dde1ea; border-radius: 12px; margin: 14px 16px; padding: 14px 16px; }
  .card h2 { margin: 0 0 8px; font-size: 12px; text-transform: uppercase; color: #6b7280; }
  input { width: 170px; padding: 9px; border: 1px solid #c9ced8; border-radius: 8px; font-size: 15px; }
  button { padding: 10px 18px; border: 0; border-radius: 8px; background: #3557d6; color: #fff; }
  table { width: 100%; border-collapse: collapse; }
  td { padding: 8px 0; border-bottom: 1px solid #eceef3; }
  ul { list-style: none; margin: 0; padding: 0; }
  li { padding: 10px 0; border-bottom: 1px solid #eceef3; }
  .icon { display: inline-block; width: 24px; height: 24px; border-radius: 6px; background: #22a05b;
          margin-right: 10px; vertical-align: middle; }
  .detail { color: #6b7280; font-size: 13px; }
</style></head><body>
<div class="bar"><h1>Settings</h1><p id="status">Everything is up to date.</p></div>
<div class="card"><h2>Account</h2><p>Signed in as <i>someone@example.com</i>. Changes are kept on this device
and sent when the network comes back.</p><input placeholder="Display name"> <button>Save</button></div>
<div class="card"><h2>Device</h2><table><tr><td>Screen</td><td>375 x 667</td></tr>
<tr><td>Language</td><td>en-US</td></tr><tr><td>Version</td><td>3.8.0</td></tr></table></div>
<div class="card"><h2>Items</h2><ul>)" +
         rows + R"(</ul></div><p style="text-align: center; color: #9aa0ab">The end of the page</p>
</body></html>)";
}

// A web view on the screen with the typical page loaded.
struct LoadedPage {
  LoadedPage() {
    plat::Screen::mainScreen().setPortraitSize(plat::Size{375, 667});
    plat::Screen::mainScreen().setScale(2);
    webView = plat::WebView::create();
    webView->setDelegate(waiter);
    webView->loadHTMLString(typicalPage(), std::nullopt);
    plat::RunLoop::main().runUntil([this] { return waiter->ended(); }, 10s);
  }
  ~LoadedPage() {
    webView.reset();
    plat::RunLoop::main().runUntilIdle();
    plat::Screen::mainScreen().resetToDefaults();
  }
  bool ready() const { return waiter->finished; }

  hbtest::TempDevice device;
  std::shared_ptr<hbtest::LoadEnd> waiter = std::make_shared<hbtest::LoadEnd>();
  std::shared_ptr<plat::WebView> webView;
};

// The window's drawing pass for the web view, into a picture of the screen
// that is kept between frames, as a screen's is.
void drawFrame(plat::View& view, plat::BitmapContext& screen) {
  view.layoutIfNeeded();
  view.layer()->displayIfNeeded();
  view.layer()->renderInContext(screen.context());
}

void BM_DrawChangedPage(benchmark::State& state) {
  LoadedPage page;
  std::unique_ptr<plat::BitmapContext> screen = plat::BitmapContext::create(plat::Size{375, 667}, 2);
  if (!page.ready() || !screen || screen->pixelWidth() != 750 || screen->pixelHeight() != 1334) {
    state.SkipWithError("no page on a 750x1334 screen");
    return;
  }
  int64_t round = 0;
  for (auto _ : state) {
    page.webView->stringByEvaluatingJavaScriptFromString("document.getElementById('status').textContent = 'Round " +
                                                         std::to_string(++round) + "'");
    drawFrame(*page.webView->view(), *screen);
  }
}
BENCHMARK(BM_DrawChangedPage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DrawUnchangedPage(benchmark::State& state) {
  LoadedPage page;
  std::unique_ptr<plat::BitmapContext> screen = plat::BitmapContext::create(plat::Size{375, 667}, 2);
  if (!page.ready() || !screen) {
    state.SkipWithError("no page on a screen");
    return;
  }
  for (auto _ : state) drawFrame(*page.webView->view(), *screen);
}
BENCHMARK(BM_DrawUnchangedPage)->Unit(benchmark::kMillisecond)->UseRealTime();

// A snapshot as the host writes it: the passes and a new picture each time.
void BM_SnapshotChangedPage(benchmark::State& state) {
  LoadedPage page;
  if (!page.ready()) {
    state.SkipWithError("the page did not load");
    return;
  }
  int64_t round = 0;
  for (auto _ : state) {
    page.webView->stringByEvaluatingJavaScriptFromString("document.getElementById('status').textContent = 'Round " +
                                                         std::to_string(++round) + "'");
    std::shared_ptr<plat::Image> image = plat::renderView(*page.webView->view(), 2);
    if (!image || image->pixelWidth() != 750 || image->pixelHeight() != 1334) {
      state.SkipWithError("no 750x1334 picture");
      return;
    }
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK(BM_SnapshotChangedPage)->Unit(benchmark::kMillisecond)->UseRealTime();

// From a change of the page's document to a picture of the web view that
// shows it (the goal is at most 16 ms): the page's bar turns another colour,
// and the snapshot must show the new colour inside the bar.
void BM_FrameAfterPageChange(benchmark::State& state) {
  LoadedPage page;
  if (!page.ready()) {
    state.SkipWithError("the page did not load");
    return;
  }
  // A point inside the bar, in pixels at twice the scale.
  const std::string place = page.webView->stringByEvaluatingJavaScriptFromString(
      "var r = document.querySelector('.bar').getBoundingClientRect(); (r.left + 4) + ' ' + (r.top + 4)");
  const size_t space = place.find(' ');
  if (space == std::string::npos) {
    state.SkipWithError("the page has no bar");
    return;
  }
  const int x = static_cast<int>(std::stod(place.substr(0, space)) * 2);
  const int y = static_cast<int>(std::stod(place.substr(space + 1)) * 2);
  const std::pair<const char*, uint8_t> kColours[] = {{"rgb(200, 0, 0)", 200}, {"rgb(0, 0, 0)", 0}};
  int64_t round = 0;
  for (auto _ : state) {
    const auto& [colour, red] = kColours[round++ % 2];
    page.webView->stringByEvaluatingJavaScriptFromString(
        std::string("document.querySelector('.bar').style.background = '") + colour + "'");
    // The engine paints the change on its next frame: the host's drawing
    // shows it once it has heard of that frame.
    const auto showsChange = [&, red = red] {
      std::shared_ptr<plat::Image> image = plat::renderView(*page.webView->view(), 2);
      return image && std::abs(image->pixelAt(x, y).red - red) <= 8;
    };
    if (!showsChange() && !plat::RunLoop::main().runUntil(showsChange, 1s)) {
      state.SkipWithError("no picture shows the change");
      return;
    }
  }
}
BENCHMARK(BM_FrameAfterPageChange)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
