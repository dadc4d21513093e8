// How fast commands travel the bridge: whole round trips from a page's exec
// through a native echo plugin back to the page's callback (the page's own
// call on its default road, which carries its batch, and on the poke road,
// which has the host fetch it; by the string a host script returns; by the
// exec request a host script makes the page send), the two scripts a poked
// call needs evaluated in the same page as the engine's limit, and how fast
// the command queue decodes and runs batches.

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "bridge/HBBridgeSignals.h"
#include "bridge/HBPluginResult.h"
#include "bridge/HBURLProtocol.h"
#include "platform/foundation/defaults/user_defaults.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/web/web_view.h"
#include "support/device_fixture.h"

#include "bridge/support/test_bridge_host.h"
#include "support/ratios.h"

namespace {

using namespace std::chrono_literals;
using hbtest::TestBridgeHost;

constexpr plat::Duration kPageWait = 10s;

// Answers its first argument at once.
class EchoPlugin : public HBPlugin {
 public:
  explicit EchoPlugin(const std::shared_ptr<plat::WebView>& webView) : HBPlugin(webView) {
    addAction("echo", [this](const HBInvokedUrlCommand& command) {
      ++answers;
      commandDelegate()->sendPluginResult(HBPluginResult(HBPluginResultStatusOK, command.argumentAtIndex(0)),
                                          command.callbackId());
    });
  }
  int64_t answers = 0;
};

// Runs whatever it is asked, answering nothing: the cost is the queue's own.
class NoopPlugin : public HBPlugin {
 public:
  explicit NoopPlugin(const std::shared_ptr<plat::WebView>& webView) : HBPlugin(webView) {
    addAction("run", [this](const HBInvokedUrlCommand&) { ++runs; });
  }
  int64_t runs = 0;
};

// Catches the page's bridge signals, as the host screen's navigation policy does.
class NavigationPolicy : public plat::WebViewDelegate {
 public:
  explicit NavigationPolicy(std::weak_ptr<TestBridgeHost> host) : host_(std::move(host)) {}
  bool shouldStartLoadWithRequest(plat::WebView&, const plat::UrlRequest& request,
                                  plat::WebViewNavigationType) override {
    auto host = host_.lock();
    return !host ||
           !HBBridgeSignals::handleNavigation(request.url, *host->commandQueue(), *host->commandDelegateImpl());
  }
  void webViewDidFinishLoad(plat::WebView&) override { finished = true; }
  void didFailLoadWithError(plat::WebView&, const plat::Error&) override { failed = true; }
  bool finished = false;
  bool failed = false;

 private:
  std::weak_ptr<TestBridgeHost> host_;
};

// The page's own script, shared by the page and the bare engine.
constexpr const char* kPageScript = R"(
  var answered = 0;
  function call(road) {
    var exec = hybrid.require('hybrid/exec');
    exec.setSignalRoad(road);
    exec.exec(function () { answered++; }, function () {}, 'Echo', 'echo', ['ping']);
  }
  var chainRunning = false;
  var chainRoad = 'xhrPayload';
  function chain() {
    var exec = hybrid.require('hybrid/exec');
    exec.setSignalRoad(chainRoad);
    exec.exec(function () {
      answered++;
      if (chainRunning) Promise.resolve().then(chain);
    }, function () {}, 'Echo', 'echo', ['ping']);
  }
)";

std::string readBridgeScript() {
  std::ifstream script(HB_SOURCE_DIR "/app/bundle/www/hybrid.js", std::ios::binary);
  std::stringstream text;
  text << script.rdbuf();
  return text.str();
}

// One page with the bridge, loaded once for every round-trip benchmark.
class LoadedPage {
 public:
  static LoadedPage& shared() {
    static LoadedPage* page = new LoadedPage();  // kept to the end: the loader thread may still use it
    return *page;
  }

  std::shared_ptr<plat::WebView> webView;
  std::shared_ptr<TestBridgeHost> host;
  std::shared_ptr<EchoPlugin> echo;

