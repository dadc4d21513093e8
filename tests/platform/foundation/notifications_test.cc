/*
 * Checks how NotificationCenter matches, orders and ends its deliveries, using small callbacks
 * that record what they heard. A test registers a callback, keeps the returned ObserverToken,
 * posts, and then looks at the record; the token's lifetime is the registration's lifetime, so it
 * has to stay in scope across the post. Most tests build their own center so that registrations
 * cannot leak between them, while the last one uses the process-wide center. The later tests cover
 * changes made during a post and use from several threads, where removal must also wait for a
 * callback that is still running.
 */
#include "platform/foundation/notifications/notification_center.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/runloop/semaphore.h"

namespace plat {
namespace {

struct WebView {
  std::string title;
};

TEST(NotificationCenter, ObserversAreFilteredByNameAndSender) {
  WebView first{"first"}, second{"second"};
  struct Case {
    const char* label;
    std::string observedName;
    // Senders are matched by address alone, and null stands for any sender. That is why &first and
    // &second differ whatever their titles are.
    const void* observedSender;
    std::string postedName;
    NotificationObject postedObject;
    bool heard;
  };
  const std::vector<Case> cases = {
      {"same name, any sender", "PageDidLoad", nullptr, "PageDidLoad", &first, true},
      {"other name", "PageDidLoad", nullptr, "PageWillLoad", &first, false},
      {"same name, same sender", "PageDidLoad", &first, "PageDidLoad", &first, true},
      {"same name, other sender", "PageDidLoad", &first, "PageDidLoad", &second, false},
      {"same name, no sender posted", "PageDidLoad", &first, "PageDidLoad", {}, false},
      {"payload has no identity", "PageDidLoad", &first, "PageDidLoad",
       NotificationObject::payload(std::string("https://example.invalid/")), false},
      {"any name, same sender", "", &first, "Anything", &first, true},
      {"any name, other sender", "", &first, "Anything", &second, false},
      {"any name, any sender", "", nullptr, "Anything", {}, true},
      {"names are exact", "PageDidLoad", nullptr, "PageDidLoadX", {}, false},
  };
  for (const auto& c : cases) {
    // A fresh center for each row keeps an earlier row's observer from hearing this row's post.
    NotificationCenter center;
    bool heard = false;
    // The token has to be named: an unnamed one would be destroyed at the end of this statement
    // and take the observer with it before the post.
    ObserverToken token = center.addObserver(c.observedName, c.observedSender, [&](const Notification&) { heard = true; });
    center.post(c.postedName, c.postedObject);
    EXPECT_EQ(heard, c.heard) << c.label;
  }
}

TEST(NotificationCenter, PostIsSynchronousInRegistrationOrderWithUserInfo) {
  NotificationCenter center;
  std::vector<std::string> calls;
  Value seenUserInfo;
  auto a = center.addObserver("Changed", [&](const Notification& n) {
    calls.push_back("a");
    // Copied out so that it can be checked after the post, when the notification itself may be
    // gone.
    seenUserInfo = n.userInfo;
  });
  auto b = center.addObserver("Changed", [&](const Notification&) { calls.push_back("b"); });
  auto c = center.addObserver("Changed", [&](const Notification&) { calls.push_back("c"); });
  center.post("Changed", {}, Value::dictionary({{"badge", 3}}));
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "c"}));  // all before post() returned
  EXPECT_EQ(seenUserInfo["badge"].integerValue(), 3);
}

TEST(NotificationCenter, ObjectCarriesTheSenderOrAPayload) {
  NotificationCenter center;
  std::optional<Notification> last;
  // The empty name hears every post, so one observer serves all the kinds of object below.
  auto token = center.addObserver("", [&](const Notification& n) { last = n; });

  auto view = std::make_shared<WebView>(WebView{"shared"});
  center.post("Loaded", view);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->object.identity(), view.get());
  EXPECT_EQ(last->object.as<WebView>(), view.get());
  EXPECT_EQ(last->object.sharedAs<WebView>(), view);
  EXPECT_EQ(last->object.as<std::string>(), nullptr);  // not what was posted

  WebView plain{"plain"};
  center.post("Loaded", &plain);
  EXPECT_EQ(last->object.as<WebView>(), &plain);
  // A raw pointer carries no ownership, so the object can be reached through as() but there is no
  // shared pointer to hand out.
  EXPECT_EQ(last->object.sharedAs<WebView>(), nullptr);

  center.post("OpenURL", NotificationObject::payload(std::string("hybrid://open")));
  // A payload is not a sender: its identity is null, and it is reached through valueAs() instead.
  EXPECT_EQ(last->object.identity(), nullptr);
  ASSERT_NE(last->object.valueAs<std::string>(), nullptr);
  EXPECT_EQ(*last->object.valueAs<std::string>(), "hybrid://open");

  center.post("Settings", NotificationObject::payload(Value::dictionary({{"key", "value"}})));
  ASSERT_NE(last->object.valueAs<Value>(), nullptr);
  EXPECT_EQ((*last->object.valueAs<Value>())["key"].stringValue(), "value");

  center.post("Nothing");
  EXPECT_FALSE(last->object.hasValue());
  EXPECT_EQ(last->object.as<WebView>(), nullptr);
}

