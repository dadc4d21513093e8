/*
 * Runs loads through the URL loading system with protocol classes whose behaviour each test
 * supplies as lambdas, and checks who answers, on which thread, and that a load completes exactly
 * once. A registered class is asked on the loader thread whether it takes a request; if so it
 * creates an instance, which reports a response, data and an end to its client. The class object
 * outlives its instances and holds their shared counters. Completion can reach a test before the
 * instance has been stopped and destroyed, so tests drain the loader and main loops before they
 * compare those counters.
 */
#include "platform/net/urlloading/url_protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fakeservices/fake_http_server.h"
#include "load_helpers.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/dispatch_queue.h"
#include "platform/net/socket/in_memory_network.h"
#include "platform/net/urlloading/url_loading_system.h"

namespace plat {
namespace {

using namespace testing_support;

// Declared ahead because the Act alias below takes a reference to it, while the protocol in turn
// needs the complete class object.
class ScriptedProtocol;

// A protocol class scripted by the test: which requests it takes and how its
// instances answer. Records how it was used and on which threads.
class ScriptedProtocolClass final : public UrlProtocolClass,
                                    public std::enable_shared_from_this<ScriptedProtocolClass> {
 public:
  using Decide = std::function<bool(const UrlRequest&)>;
  using Act = std::function<void(ScriptedProtocol&)>;

  // Either action may be null. A null start gives a protocol that begins and never answers; a null
  // stop does nothing beyond the counting.
  ScriptedProtocolClass(Decide decide, Act start, Act stop = nullptr)
      : decide_(std::move(decide)), start_(std::move(start)), stop_(std::move(stop)) {}

  // Counts each question, and separately those asked away from the loader thread. A call on the
  // main thread is counted as wrong straight away, without consulting the loading system.
  bool canInitWithRequest(const UrlRequest& request) override {
    ++asked;
    if (RunLoop::isMainThread() || !UrlLoadingSystem::shared().isLoaderThread()) ++askedOffLoader;
    return decide_(request);
  }
  // Defined further down, where ScriptedProtocol is a complete type.
  std::unique_ptr<UrlProtocol> create(const UrlRequest& request, UrlProtocolClient& client) override;

  // The counters are written on the loader thread, or on a wrong one if the loading system
  // misbehaves, and read by the test thread, hence atomics.
  std::atomic<int> asked{0};
  std::atomic<int> askedOffLoader{0};
  std::atomic<int> started{0};
  std::atomic<int> stopped{0};
  std::atomic<int> destroyed{0};
  // Counts startLoading and stopLoading calls that arrive on another thread than the loader's.
  // Calls the protocol makes to its client are not counted here.
  std::atomic<int> usedOffLoader{0};

 private:
  // Lets the instances run the private start and stop actions.
  friend class ScriptedProtocol;
  Decide decide_;
  Act start_;
  Act stop_;
};

class ScriptedProtocol final : public UrlProtocol {
 public:
  // Sharing ownership of the class object keeps the counters and actions alive until the last
  // instance is gone, even after the test has unregistered the class.
  ScriptedProtocol(UrlRequest request, UrlProtocolClient& client, std::shared_ptr<ScriptedProtocolClass> owner)
      : UrlProtocol(std::move(request), client), owner_(std::move(owner)) {}
  // The join comes first for two reasons: a std::thread destroyed while joinable ends the program,
  // and the worker uses this instance by reference. Since destroyed goes up afterwards, a test
  // that sees it knows the worker has made its last call.
  ~ScriptedProtocol() override {
    if (worker.joinable()) worker.join();
    ++owner_->destroyed;
  }

  void startLoading() override {
    noteThread();
    // Counted before the action runs, so a start that throws, or one that wakes the test, is
    // already included in the count.
    ++owner_->started;
    if (owner_->start_) owner_->start_(*this);
  }
  void stopLoading() override {
    noteThread();
    ++owner_->stopped;
    if (owner_->stop_) owner_->stop_(*this);
  }

