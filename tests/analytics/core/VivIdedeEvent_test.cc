/*
 * Sends events through the public VivIdede calls and checks which records arrive in the containers
 * of VivIdedeInternal: counted and timed events in events(), events with attributes in ekv(), open
 * begins in their own maps and page views in pageItems(). The calls queue their work, so the queue
 * has to run before a test looks; filedEvents and filedKeyed run it, return what arrived and empty
 * the container. Durations are exact because the tests move the clock themselves with
 * world_.advance(). The last test has no fixture because it needs a world that has not started.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "analytics/VivIdede.h"
#include "analytics/core/VivIdedeEvent.h"
#include "analytics/core/VivIdedeInternal.h"
#include "analytics/core/VivIdedeSession.h"
#include "platform/foundation/log/log.h"
#include "support/analytics_world.h"

namespace {

using antest::AnalyticsWorld;
using plat::Value;
using Dictionary = plat::Value::Dictionary;

VivIdedeInternal& internal() { return VivIdedeInternal::sharedInstance(); }

Dictionary numbered(int count) {
  Dictionary attributes;
  // Counting from 10 keeps the names at two digits, so their text order is also their number
  // order: 12 gives k10 to k21.
  for (int i = 0; i < count; ++i) attributes["k" + std::to_string(10 + i)] = Value("v");
  return attributes;
}

class VivIdedeEventTest : public ::testing::Test {
 protected:
  void SetUp() override { world_.start(); }

  // Runs the queued work; the counted events filed since the last call.
  VivIdedeInternal::Container<VVANEvent> filedEvents() {
    world_.runUntilIdle();
    auto events = internal().events();
    internal().events().clear();
    return events;
  }
  VivIdedeInternal::Container<VVANEkv> filedKeyed() {
    world_.runUntilIdle();
    auto keyed = internal().ekv();
    internal().ekv().clear();
    return keyed;
  }

  AnalyticsWorld world_;
};

TEST_F(VivIdedeEventTest, IdentifiersAreCheckedInBytes) {
  // The second id has only 65 characters but 129 bytes, so a count of characters would let it
  // through. White space alone is refused with the same message although it is short.
  std::string twoByte;
  for (int i = 0; i < 64; ++i) twoByte += "é";
  const struct {
    std::string id;
    bool accepted;
    bool warned;
  } rows[] = {
      {twoByte, true, false},          // 128 bytes
      {twoByte + "a", false, true},    // 129 bytes
      {"   ", false, true},            // white space only
      {"\t a \t", true, false},
      {"", false, false},              // refused silently
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    plat::LogCapture log;
    VivIdede::event(row.id);
    EXPECT_EQ(filedEvents().size(), row.accepted ? 1u : 0u);
    EXPECT_EQ(log.contains("ZADAV: (Warning) event_id (" + row.id + ") max bytes length > 128"), row.warned);
  }
}

TEST_F(VivIdedeEventTest, CountedEventsCarryLabelAccumulationAndSession) {
  VivIdede::event("a");
  VivIdede::event("b", "shoes");
  VivIdede::eventLabelAcc("c", "", 7);
  auto events = filedEvents();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0]->acc(), 1);
  EXPECT_FALSE(events[0]->label());
  EXPECT_EQ(events[1]->label(), "shoes");
  EXPECT_EQ(events[2]->acc(), 7);
  EXPECT_FALSE(events[2]->label());  // an empty label is none
  for (const auto& event : events) EXPECT_EQ(event->session_id(), internal().sessionID());
}

TEST_F(VivIdedeEventTest, GivenDurationsAreBoundedByTheirForm) {
  const struct {
    int32_t ms;
    bool plain;     // event:durations: takes 0 to 7,199,999
    bool labelled;  // the labelled and keyed forms take 1 to 7,199,999
  } rows[] = {{0, true, false},     {1, true, true},   {7'199'999, true, true}, {7'200'000, false, false},
              {-5, false, false},   {INT32_MIN, false, false}};
  // The upper bound is one millisecond short of two hours: 2 * 3600 * 1000 = 7,200,000 is the
  // first value refused.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.ms);
    VivIdede::eventDurations("d", row.ms);
    // Both plain and labelled durations go to events(), so it is emptied here before the labelled
    // form is tried.
    EXPECT_EQ(filedEvents().size(), row.plain ? 1u : 0u);
    VivIdede::eventLabelDurations("d", "l", row.ms);
    auto labelled = filedEvents();
    ASSERT_EQ(labelled.size(), row.labelled ? 1u : 0u);
    if (row.labelled) {
      EXPECT_EQ(labelled[0]->du(), row.ms);
    }
    VivIdede::eventAttributesDurations("d", Dictionary{{"a", Value("b")}}, row.ms);
    EXPECT_EQ(filedKeyed().size(), row.labelled ? 1u : 0u);
  }
}

TEST_F(VivIdedeEventTest, NestedTimedEventsCloseLastInFirstOut) {
  VivIdede::beginEvent("a");
  world_.advance(1);
  VivIdede::beginEvent("a");
  VivIdede::beginEvent("a", "other label");  // another key
  world_.advance(2);
  VivIdede::endEvent("a");
  auto latest = filedEvents();
  ASSERT_EQ(latest.size(), 1u);
  // The inner event ran from second 1 to second 3, and the outer one, closed below, runs from
  // second 0 to second 6.
  EXPECT_EQ(latest[0]->du(), 2000);
  EXPECT_EQ(latest[0]->acc(), 0);

  world_.advance(3);
  VivIdede::endEvent("a");
  auto earliest = filedEvents();
  ASSERT_EQ(earliest.size(), 1u);
  EXPECT_EQ(earliest[0]->du(), 6000);

  VivIdede::endEvent("a");  // nothing left to pair
  EXPECT_TRUE(filedEvents().empty());
  // The begin with the other label is still open, as ends without a label do not touch its key.
  VivIdede::endEvent("a", "other label");
  EXPECT_EQ(filedEvents().size(), 1u);
}

// Each key lists its open begins with the latest first, keyed by the
// identifier followed by the label (or the primary key), "(null)" for none.
TEST_F(VivIdedeEventTest, OpenBeginsAreListedLatestFirst) {
  VivIdede::beginEvent("a");
  VivIdede::beginEventPrimarykey("play", "song", Dictionary{{"genre", Value("jazz")}});
  world_.advance(1);
  VivIdede::beginEvent("a");
  VivIdede::beginEventPrimarykey("play", "song", Dictionary{{"genre", Value("pop")}});
  world_.runUntilIdle();

  const auto& events = internal().eventBeginTimes().at("a(null)");
  ASSERT_EQ(events.size(), 2u);
  // The clock moved one second between the two begins, and ts counts in seconds.
  EXPECT_EQ(events[0]->ts(), world_.now());
  EXPECT_EQ(events[1]->ts(), world_.now() - 1);
  const auto& keyed = internal().ekvBeginTimes().at("playsong");
  ASSERT_EQ(keyed.size(), 2u);
  EXPECT_EQ(keyed[0]->values().at("genre"), Value("pop"));
  EXPECT_EQ(keyed[1]->values().at("genre"), Value("jazz"));

  VivIdede::endEventPrimarykey("play", "song");
  auto ended = filedKeyed();
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0]->values().at("genre"), Value("pop"));
  // The map is asked again rather than the reference above, because the end has changed the list.
  ASSERT_EQ(internal().ekvBeginTimes().at("playsong").size(), 1u);
  EXPECT_EQ(internal().ekvBeginTimes().at("playsong")[0]->values().at("genre"), Value("jazz"));
}

// An end files its begin record, with the begin's session and time stamps;
// nothing of the end itself is kept. Missing records change nothing.
TEST_F(VivIdedeEventTest, AnEndFilesItsBeginRecord) {
  internal().eventBegin(nullptr);
  internal().eventEnd(nullptr);
  internal().ekvBegin(nullptr);
  internal().ekvEnd(nullptr);
  EXPECT_TRUE(internal().eventBeginTimes().empty());
  EXPECT_TRUE(internal().ekvBeginTimes().empty());

  auto begin = std::make_shared<VVANEvent>();
  begin->setEvent_id("a");
  begin->setLabel("x");
  begin->setSession_id("session-of-begin");
  // The records go straight to VivIdedeInternal here, which lets the test give the begin and the
  // end different sessions.
  internal().eventBegin(begin);
  world_.advance(2);
  auto end = std::make_shared<VVANEvent>();
  end->setEvent_id("a");
  end->setLabel("x");
  end->setSession_id("session-of-end");
  end->setAcc(9);
  internal().eventEnd(end);
  auto filed = filedEvents();
  ASSERT_EQ(filed.size(), 1u);
  // Comparing the pointers shows that the begin object itself is filed, not a copy. The end's acc
  // of 9 must not reach it, so acc stays 0.
  EXPECT_EQ(filed[0], begin);
  EXPECT_EQ(filed[0]->session_id(), "session-of-begin");
  EXPECT_EQ(filed[0]->du(), 2000);
  EXPECT_EQ(filed[0]->acc(), 0);
}

TEST_F(VivIdedeEventTest, ABeginEndedTwoHoursLaterIsDiscarded) {
  VivIdede::beginEvent("slow", "x");
  // 7200 seconds are 7,200,000 ms, which is also the first length refused for given durations, so
  // the pair is dropped.
  world_.advance(7200);
  VivIdede::endEvent("slow", "x");
  EXPECT_TRUE(filedEvents().empty());
  VivIdede::endEvent("slow", "x");  // the begin went with the first end
  EXPECT_TRUE(filedEvents().empty());
}

TEST_F(VivIdedeEventTest, TimedKeyedEventsPairByPrimaryKey) {
  VivIdede::beginEventPrimarykey("play", "song-1", Dictionary{{"genre", Value("jazz")}});
  VivIdede::beginEventPrimarykey("play", "song-2", Dictionary{{"genre", Value("pop")}});
  VivIdede::beginEventPrimarykey("play", "song-3", Dictionary{});  // needs an attribute
  world_.advance(1.5);
  VivIdede::endEventPrimarykey("play", "song-1");
  VivIdede::endEventPrimarykey("play", "song-3");
  VivIdede::endEventPrimarykey("play", "");
  // Only song-1 is filed: song-2 is still open, song-3 has no open begin for want of attributes,
  // and an empty primary key matches nothing.
  auto keyed = filedKeyed();
  ASSERT_EQ(keyed.size(), 1u);
  EXPECT_EQ(keyed[0]->key(), "song-1");
  EXPECT_EQ(keyed[0]->du(), 1500);
  EXPECT_EQ(keyed[0]->values().at("genre"), Value("jazz"));
}

TEST_F(VivIdedeEventTest, KeyedAttributesAreCutToTenBesideTheCounter) {
  VivIdede::event("k", numbered(12));
  Dictionary withCounter = numbered(10);
  withCounter["__ct__"] = Value("2");
  VivIdede::event("k", withCounter);
  VivIdede::eventAttributesCounter("k", numbered(2), 0);
  VivIdede::eventAttributesCounter("k", numbered(2), -3);
  VivIdede::event("k", Dictionary{});
  // Five calls leave four records, as the empty dictionary files nothing. Twelve attributes are
  // cut to ten, the counter key stays beside ten others to make eleven, a counter of 0 adds no
  // key, and -3 is stored as text.
  auto keyed = filedKeyed();
  ASSERT_EQ(keyed.size(), 4u);
  EXPECT_EQ(keyed[0]->values().size(), 10u);
  EXPECT_EQ(keyed[1]->values().size(), 11u);
  EXPECT_FALSE(keyed[2]->values().contains("__ct__"));
  EXPECT_EQ(keyed[3]->values().at("__ct__"), Value("-3"));
}

TEST_F(VivIdedeEventTest, GameEventsKeepValuesOfAnyKindAndNoCounter) {
  Dictionary attributes = numbered(11);
  attributes["__ct__"] = Value(5);
  VivIdedeEvent::gameEvent("level", attributes);
  auto keyed = filedKeyed();
  ASSERT_EQ(keyed.size(), 1u);
  EXPECT_EQ(keyed[0]->type(), "gkv");
  // Twelve entries went in, the eleven numbered ones and __ct__. Here the counter key gets no
  // place beside the ten.
  EXPECT_EQ(keyed[0]->values().size(), 10u);
}

TEST_F(VivIdedeEventTest, PageViewsShorterThanASecondAreDroppedAndClosed) {
  VivIdede::logPageView("given", 3);
  VivIdede::logPageView("zero", 0);
  VivIdede::beginLogPageView("quick");
  VivIdede::beginLogPageView("slow");
  world_.advance(0.5);
  VivIdede::endLogPageView("quick");
  world_.advance(2.2);
  VivIdede::endLogPageView("quick");  // closed already
  VivIdede::endLogPageView("slow");
  VivIdede::beginLogPageView("open");
  world_.runUntilIdle();
  // "slow" was open for 0.5 + 2.2 = 2.7 seconds and is filed as 2, so the fraction is cut, not
  // rounded. "zero" and "quick" stayed under one second.
  EXPECT_EQ(internal().pageItems(),
            (Value::Array{Value::array({Value("given"), Value(3)}), Value::array({Value("slow"), Value(2)})}));

  // The session end takes the finished views; open ones stay open.
  AnalyticsWorld::resignActive();
  world_.runUntilIdle();
  EXPECT_TRUE(internal().pageItems().empty());
  EXPECT_TRUE(internal().pageItemsHash().contains("open"));
  ASSERT_EQ(internal().terminates().size(), 1u);
  EXPECT_EQ(internal().terminates()[0]->pageViews().size(), 2u);
}

TEST(VivIdedeEventWaiting, RecordsBeforeTheFirstSessionOrInTheBackgroundWaitForTheNext) {
  AnalyticsWorld world;
  VivIdede::event("early");
  world.runUntilIdle();
  // No session exists yet, so the event waits in tmpContainer() instead of events().
  EXPECT_EQ(internal().tmpContainer().size(), 1u);
  EXPECT_TRUE(internal().events().empty());

  world.start();
  EXPECT_TRUE(internal().tmpContainer().empty());
  ASSERT_EQ(internal().events().size(), 1u);
  EXPECT_EQ(internal().events()[0]->event_id(), "early");

  AnalyticsWorld::resignActive();
  // This one has attributes: both kinds wait in the same container, and the next session sorts it
  // into ekv().
  VivIdede::event("late", Dictionary{{"a", Value("b")}});
  world.runUntilIdle();
  EXPECT_EQ(internal().tmpContainer().size(), 1u);
  AnalyticsWorld::becomeActive();
  world.runUntilIdle();
  EXPECT_EQ(internal().ekv().size(), 1u);
}

}  // namespace
