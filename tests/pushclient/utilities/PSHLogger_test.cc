/*
 * Covers a small logging system in which shared level objects, loggers and a controller decide
 * whether a message becomes a line, and with what prefix. A message passes if its level's number
 * is at least the logger's, yet some levels pass this check and still have no output of their own.
 * The controller hands out one logger per name, links dotted names into a tree under a root, and
 * supplies the level that new loggers start with. Levels are compared by address because lookups
 * return the same shared objects. LogCapture collects the lines for comparison.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/foundation/log/log.h"
#include "platform/foundation/notifications/notification_center.h"
#include "pushclient/utilities/PSHLogger.h"
#include "pushclient/utilities/PSHNotifications.h"
#include "support/test_environment.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One row per level, used both for the level's own properties and for what loggers set to
// different thresholds write.
struct LevelCase {
  const PSHLevel* level;
  int32_t value;
  const char* name;
  // The line a logger at INFO writes for "hello" at this level; empty: nothing.
  const char* lineAtInfo;
  // The line a logger at ALL (everything passes its check) writes.
  const char* lineAtAll;
};

// The numbers run from high to low, and the tests that loop over the table rely on this order in
// their expected lines. TEST (250) and OFF (90) pass a check against INFO (40) but write nothing.
// WARN (30) lies below INFO, so a logger at INFO drops it.
std::vector<LevelCase> levelTable() {
  return {
      {&PSHLevel::test(), 250, "TEST", "", ""},
      {&PSHLevel::error(), 110, "ERROR", "VAredLog ERROR: hello", "VAredLog ERROR: hello"},
      {&PSHLevel::force(), 100, "FORCE", "VAredLog: hello", "VAredLog: hello"},
      {&PSHLevel::off(), 90, "OFF", "", ""},
      {&PSHLevel::info(), 40, "INFO", "VAredLog: hello", "VAredLog: hello"},
      {&PSHLevel::warn(), 30, "WARN", "", "VAredLog WARN: hello"},
      {&PSHLevel::debug(), 20, "DEBUG", "", "VAredLog DEBUG: hello"},
      {&PSHLevel::all(), 0, "ALL", "", ""},
  };
}

// The capture lives for one call, so the result holds the lines of this message alone. The second
// argument is never expected in the output; if it leaked, the comparisons with the table would
// fail.
std::vector<std::string> linesWritten(const PSHLogger& logger, const PSHLevel* level) {
  plat::LogCapture capture;
  logger.logMessage("hello", "internal details", level);
  return capture.lines();
}

TEST(PSHLevelTest, TableOfValuesNamesAndPrefixes) {
  for (const LevelCase& row : levelTable()) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.level->levelValue(), row.value);
    EXPECT_EQ(row.level->name(), row.name);
    EXPECT_EQ(row.level->description(), row.name);
    // The default is 40, the value of INFO, whichever level is asked.
    EXPECT_EQ(row.level->defaultLevel(), 40);
    EXPECT_EQ(&PSHLevel::levelWithInt(row.value), row.level);
    EXPECT_EQ(PSHLevel::levelWithName(std::string_view(row.name)), row.level);

    PSHLogger atInfo("level.table.info");
    atInfo.setLevel(&PSHLevel::info());
    std::vector<std::string> expected;
    // An empty table entry means no line at all, which differs from a line with empty text.
    if (*row.lineAtInfo) expected.push_back(row.lineAtInfo);
    EXPECT_EQ(linesWritten(atInfo, row.level), expected);

    PSHLogger atAll("level.table.all");
    atAll.setLevel(&PSHLevel::all());
    expected.clear();
    if (*row.lineAtAll) expected.push_back(row.lineAtAll);
    EXPECT_EQ(linesWritten(atAll, row.level), expected);
  }
}

TEST(PSHLevelTest, LookupByNameAndNumber) {
  EXPECT_EQ(PSHLevel::levelWithName(std::string_view("warn")), &PSHLevel::warn());
  // Ordinary level names match in any mix of upper and lower case.
  EXPECT_EQ(PSHLevel::levelWithName(std::string_view("dEbUg")), &PSHLevel::debug());
  EXPECT_EQ(PSHLevel::levelWithName(std::string_view("INTERNAL")), PSHLevel::internal());
  // Lower-case "internal" gives null and not the INFO fallback that unknown names get, so the
  // result of this lookup needs a null check.
  EXPECT_EQ(PSHLevel::levelWithName(std::string_view("internal")), nullptr);
  for (std::optional<std::string_view> name :
       {std::optional<std::string_view>("NORMAL"), std::optional<std::string_view>("verbose"),
        std::optional<std::string_view>(""), std::optional<std::string_view>()}) {
    EXPECT_EQ(PSHLevel::levelWithName(name), &PSHLevel::info()) << name.value_or("(none)");
  }
  // Only exact values match. 41 does not round down to a nearby level; it falls back to INFO like
  // -1 or 1000.
  for (int32_t value : {1, 40, 41, -1, 1000}) EXPECT_EQ(&PSHLevel::levelWithInt(value), &PSHLevel::info()) << value;
  EXPECT_EQ(&PSHLevel::normal(), &PSHLevel::info());
}

TEST(PSHLevelTest, OrderingPutsWarnBelowInfoAndOffBelowForce) {
  EXPECT_TRUE(PSHLevel::info().isGreaterOrEqual(PSHLevel::warn()));
  EXPECT_FALSE(PSHLevel::warn().isGreaterOrEqual(PSHLevel::info()));
  EXPECT_TRUE(PSHLevel::force().isGreaterOrEqual(PSHLevel::off()));
  // The receiver is the level being tested and the argument the threshold: ERROR 110 reaches FORCE
  // 100, OFF 90 does not.
  EXPECT_TRUE(PSHLevel::error().isEnabledFor(PSHLevel::force()));
  EXPECT_FALSE(PSHLevel::off().isEnabledFor(PSHLevel::force()));
  EXPECT_TRUE(PSHLevel::info() == PSHLevel::normal());
  EXPECT_FALSE(PSHLevel::info() == PSHLevel::warn());
}

TEST(PSHLoggerTest, LoggerAtOffStillWritesForceAndError) {
  PSHLogger logger("off.logger");
  // The threshold becomes 90, which only numbers from 90 up reach: TEST, ERROR, FORCE and OFF. Of
  // these, TEST and OFF have no output, which leaves two lines.
  logger.setLevel(&PSHLevel::off());
  plat::LogCapture capture;
  for (const LevelCase& row : levelTable()) logger.logMessage(row.name, std::nullopt, row.level);
  EXPECT_THAT(capture.lines(), ElementsAre("VAredLog ERROR: ERROR", "VAredLog: FORCE"));
}

TEST(PSHLoggerTest, LoggerWithoutLevelLetsEveryWrittenLevelThrough) {
  // This logger has neither a level nor a parent to ask, so nothing is held back by number. The
  // three missing levels, TEST, OFF and ALL, are the ones that write nothing anywhere.
  PSHLogger logger("no.level");
  plat::LogCapture capture;
  for (const LevelCase& row : levelTable()) logger.logMessage(row.name, std::nullopt, row.level);
  EXPECT_THAT(capture.lines(), ElementsAre("VAredLog ERROR: ERROR", "VAredLog: FORCE", "VAredLog: INFO",
                                           "VAredLog WARN: WARN", "VAredLog DEBUG: DEBUG"));
}

TEST(PSHLoggerTest, InternalMessagesAndMissingMessagesAreNeverWritten) {
  PSHLogger logger("internal.only");
  plat::LogCapture capture;
  // The second argument does not stand in for a missing message, not even at ERROR.
  logger.logMessage(std::nullopt, "details ,info:[TRACING]", &PSHLevel::error());
  logger.logMessage("shown", "hidden details", &PSHLevel::error());
  // A null level drops the message; no default level is assumed.
  logger.logMessage("no level", std::nullopt, nullptr);
  EXPECT_THAT(capture.lines(), ElementsAre("VAredLog ERROR: shown"));
}

TEST(PSHLoggerTest, OutputRoutineWritesPrefixAndTextOrNothing) {
  plat::LogCapture capture;
  // These calls go straight to the output without a logger, so no threshold applies and DEBUG is
  // written too. Six calls leave four lines: test and the missing text add none.
  PSHLogLog::info("i");
  PSHLogLog::debug("d");
  PSHLogLog::warn("w");
  PSHLogLog::error("e");
  PSHLogLog::test("t");
  PSHLogLog::error(std::nullopt);
  EXPECT_THAT(capture.lines(),
              ElementsAre("VAredLog: i", "VAredLog DEBUG: d", "VAredLog WARN: w", "VAredLog ERROR: e"));
}

TEST(PSHLoggerTest, RootRefusesANullLevel) {
  PSHRootLogger root(PSHLevel::warn());
  plat::LogCapture capture;
  // Loggers without a level fall back on the root's, so the root must keep one. The null is
  // reported and the old level stays.
  root.setLevel(nullptr);
  EXPECT_EQ(root.level(), &PSHLevel::warn());
  EXPECT_THAT(capture.lines(), ElementsAre("VAredLog ERROR: You have tried to set a null level to root"));
  root.setLevel(&PSHLevel::debug());
  EXPECT_EQ(root.effectiveLevel(), &PSHLevel::debug());
}

TEST(PSHLoggerControllerTest, StartLevelDecidesWhatNewLoggersWrite) {
  auto controller = PSHLoggerController::create(PSHLevel::info());
  auto before = controller->loggerForName("PSHClient");
  plat::LogCapture capture;
  for (const LevelCase& row : levelTable()) before->logMessage(row.name, std::nullopt, row.level);
  EXPECT_THAT(capture.lines(), ElementsAre("VAredLog ERROR: ERROR", "VAredLog: FORCE", "VAredLog: INFO"));
  capture.clear();

  // Reaches only loggers made from here on. The one already handed out keeps INFO, as the "still
  // written" message shows.
  controller->setLevel(PSHLevel::off());
  auto after = controller->loggerForName("PSHSession");
  for (const LevelCase& row : levelTable()) after->logMessage(row.name, std::nullopt, row.level);
  EXPECT_THAT(capture.lines(), ElementsAre("VAredLog ERROR: ERROR", "VAredLog: FORCE"));
  capture.clear();

  before->logMessage("still written", std::nullopt, &PSHLevel::info());
  EXPECT_THAT(capture.lines(), ElementsAre("VAredLog: still written")) << "existing loggers keep their level";

  controller->setLevel(PSHLevel::debug());
  auto debugLogger = controller->loggerForName("PSHTagAlias");
  debugLogger->logMessage("detail", std::nullopt, &PSHLevel::debug());
  // The capture was not cleared after the previous check, so its line is still in front.
  EXPECT_THAT(capture.lines(), ElementsAre("VAredLog: still written", "VAredLog DEBUG: detail"));
}

TEST(PSHLoggerControllerTest, OneLoggerPerNameAndPerClass) {
  auto controller = PSHLoggerController::create(PSHLevel::info());
  EXPECT_EQ(controller->loggerForName("a.b"), controller->loggerForName("a.b"));
  auto byClass = controller->loggerForClass("DADedoduz");
  // With no ancestors given, the class is placed under NSObject. The composed name is an ordinary
  // logger name, so loggerForName finds the same object.
  EXPECT_EQ(byClass->name(), "NSObject.DADedoduz");
  EXPECT_EQ(controller->loggerForClass("DADedoduz"), byClass);
  EXPECT_EQ(controller->loggerForName("NSObject.DADedoduz"), byClass);
  // Ancestors come outermost first and the class name is added last; a different order would give
  // another name and so another logger.
  EXPECT_EQ(controller->loggerForClass("PSHMessageReceipt", {"NSObject", "PSHNetElement", "PSHRequest", "PSHReceipt"})
                ->name(),
            "NSObject.PSHNetElement.PSHRequest.PSHReceipt.PSHMessageReceipt");
  EXPECT_EQ(controller->loggerForClass(""), nullptr);
}

TEST(PSHLoggerControllerTest, DottedNamesFormATreeWhicheverIsMadeFirst) {
  auto controller = PSHLoggerController::create(PSHLevel::info());
  auto root = controller->rootLogger();
  EXPECT_EQ(root->name(), "root");

  // Made before its prefixes exist, so for now it hangs directly under the root.
  auto deep = controller->loggerForName("a.b.c");
  EXPECT_EQ(deep->parent(), root);
  auto middle = controller->loggerForName("a.b");
  // Creating "a.b" moves the logger that was waiting for it from the root to the new, closer
  // parent.
  EXPECT_EQ(deep->parent(), middle);
  EXPECT_EQ(middle->parent(), root);
  EXPECT_EQ(middle->level(), nullptr) << "a logger someone waited for keeps no level of its own";
  // Having no level, it takes the one found further up, here INFO from the root.
  EXPECT_EQ(middle->effectiveLevel(), &PSHLevel::info());

  auto top = controller->loggerForName("a");
  EXPECT_EQ(middle->parent(), top);
  EXPECT_EQ(deep->parent(), middle) << "a closer parent is kept";
  EXPECT_EQ(top->parent(), root);

  auto sibling = controller->loggerForName("a.x");
  EXPECT_EQ(sibling->parent(), top) << "a logger made after its prefix links to it at once";

  std::vector<std::string> names;
  for (const auto& logger : controller->currentLoggers()) names.push_back(logger->name());
  // The list keeps the order of creation with the root first, not the order of the tree.
  EXPECT_THAT(names, ElementsAre("root", "a.b.c", "a.b", "a", "a.x"));
}

TEST(PSHLoggerControllerTest, EffectiveLevelAndEnabledQueries) {
  auto controller = PSHLoggerController::create(PSHLevel::warn());
  auto child = controller->loggerForName("x.y");
  auto parent = controller->loggerForName("x");
  EXPECT_EQ(parent->effectiveLevel(), &PSHLevel::warn());
  // The child started with the controller's WARN, and INFO's 40 reaches 30.
  EXPECT_TRUE(child->isEnabledFor(PSHLevel::info()));
  // With both levels cleared the search climbs from "x.y" through "x" to the root and finds WARN
  // there. DEBUG's 20 then falls short of 30.
  child->setLevel(nullptr);
  parent->setLevel(nullptr);
  EXPECT_EQ(child->effectiveLevel(), &PSHLevel::warn()) << "the root's level";
  EXPECT_FALSE(child->isEnabledFor(PSHLevel::debug()));

  // Built without a controller, this logger belongs to no tree. The search for a level ends
  // without a root, returns null and writes an error line.
  PSHLogger orphan("orphan");
  plat::LogCapture capture;
  EXPECT_EQ(orphan.effectiveLevel(), nullptr);
  EXPECT_THAT(capture.lines(), ElementsAre("VAredLog ERROR: Root Logger Not Found!"));
}

TEST(PSHLoggerControllerTest, SharedControllerStartsOnceAtInfo) {
  auto shared = PSHLoggerController::shareLoggerController();
  EXPECT_EQ(PSHLoggerController::startLoggerWithLevel(PSHLevel::debug()), shared)
      << "a later start returns the controller unchanged";
  // The DEBUG passed to the second start is ignored, so the level of the shared controller is
  // settled by whichever call creates it.
  EXPECT_EQ(shared->rootLogger()->level(), &PSHLevel::info());
  EXPECT_EQ(PSHLogger::loggerForName("PSHLoggerTest.shared"), shared->loggerForName("PSHLoggerTest.shared"));
}

// Posting notifications logs through the component's logger: message text
// must never become a logger name, or memory would grow with every message.
TEST(PSHLoggerControllerTest, LoggedTextNeverBecomesALoggerName) {
  hbtest::TestEnvironment env;
  auto shared = PSHLoggerController::shareLoggerController();
  int delivered = 0;
  plat::ObserverToken observer = plat::NotificationCenter::defaultCenter().addObserver(
      "", [&delivered](const plat::Notification& notification) {
        // rfind with position 0 matches only at the start of the name, so other notifications are
        // not counted.
        if (notification.name.rfind("PSHLoggerTest.", 0) == 0) ++delivered;
      });
  // Posted before the count is taken, so that a logger created on first use is already included
  // and cannot be mistaken for growth.
  PSHPostNotification("PSHLoggerTest.warmup");
  const size_t before = shared->currentLoggers().size();
  for (int i = 0; i < 50; ++i) {
    PSHPostNotificationWithUserInfo("PSHLoggerTest.notification." + std::to_string(i),
                                    plat::Value::dictionary({{"content", "message " + std::to_string(i)}}));
  }
  EXPECT_EQ(shared->currentLoggers().size(), before);
  // Delivery is waited for by running the environment: one warm-up and 50 numbered notifications
  // make 51.
  EXPECT_TRUE(env.runUntil([&] { return delivered == 51; }));
}

TEST(PSHLoggerTest, TraceTextNamesFileMethodAndLine) {
  // Only the last part of the path is kept, so the text does not depend on where the sources are
  // built. The double spaces between the fields are part of the format.
  EXPECT_EQ(PSHTraceText("/src/pushclient/network/PSHSession.cc", "doLogin", 42),
            "[TRACING] [FILE: PSHSession.cc  METHOD: doLogin  LINE: 42]");
}

}  // namespace