  // Sends one complete HTTP answer.
  void answer(int status, const std::string& body, const std::string& type,
              UrlCacheStoragePolicy policy = UrlCacheStoragePolicy::NotAllowed) {
    // The client is told in a fixed order: response, then data, then the end. An empty body skips
    // the data call altogether, so a status-only answer can be tested.
    UrlResponse response;
    response.url = request().url;
    response.statusCode = status;
    response.httpVersion = "HTTP/1.1";
    response.mimeType = type;
    response.headerFields["Content-Type"] = type;
    client().didReceiveResponse(*this, response, policy);
    if (!body.empty()) client().didLoadData(*this, Data(body.begin(), body.end()));
    client().didFinishLoading(*this);
  }

  // A thread of the protocol's own, joined when the instance goes.
  std::thread worker;

 private:
  void noteThread() {
    if (!UrlLoadingSystem::shared().isLoaderThread()) ++owner_->usedOffLoader;
  }
  std::shared_ptr<ScriptedProtocolClass> owner_;
};

// shared_from_this needs the class object to be owned by a shared_ptr already, so tests must build
// it with make_shared and never on the stack.
std::unique_ptr<UrlProtocol> ScriptedProtocolClass::create(const UrlRequest& request, UrlProtocolClient& client) {
  return std::make_unique<ScriptedProtocol>(request, client, shared_from_this());
}

// Registers a class for the length of a test.
class Registration {
 public:
  // Keeps the pointer so that the destructor unregisters the very same object. Without that a
  // scripted class would remain registered and could take requests of later tests.
  explicit Registration(std::shared_ptr<UrlProtocolClass> protocolClass) : class_(std::move(protocolClass)) {
    UrlLoadingSystem::shared().registerProtocolClass(class_);
  }
  ~Registration() { UrlLoadingSystem::shared().unregisterProtocolClass(class_); }