 private:
  LoadedPage() {
    device_.writeBundleFile("www/hybrid.js", readBridgeScript());
    const std::filesystem::path index = device_.writeBundleFile(
        "www/index.html", std::string("<!DOCTYPE html>\n<html><head><script src=\"hybrid.js\"></script><script>") +
                              kPageScript + "</script></head><body></body></html>\n");

    webView = plat::WebView::create();
    host = TestBridgeHost::create(webView);
    echo = host->addPluginInstance<EchoPlugin>("Echo");
    policy_ = std::make_shared<NavigationPolicy>(host);
    webView->setDelegate(policy_);
    plat::UserDefaults::standardUserDefaults()->setObject(plat::Value(host->userAgent()), "UserAgent");
    HBURLProtocol::registerViewController(host);

    webView->loadRequest(plat::UrlRequest(plat::Url::fileUrl(index)));
    if (!plat::RunLoop::main().runUntil([&] { return policy_->finished || policy_->failed; }, kPageWait) ||
        policy_->failed) {
      throw std::runtime_error("the benchmark page did not load");
    }
  }

  hbtest::TempDevice device_;
  std::shared_ptr<NavigationPolicy> policy_;
};

void checkAnswered(benchmark::State& state, LoadedPage& page, int64_t expected) {
  const std::string answered = page.webView->stringByEvaluatingJavaScriptFromString("String(answered)");
  if (answered != std::to_string(expected)) state.SkipWithError(("page callbacks: " + answered).c_str());
}

void BM_RoundTripReturnedString(benchmark::State& state) {
  plat::LogCapture quiet;  // a rare "THREAD WARNING" when the engine collects garbage
  LoadedPage& page = LoadedPage::shared();
  page.webView->stringByEvaluatingJavaScriptFromString("answered = 0");
  for (auto _ : state) {
    // Evaluated by the host: the command comes back as the script's answer,
    // and the echo's callback is evaluated while the queue runs it.
    page.host->commandDelegate()->evalJs("call('none')", false);
  }
  checkAnswered(state, page, state.iterations());
  state.SetItemsProcessed(state.iterations());
}
// Wall-clock time throughout: part of the work runs on other threads.
BENCHMARK(BM_RoundTripReturnedString)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The page's own call as the page sees it: exec on a road (the default, whose
// exec request carries the batch; or the poke, after which the host fetches
// it by a script), the command run, the echo's callback evaluated in the
// page. Each callback makes the next call from a microtask, after the host's
// script has returned, so that every call travels the whole road rather than
// riding back in the answer.
void BM_RoundTripPageExec(benchmark::State& state, const std::string& road) {
  plat::LogCapture quiet;
  LoadedPage& page = LoadedPage::shared();
  page.webView->stringByEvaluatingJavaScriptFromString("answered = 0; chainRunning = true; chainRoad = '" + road +
                                                       "'; chain()");
  for (auto _ : state) {
    const int64_t before = page.echo->answers;
    if (!plat::RunLoop::main().runUntil([&] { return page.echo->answers > before; }, kPageWait)) {
      state.SkipWithError("the page's call went unanswered");
      break;
    }
  }
  page.webView->stringByEvaluatingJavaScriptFromString("chainRunning = false");
  // The last call in flight lands too.
  plat::RunLoop::main().runUntil([&] { return page.webView->stringByEvaluatingJavaScriptFromString(
                                                   "String(answered)") == std::to_string(page.echo->answers); },
                                 kPageWait);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_RoundTripPageExec, Default, std::string("xhrPayload"))
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_RoundTripPageExec, Poke, std::string("xhrPoke"))->Unit(benchmark::kMicrosecond)->UseRealTime();

// The engine's limit for one call and its answer: the two scripts a poked
// round trip needs (the page's exec answering its batch, then the echo's callback)
// evaluated one after the other in the same page, each answer taken as text,
// with no request, queue or plugin between.
void BM_RoundTripEngineLimit(benchmark::State& state) {
  plat::LogCapture quiet;
  LoadedPage& page = LoadedPage::shared();
  plat::WebView& webView = *page.webView;
  webView.stringByEvaluatingJavaScriptFromString("answered = 0");
  const std::string fetch = "hybrid.require('hybrid/exec').nativeEvalAndFetch(function(){call('none')})";
  for (auto _ : state) {
    const std::string batch = webView.stringByEvaluatingJavaScriptFromString(fetch);
    // [["<callback id>","Echo","echo",["ping"]]]
    const size_t start = batch.find('"') + 1;
    const std::string callbackId = batch.substr(start, batch.find('"', start) - start);
    webView.stringByEvaluatingJavaScriptFromString("hybrid.require('hybrid/exec').nativeCallback('" + callbackId +
                                                   "',1,\"ping\",0)");
  }
  checkAnswered(state, page, state.iterations());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RoundTripEngineLimit)->Unit(benchmark::kMicrosecond)->UseRealTime();

