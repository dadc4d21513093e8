/*
 * Checks the queue between the public calls and the record lists: a call only queues its item, and
 * the main loop later sorts it into the right list by its kind. Items of an unknown kind, or whose
 * payload does not fit the kind, are dropped without creating work to send.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "analytics/VivIdede.h"
#include "analytics/core/VVWorkDispatch.h"
#include "analytics/core/VivIdedeInternal.h"
#include "platform/foundation/log/log.h"
#include "support/analytics_world.h"

namespace {

using antest::AnalyticsWorld;

VivIdedeInternal& internal() { return VivIdedeInternal::sharedInstance(); }

TEST(VVWorkDispatch, ItemsNeverRunInsideTheCallThatQueuedThem) {
  AnalyticsWorld world;
  world.start();
  VivIdede::event("a");
  VivIdede::beginLogPageView("p");
  EXPECT_TRUE(internal().events().empty());
  EXPECT_TRUE(internal().pageItemsHash().empty());
  world.runUntilIdle();
  EXPECT_EQ(internal().events().size(), 1u);
  EXPECT_EQ(internal().pageItemsHash().size(), 1u);
}

TEST(VVWorkDispatch, ItemsFromManyThreadsRunInTheOrderEachThreadQueuedThem) {
  AnalyticsWorld world;
  world.start();
  constexpr int kThreads = 4;
  constexpr int kEach = 300;
  std::vector<std::thread> hosts;
  for (int t = 0; t < kThreads; ++t) {
    hosts.emplace_back([t] {
      // The id names the thread and the count goes in as the value, so each event tells who queued
      // it and when.
      for (int i = 0; i < kEach; ++i) VivIdede::eventLabelAcc("t" + std::to_string(t), "x", i);
    });
  }
  for (auto& host : hosts) host.join();
  world.runUntilIdle();
  ASSERT_EQ(internal().events().size(), static_cast<size_t>(kThreads * kEach));
  std::vector<int64_t> next(kThreads, 0);
  for (const auto& event : internal().events()) {
    // Takes the digit from an id such as "t2", which works for up to ten threads. Order is checked
    // within a thread only; threads may interleave freely.
    const int thread = event->event_id()[1] - '0';
    EXPECT_EQ(event->acc(), next[thread]++) << "thread " << thread;
  }
}

TEST(VVWorkDispatch, UnknownKindsAreLoggedAndChangeNothing) {
  AnalyticsWorld world;
  world.start();
  // Comes before the capture, so that the warnings are written at all.
  VivIdede::setLogEnabled(true);
  plat::LogCapture log;
  auto record = std::make_shared<VVANEvent>();
  record->setEvent_id("x");
  for (int kind : {14, -1, 0x10000 - 1}) {
    VVWorkDispatch::sendEvent(std::shared_ptr<VVANBaseEvent>(record), kind);
  }
  world.runUntilIdle();
  EXPECT_EQ(log.count("ZADAV: WARNING: unkown event type"), 3u);
  EXPECT_FALSE(internal().hasJob());
  EXPECT_TRUE(internal().tmpContainer().empty());
}

TEST(VVWorkDispatch, PayloadsOfTheWrongKindAreDropped) {
  AnalyticsWorld world;
  world.start();
  VVWorkDispatch::sendEvent(plat::Value("not a record"), VVDispatchCountedEvent);
  VVWorkDispatch::sendEvent(std::monostate{}, VVDispatchEventEnd);
  VVWorkDispatch::sendEvent(plat::Value(3), VVDispatchPageDuration);
  // A real record, but a counted event under the keyed kind, so being a VVANBaseEvent is not
  // enough.
  VVWorkDispatch::sendEvent(std::shared_ptr<VVANBaseEvent>(std::make_shared<VVANEvent>()), VVDispatchKeyedEvent);
  world.runUntilIdle();
  EXPECT_FALSE(internal().hasJob());
  EXPECT_TRUE(internal().pageItems().empty());
}

}  // namespace