 private:
  std::shared_ptr<UrlProtocolClass> class_;
};

// Captures the scheme by value because the predicate outlives this call.
ScriptedProtocolClass::Decide takesScheme(std::string scheme) {
  return [scheme](const UrlRequest& request) { return request.url.scheme() == scheme; };
}

// Starts without answering, and tells the waiting test that it started.
void startsSilently(ScriptedProtocol&) {
  // The empty block gives the main loop something to run, so a test waiting in runUntil looks at
  // its condition again. The started counter has already gone up by then.
  RunLoop::main().post([] {});
}

ScriptedProtocolClass::Act answers(std::string body) {
  return [body](ScriptedProtocol& protocol) { protocol.answer(200, body, "text/plain"); };
}

// ---- choosing a protocol ----

TEST(UrlProtocols, TheNewestRegistrationIsAskedFirstOnTheLoaderThread) {
  auto older = std::make_shared<ScriptedProtocolClass>(takesScheme("test"), answers("older"));
  auto newer = std::make_shared<ScriptedProtocolClass>(takesScheme("test"), answers("newer"));
  Registration olderRegistration(older);
  {
    // The inner scope ends this registration before the second load, which is how the test returns
    // to the older class.
    Registration newerRegistration(newer);
    UrlLoadResult result = loadAndWait(requestFor("test://host/a"));
    EXPECT_EQ(bodyText(result.data), "newer");
    EXPECT_EQ(newer->asked.load(), 1);
    // The newer class accepted, so the search ended there and the older one was not even asked.
    EXPECT_EQ(older->asked.load(), 0);
  }
  // Unregistered: the older one answers again.
  UrlLoadResult result = loadAndWait(requestFor("test://host/b"));
  EXPECT_EQ(bodyText(result.data), "older");
  EXPECT_EQ(newer->asked.load(), 1);

  // Registering again makes a class the newest.
  Registration newerAgain(newer);
  // The older class is still registered from above. Registering it a second time must move it
  // ahead of the newer one, and the answer below shows that it does.
  UrlLoadingSystem::shared().registerProtocolClass(older);
  EXPECT_EQ(bodyText(loadAndWait(requestFor("test://host/c")).data), "older");
  // The result can arrive before the instance is stopped and released on the loader thread.
  // Without draining, the comparisons of started with stopped and destroyed could run too early.
  drainLoaderAndMain();

  for (auto* cls : {older.get(), newer.get()}) {
    EXPECT_EQ(cls->askedOffLoader.load(), 0);
    EXPECT_EQ(cls->usedOffLoader.load(), 0);
    EXPECT_EQ(cls->started.load(), cls->stopped.load());
    EXPECT_EQ(cls->started.load(), cls->destroyed.load());
  }
}

TEST(UrlProtocols, ARequestNoProtocolTakesGoesToTheBuiltInSchemes) {
  auto declines = std::make_shared<ScriptedProtocolClass>([](const UrlRequest&) { return false; }, answers("no"));
  Registration registration(declines);
  UrlLoadResult result = loadAndWait(requestFor("data:,built-in"));
  EXPECT_EQ(bodyText(result.data), "built-in");
  // The class is asked once and declines, and then the built-in data scheme answers; no instance
  // is ever started.
  EXPECT_EQ(declines->asked.load(), 1);
  EXPECT_EQ(declines->started.load(), 0);
}

TEST(UrlProtocols, SeesTheCanonicalRequest) {
  // Adds a header in the canonical form and has the instance send that header back as the body.
  // The body is "yes" only if the canonical request, not the original one, is handed to create;
  // otherwise it would read "missing".
  class Canonicalising final : public UrlProtocolClass {
   public:
    bool canInitWithRequest(const UrlRequest& request) override { return request.url.scheme() == "canon"; }
    UrlRequest canonicalRequestForRequest(const UrlRequest& request) override {
      UrlRequest canonical = request;
      canonical.setValue("yes", "X-Canonical");
      return canonical;
    }
    std::unique_ptr<UrlProtocol> create(const UrlRequest& request, UrlProtocolClient& client) override {
      return std::make_unique<EchoHeader>(request, client);
    }

   private:
    class EchoHeader final : public UrlProtocol {
     public:
      using UrlProtocol::UrlProtocol;
      void startLoading() override {
        // Asks in lower case for a field set as X-Canonical, so the lookup must also ignore case.
        const std::string value = request().valueForHTTPHeaderField("x-canonical").value_or("missing");
        UrlResponse response;
        response.url = request().url;
        client().didReceiveResponse(*this, response, UrlCacheStoragePolicy::Allowed);
        client().didLoadData(*this, Data(value.begin(), value.end()));
        client().didFinishLoading(*this);
      }
      void stopLoading() override {}
    };
  };
  Registration registration(std::make_shared<Canonicalising>());
  EXPECT_EQ(bodyText(loadAndWait(requestFor("canon://x")).data), "yes");
}

TEST(UrlProtocols, AnUnauthorisedAnswerArrivesWhole) {
  const std::string denied = "ERROR whitelist rejection: url='http://blocked.test/'";
  // Matches on the host of an ordinary http URL, so this protocol has to be chosen ahead of the
  // built-in HTTP loader, and no server is needed.
  auto refusing = std::make_shared<ScriptedProtocolClass>(
      [](const UrlRequest& request) { return request.url.host() == "blocked.test"; },
      [denied](ScriptedProtocol& protocol) { protocol.answer(401, denied, "text/plain"); });
  Registration registration(refusing);
  UrlLoadResult result = loadAndWait(requestFor("http://blocked.test/"));
  // An HTTP error status is still a completed load: 401 arrives as a response with its body, not
  // as an error.
  ASSERT_FALSE(result.error);
  ASSERT_TRUE(result.response);
  EXPECT_EQ(result.response->statusCode, 401);
  EXPECT_EQ(result.response->httpVersion, "HTTP/1.1");
  EXPECT_EQ(result.response->mimeType, "text/plain");
  EXPECT_EQ(result.response->headerFields.at("content-type"), "text/plain");
  EXPECT_EQ(result.response->url.absoluteString(), "http://blocked.test/");
  EXPECT_EQ(bodyText(result.data), denied);
}

TEST(UrlProtocols, AnswersWithoutABodyOrAResponse) {
  struct Case {
    const char* name;
    ScriptedProtocolClass::Act start;
    int status;
  };
  const std::vector<Case> cases = {
      {"status only", [](ScriptedProtocol& p) { p.answer(404, "", "text/plain"); }, 404},
      {"finish without response",
       [](ScriptedProtocol& p) {
         // Sends data with no response before it. The load must still succeed with a response that
         // carries the request's URL and status 0.
         p.client().didLoadData(p, Data{'a', 'b'});
         p.client().didFinishLoading(p);
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto protocol = std::make_shared<ScriptedProtocolClass>(takesScheme("test"), c.start);
    Registration registration(protocol);
    UrlLoadResult result = loadAndWait(requestFor("test://x/y"));
    ASSERT_FALSE(result.error);
    ASSERT_TRUE(result.response);
    EXPECT_EQ(result.response->statusCode, c.status);
    EXPECT_EQ(result.response->url.absoluteString(), "test://x/y");
  }
}

TEST(UrlProtocols, AProtocolThatThrowsFailsOnlyItsLoad) {
  // The exception leaves startLoading on the loader thread. The loading system has to catch it
  // there, log its text and end this one load with an unknown error.
  auto throwing = std::make_shared<ScriptedProtocolClass>(
      takesScheme("test"), [](ScriptedProtocol&) { throw std::runtime_error("broken protocol"); });
  Registration registration(throwing);
  // Must exist before the load starts, or the logged message would be missed.
  LogCapture log;
  UrlLoadResult result = loadAndWait(requestFor("test://x/"));
  EXPECT_EQ(errorCode(result), kUrlErrorUnknown);
  EXPECT_TRUE(log.contains("broken protocol"));
  // The loader thread lives on.
  EXPECT_EQ(bodyText(loadAndWait(requestFor("data:,alive")).data), "alive");
  drainLoaderAndMain();
  // An instance whose start threw is still stopped, exactly once.
  EXPECT_EQ(throwing->stopped.load(), 1);
}

// ---- protocols that misbehave ----

TEST(UrlProtocols, LateDoubleAndForeignThreadCallsAreHarmless) {
  // Describes one kind of misbehaviour and the single outcome expected of it. A missing errorCode
  // stands for success and is compared as 0 below; cancel says whether the test cancels once the
  // protocol has started.
  struct Case {
    const char* name;
    ScriptedProtocolClass::Act start;
    ScriptedProtocolClass::Act stop;
    bool cancel;
    std::optional<int64_t> errorCode;
    std::string body;
  };
  auto data = [](const char* text) { return Data(text, text + std::strlen(text)); };
  const std::vector<Case> cases = {
      {"finishes twice, then sends more",
       [data](ScriptedProtocol& p) {
         // The load is over once this answer has finished. The second finish, the late data and
         // the error that follow must change neither the body "first" nor the success.
         p.answer(200, "first", "text/plain");
         p.client().didFinishLoading(p);
         p.client().didLoadData(p, data("late"));
         p.client().didFailWithError(p, Error{"Test", 1, {}});
       },
       nullptr, false, std::nullopt, "first"},
      {"fails, then finishes",
       [](ScriptedProtocol& p) {
         // The first end counts: error 7 stands, and the complete answer sent after it is dropped,
         // leaving the body empty.
         p.client().didFailWithError(p, Error{"Test", 7, {}});
         p.answer(200, "too late", "text/plain");
       },
       nullptr, false, 7, ""},
      {"answers from its own thread",
       [](ScriptedProtocol& p) {
         // Capturing p by reference is sound because the destructor joins this worker before the
         // instance goes away.
         p.worker = std::thread([&p] { p.answer(200, "from afar", "text/plain"); });
       },
       nullptr, false, std::nullopt, "from afar"},
      {"answers from its own thread after stopLoading",
       startsSilently,
       [](ScriptedProtocol& p) {
         // Starts the answer from stopLoading, so it competes with the teardown of the instance.
         // The load has been cancelled by then, and the result must remain the cancellation with
         // no body.
         p.worker = std::thread([&p] { p.answer(200, "after stop", "text/plain"); });
       },
       true, kUrlErrorCancelled, ""},
      {"answers inside stopLoading",
       startsSilently, [](ScriptedProtocol& p) { p.answer(200, "inside stop", "text/plain"); }, true, kUrlErrorCancelled, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto protocol = std::make_shared<ScriptedProtocolClass>(takesScheme("test"), c.start, c.stop);
    Registration registration(protocol);
    std::shared_ptr<UrlLoadTask> task;
    auto outcome = startLoad(requestFor("test://misbehaving/"), &task);
    if (c.cancel) {
      // Waits for the start before cancelling. A cancel that came earlier could keep the protocol
      // from starting at all, and then its stop action, which the case is about, would never run.
      ASSERT_TRUE(RunLoop::main().runUntil([&] { return protocol->started.load() == 1; }, kRealWait));
      task->cancel();
    }
    ASSERT_TRUE(waitFor(outcome));
    // Let every late call reach the loader (the worker is joined when the
    // instance goes) and anything it might post reach the main loop.
    drainLoaderAndMain();
    // Once the instance is destroyed its worker has been joined, so no further call can come from
    // the protocol.
    ASSERT_EQ(protocol->destroyed.load(), 1);
    // The worker's last calls may have queued more work during the first drain. A second one lets
    // that run, so an extra completion would show up in the count below.
    drainLoaderAndMain();
    EXPECT_EQ(outcome->completions, 1);
    ASSERT_TRUE(outcome->result);
    // Relies on the helper giving 0 for a result without an error, which is what a case with no
    // expected code compares against.
    EXPECT_EQ(errorCode(*outcome->result), c.errorCode.value_or(0));
    EXPECT_EQ(bodyText(outcome->result->data), c.body);
    EXPECT_EQ(protocol->stopped.load(), 1);
  }
}

// ---- cancelling ----

TEST(LoadCancellation, StopsAProtocolThatNeverAnswers) {
  // With a null start action the protocol never reports anything, so only the cancel can end this
  // load.
  auto silent = std::make_shared<ScriptedProtocolClass>(takesScheme("test"), nullptr);
  Registration registration(silent);
  std::shared_ptr<UrlLoadTask> task;
  auto outcome = startLoad(requestFor("test://silent/"), &task);
  task->cancel();
  // A second cancel must not deliver a second completion.
  task->cancel();
  ASSERT_TRUE(waitFor(outcome));
  drainLoaderAndMain();
  EXPECT_EQ(outcome->completions, 1);
  EXPECT_EQ(errorCode(*outcome->result), kUrlErrorCancelled);
  EXPECT_EQ(outcome->result->error->domain, kUrlErrorDomain);
  // Either the cancel came before the protocol started (then it never did) or it stopped it.
  EXPECT_EQ(silent->started.load(), silent->stopped.load());
  EXPECT_EQ(silent->started.load(), silent->destroyed.load());
  EXPECT_EQ(silent->usedOffLoader.load(), 0);
}

TEST(LoadCancellation, StopsATransferTheServerNeverAnswers) {
  // Declared before the server so that it is in place when the server starts and is still there
  // when the server is destroyed.
  InMemoryNetwork network;
  fakeservices::FakeHttpServer server;
  server.handle("/silent", [](const fakeservices::FakeHttpRequest&) {
    RunLoop::main().post([] {});  // wakes the test: the request has arrived
    return fakeservices::FakeHttpResponse::neverAnswer();
  });
  std::shared_ptr<UrlLoadTask> task;
  auto outcome = startLoad(requestFor(server.url("/silent")), &task);
  // Cancelling only after the request has reached the server makes sure that a transfer under way
  // is stopped, not one still waiting to begin.
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return server.requests().size() == 1; }, kRealWait));
  EXPECT_EQ(outcome->completions, 0);
  task->cancel();
  ASSERT_TRUE(waitFor(outcome));
  drainLoaderAndMain();
  EXPECT_EQ(outcome->completions, 1);
  EXPECT_EQ(errorCode(*outcome->result), kUrlErrorCancelled);
}

TEST(LoadCancellation, CancellingAfterTheEndChangesNothing) {
  std::shared_ptr<UrlLoadTask> task;
  auto outcome = startLoad(requestFor("data:,done"), &task);
  ASSERT_TRUE(waitFor(outcome));
  // The result has already been delivered, so the cancel must neither replace it with an error nor
  // complete the load again.
  task->cancel();
  drainLoaderAndMain();
  EXPECT_EQ(outcome->completions, 1);
  EXPECT_FALSE(outcome->result->error);
  EXPECT_EQ(bodyText(outcome->result->data), "done");
}

TEST(LoadCancellation, RacingANaturalEndCompletesExactlyOnce) {
  // Answered from the protocol's own thread while the test cancels from a worker.
  auto racing = std::make_shared<ScriptedProtocolClass>(takesScheme("test"), [](ScriptedProtocol& p) {
    // The answer comes from one thread and the cancel from another, so either may reach the loader
    // first.
    p.worker = std::thread([&p] { p.answer(200, "natural", "text/plain"); });
  });
  Registration registration(racing);
  constexpr int kLoads = 60;
  std::vector<std::shared_ptr<LoadOutcome>> outcomes;
  for (int i = 0; i < kLoads; ++i) {
    std::shared_ptr<UrlLoadTask> task;
    // Odd rounds use the scripted protocol and even rounds the built-in data scheme, which gives
    // 30 loads of each kind and races both paths.
    outcomes.push_back(startLoad(requestFor(i % 2 ? "test://race/" : "data:,natural"), &task));
    // The block holds its own reference to the task, since the local pointer goes away at the end
    // of the round.
    DispatchQueue::global().async([task] { task->cancel(); });
  }
  // Waits for at least one completion per load. The exact count is checked after draining, because
  // a second completion could still be on its way at this point.
  ASSERT_TRUE(RunLoop::main().runUntil(
      [&] { return std::all_of(outcomes.begin(), outcomes.end(), [](auto& o) { return o->completions > 0; }); },
      kRealWait));
  drainLoaderAndMain();
  drainLoaderAndMain();
  for (const auto& outcome : outcomes) {
    EXPECT_EQ(outcome->completions, 1);
    ASSERT_TRUE(outcome->result);
    // Either side may win the race, so both results are accepted, but nothing in between: the
    // error must be the cancellation, and a success must carry the whole body.
    if (outcome->result->error) {
      EXPECT_EQ(outcome->result->error->code, kUrlErrorCancelled);
    } else {
      EXPECT_EQ(bodyText(outcome->result->data), "natural");
    }
  }
  // Loads cancelled before their protocol started add to neither counter, so the two must match
  // however the races went.
  EXPECT_EQ(racing->started.load(), racing->stopped.load());
}

// ---- registration from many threads ----

TEST(UrlProtocols, RegistrationIsSafeWhileLoadsRun) {
  std::atomic<bool> stop{false};
  // Changes the list of registered classes as fast as it can while the loads below consult it. The
  // transient class takes only the test scheme, so it can never answer those data loads.
  std::thread churn([&] {
    while (!stop) {
      auto transient = std::make_shared<ScriptedProtocolClass>(takesScheme("test"), answers("transient"));
      UrlLoadingSystem::shared().registerProtocolClass(transient);
      UrlLoadingSystem::shared().unregisterProtocolClass(transient);
    }
  });
  for (int i = 0; i < 40; ++i) {
    UrlLoadResult result = loadAndWait(requestFor("data:,steady"));
    EXPECT_EQ(bodyText(result.data), "steady");
  }
  // Must be set before the join, since the thread loops until it sees the flag.
  stop = true;
  churn.join();
}

// ---- synchronous requests and protocols ----

TEST(SynchronousRequest, OnTheLoaderThreadFailsInsteadOfHanging) {
  std::atomic<int64_t> code{0};
  // The predicate runs on the loader thread, so the synchronous request made inside it would have
  // to wait for the very thread it occupies. The loading system must notice this and return an
  // error at once.
  auto nested = std::make_shared<ScriptedProtocolClass>(
      [&code](const UrlRequest& request) {
        // Leaves other schemes alone, so the nested request cannot lead back into this branch.
        if (request.url.scheme() != "nest") return false;
        code = errorCode(UrlLoadingSystem::shared().sendSynchronousRequest(requestFor("data:,inner")));
        return true;
      },
      answers("outer"));
  Registration registration(nested);
  // The outer request comes from the test thread, where waiting is allowed. It succeeds although
  // the inner one failed, because the predicate still accepts it.
  UrlLoadResult result = UrlLoadingSystem::shared().sendSynchronousRequest(requestFor("nest://x"));
  EXPECT_EQ(bodyText(result.data), "outer");
  EXPECT_EQ(code.load(), kUrlErrorUnknown);
}

TEST(SynchronousRequest, AnsweredByARegisteredProtocol) {
  auto protocol = std::make_shared<ScriptedProtocolClass>(
      takesScheme("test"), [](ScriptedProtocol& p) { p.answer(401, "denied", "text/plain"); });
  Registration registration(protocol);
  UrlLoadResult result = UrlLoadingSystem::shared().sendSynchronousRequest(requestFor("test://x"));
  ASSERT_TRUE(result.response);
  // The synchronous path consults registered protocols too, and passes on a 401 as a response.
  EXPECT_EQ(result.response->statusCode, 401);
  EXPECT_EQ(bodyText(result.data), "denied");
}


// ---- a page engine's requests ----

// What loadThroughRegisteredProtocols delivers, on the main queue.
std::shared_ptr<LoadOutcome> startThroughRegistered(UrlRequest request) {
  // The callback shares ownership of the outcome, so a late delivery still has somewhere to write.
  // Counting completions, and not just storing the result, is what exposes a double delivery.
  auto outcome = std::make_shared<LoadOutcome>();
  UrlLoadingSystem::shared().loadThroughRegisteredProtocols(std::move(request), [outcome](UrlLoadResult result) {
    ++outcome->completions;
    outcome->result = std::move(result);
  });
  return outcome;
}

// Only the registered protocols answer: a scheme only the built-in ones
// take fails as unsupported, from any thread, the loader's included.
TEST(PageEngineRequests, OnlyTheRegisteredProtocolsAnswerAHandedOverRequest) {
  auto protocol = std::make_shared<ScriptedProtocolClass>(takesScheme("test"), answers("taken"));
  Registration registration(protocol);

  std::shared_ptr<LoadOutcome> taken = startThroughRegistered(requestFor("test://host/a"));
  std::shared_ptr<LoadOutcome> builtIn = startThroughRegistered(requestFor("data:,built-in"));
  std::shared_ptr<LoadOutcome> fromLoader;
  std::promise<void> posted;
  // Makes the same call from the loader thread. It must return without waiting for the result, as
  // the loader would otherwise block itself.
  ASSERT_TRUE(UrlLoadingSystem::shared().loaderLoop()->post([&] {
    fromLoader = startThroughRegistered(requestFor("test://host/b"));
    posted.set_value();
  }));
  // The posted block writes fromLoader and uses locals by reference. Waiting here orders that
  // write before the reads below and keeps the locals alive while the block needs them.
  posted.get_future().wait();
  for (const auto& outcome : {taken, builtIn, fromLoader}) ASSERT_TRUE(waitFor(outcome));

  EXPECT_EQ(bodyText(taken->result->data), "taken");
  EXPECT_EQ(bodyText(fromLoader->result->data), "taken");
  // The data scheme loads in other tests, but here the one registered class declines it and the
  // built-in schemes are not tried.
  EXPECT_EQ(errorCode(*builtIn->result), kUrlErrorUnsupportedUrl);
  drainLoaderAndMain();
  EXPECT_EQ(protocol->askedOffLoader.load(), 0);
  // The waits above have established at least one completion for each outcome, so a sum of 3 means
  // exactly one each.
  EXPECT_EQ(taken->completions + builtIn->completions + fromLoader->completions, 3);
}

// A broker listening on the loader thread asks the protocols there at once
// (another thread waits for the loader's decision).
TEST(PageEngineRequests, TheLoaderThreadAsksWhetherAProtocolTakesARequestAtOnce) {
  auto protocol = std::make_shared<ScriptedProtocolClass>(takesScheme("test"), answers("taken"));
  Registration registration(protocol);
  auto outcome = std::make_shared<LoadOutcome>();
  // Carries both decisions from the loader thread to the test thread, which blocks on it until
  // they have been made.
  std::promise<std::pair<bool, bool>> decided;  // taken, declined
  ASSERT_TRUE(UrlLoadingSystem::shared().loaderLoop()->post([&] {
    auto deliver = [outcome](UrlLoadResult result) {
      ++outcome->completions;
      outcome->result = std::move(result);
    };
    // The returned pointer is the decision: non-null means a protocol has taken the request and
    // the result will follow through deliver, while null means that nobody did.
    const bool taken = UrlLoadingSystem::shared().loadIfProtocolTakes(requestFor("test://host/a"), deliver) != nullptr;
    const bool declined = UrlLoadingSystem::shared().loadIfProtocolTakes(requestFor("data:,x"), deliver) == nullptr;
    decided.set_value({taken, declined});
  }));
  const auto [taken, declined] = decided.get_future().get();
  EXPECT_TRUE(taken);
  EXPECT_TRUE(declined);
  ASSERT_TRUE(waitFor(outcome));
  EXPECT_EQ(bodyText(outcome->result->data), "taken");
  drainLoaderAndMain();
  // Both calls were given the same callback. One completion in all shows that the declined request
  // never invoked it, not even with an error.
  EXPECT_EQ(outcome->completions, 1);
}

}  // namespace
}  // namespace plat