const bool kRatios[] = {
    hbbench::registerRatio({"page's bridge call, engine limit / page's round trip (goal >= 0.75)",
                            "BM_RoundTripEngineLimit/real_time", "BM_RoundTripPageExec/Default/real_time"}),
    hbbench::registerRatio({"page's call on the poke road, engine limit / its round trip",
                            "BM_RoundTripEngineLimit/real_time", "BM_RoundTripPageExec/Poke/real_time"}),
    hbbench::registerRatio({"bridge round trip, engine limit / returned-string road (goal >= 0.75)",
                            "BM_RoundTripEngineLimit/real_time", "BM_RoundTripReturnedString/real_time"}),
};

// A host script has the page call on a road of the exec request (which the
// host's channel carries from the page): "xhrPoke" asks the host to fetch
// the batch ("rc"), "xhrPayload" carries it in the "cmds" header so the host
// fetches nothing.
void BM_RoundTripExecRequest(benchmark::State& state, const std::string& road) {
  plat::LogCapture quiet;
  LoadedPage& page = LoadedPage::shared();
  page.webView->stringByEvaluatingJavaScriptFromString("answered = 0");
  const std::string call = "call('" + road + "')";
  for (auto _ : state) {
    const int64_t before = page.echo->answers;
    page.webView->stringByEvaluatingJavaScriptFromString(call);
    if (!plat::RunLoop::main().runUntil([&] { return page.echo->answers > before; }, kPageWait)) {
      state.SkipWithError("no answer through the exec request");
      return;
    }
  }
  // The page's requests finish on later turns; let them settle.
  plat::RunLoop::main().runUntilIdle();
  checkAnswered(state, page, state.iterations());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_RoundTripExecRequest, Poke, std::string("xhrPoke"))
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_RoundTripExecRequest, Payload, std::string("xhrPayload"))
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

std::string batchOf(int64_t commands) {
  std::string json = "[";
  for (int64_t i = 0; i < commands; ++i) {
    if (i > 0) json += ",";
    json += "[\"Noop" + std::to_string(i) +
            R"(","Noop","run",["some argument text",42,3.5,true,null,{"key":"value","list":[1,2,3]}]])";
  }
  return json + "]";
}

// CPU time of every thread of the process, in seconds.
double processCpuSeconds() {
  timespec time{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

// Batches of 4096 characters or more are decoded off the main thread, so the
// loop runs until every command of the batch has run.
void BM_CommandQueueBatch(benchmark::State& state) {
  hbtest::TempDevice device;
  auto host = TestBridgeHost::create();
  auto plugin = host->addPluginInstance<NoopPlugin>("Noop");
  const int64_t commands = state.range(0);
  const std::string batch = batchOf(commands);
  HBCommandQueue& queue = *host->commandQueue();

  const double cpuBefore = processCpuSeconds();
  for (auto _ : state) {
    const int64_t target = plugin->runs + commands;
    queue.enqueueCommandBatch(batch);
    queue.executePending();
    if (plugin->runs != target &&
        !plat::RunLoop::main().runUntil([&] { return plugin->runs == target; }, kPageWait)) {
      state.SkipWithError("the batch did not run");
      return;
    }
  }
  // The decoding workers' time too, which the CPU column (this thread's) leaves out.
  state.counters["process_cpu_us_per_command"] =
      (processCpuSeconds() - cpuBefore) * 1e6 / static_cast<double>(state.iterations() * commands);
  state.SetItemsProcessed(state.iterations() * commands);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(batch.size()));
  state.counters["batch_bytes"] = static_cast<double>(batch.size());
}
// Per command (items_per_second) the cost should not grow with the batch.
BENCHMARK(BM_CommandQueueBatch)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