TEST(NotificationCenter, TokensRemoveTheirObserver) {
  NotificationCenter center;
  int heard = 0;
  auto listen = [&](const Notification&) { ++heard; };
  {
    ObserverToken scoped = center.addObserver("Ping", listen);
    center.post("Ping");
  }
  center.post("Ping");  // the scoped token is gone
  EXPECT_EQ(heard, 1);

  ObserverToken moved = center.addObserver("Ping", listen);
  // Had the move left two registrations, the next post would raise the count from 1 to 3 instead
  // of 2.
  ObserverToken target = std::move(moved);  // moving keeps one registration
  EXPECT_FALSE(moved.isRegistered());
  EXPECT_TRUE(target.isRegistered());
  center.post("Ping");
  EXPECT_EQ(heard, 2);

  // The new registration exists before the assignment drops the old one. The count going from 2 to
  // 3, not 4, shows that only one is left.
  target = center.addObserver("Ping", listen);  // replacing removes the old one
  center.post("Ping");
  EXPECT_EQ(heard, 3);

  target.remove();
  target.remove();  // twice is harmless
  EXPECT_FALSE(target.isRegistered());
  center.post("Ping");
  EXPECT_EQ(heard, 3);
}

TEST(NotificationCenter, ObserversMayRemoveThemselvesAndOthersDuringAPost) {
  NotificationCenter center;
  std::vector<std::string> calls;
  // Declared ahead of the callbacks because these capture the tokens by reference and use them
  // while the post runs.
  ObserverToken self, later, added;
  auto early = center.addObserver("Go", [&](const Notification&) {
    calls.push_back("early");
    later.remove();  // not yet called in this post: it must not be
    // Without this check the second post would replace the registration while running, and the
    // last expectation would not hold.
    if (!added.isRegistered()) {
      added = center.addObserver("Go", [&](const Notification&) { calls.push_back("added"); });
    }
  });
  self = center.addObserver("Go", [&](const Notification&) {
    calls.push_back("self");
    self.remove();  // destroys the callback's registration while it runs
  });
  later = center.addObserver("Go", [&](const Notification&) { calls.push_back("later"); });

  center.post("Go");
  EXPECT_EQ(calls, (std::vector<std::string>{"early", "self"}));  // the added one waits for the next post
  calls.clear();
  center.post("Go");
  // By now both self and later are gone, and added comes after early because it was registered
  // after it.
  EXPECT_EQ(calls, (std::vector<std::string>{"early", "added"}));
}

TEST(NotificationCenter, TokenMayOutliveItsCenter) {
  ObserverToken token;
  {
    NotificationCenter center;
    token = center.addObserver("Gone", [](const Notification&) {});
  }
  EXPECT_FALSE(token.isRegistered());
  // Removing through a token whose center is gone must do nothing, not reach into the destroyed
  // center.
  token.remove();
}

TEST(NotificationCenter, RegistrationAndPostingFromManyThreads) {
  NotificationCenter center;
  std::atomic<int> heardByPermanent{0};
  auto permanent = center.addObserver("Tick", [&](const Notification&) { ++heardByPermanent; });
  constexpr int kThreads = 4;
  constexpr int kRounds = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        // This counter lives for one round only, so remove() must not return while another
        // thread's post could still increment it.
        std::atomic<int> mine{0};
        auto token = center.addObserver("Tick", [&](const Notification&) { ++mine; });
        center.post("Tick");
        token.remove();
        // Posts from the other threads may also arrive while this observer is registered, so the
        // exact count is not fixed.
        EXPECT_GE(mine.load(), 1);  // its own post, at least
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // The permanent observer stays registered throughout, so it hears each of the 4 * 300 = 1200
  // posts once.
  EXPECT_EQ(heardByPermanent.load(), kThreads * kRounds);
}

TEST(NotificationCenter, RemovalWaitsForACallUnderWayOnAnotherThread) {
  NotificationCenter center;
  Semaphore entered, goOn;
  std::atomic<bool> callEnded{false};
  ObserverToken token = center.addObserver("Slow", [&](const Notification&) {
    entered.signal();
    // Lingers until told to go on; a removal that does not wait tells it at once.
    goOn.wait(std::chrono::milliseconds(50));
    callEnded = true;
  });
  std::thread poster([&] { center.post("Slow"); });
  // Removal starts only once the callback is known to be running; otherwise it could win the race
  // and there would be nothing to wait for.
  ASSERT_TRUE(entered.wait(std::chrono::seconds(10)));
  token.remove();
  // What the callback uses may be destroyed from here on.
  EXPECT_TRUE(callEnded);
  goOn.signal();
  poster.join();
}

TEST(NotificationCenter, DefaultCenterIsShared) {
  EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
  bool heard = false;
  // This center outlives the test, so it is the token going out of scope that takes the observer,
  // and its reference to heard, away.
  auto token = NotificationCenter::defaultCenter().addObserver("HBTestNotification", [&](const Notification&) {
    heard = true;
  });
  NotificationCenter::defaultCenter().post("HBTestNotification");
  EXPECT_TRUE(heard);
}

}  // namespace
}  // namespace plat
