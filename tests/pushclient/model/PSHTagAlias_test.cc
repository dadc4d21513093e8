/*
 * Checks the rules for tags and aliases, then the manager that carries a set-tags-and-alias
 * request through to its callback. The first tests call the validators directly and compare the
 * codes they return. The fixture below works on a manager inside PushWorld, calls it on the push
 * thread and collects what the callback receives in answers_. A valid request stays queued there,
 * so it ends through the 20-second time-out or through a JSON answer that the test hands in. The
 * sequence returned by call() ties such an answer to its request.
 */
#include "pushclient/model/PSHTagAlias.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pushclient/model/PSHTagAliasValidation.h"
#include "support/push_world.h"

namespace {

using pshtest::PushWorld;
using ::testing::ElementsAre;

// Numbers start at 1000, so up to 9000 tags have four digits each: equal length, and text order
// equal to numeric order. The budget test needs both. For example, a count of 3 gives t1000, t1001
// and t1002.
PSHTagSet numberedTags(size_t count, const std::string& stem = "t") {
  PSHTagSet tags;
  for (size_t i = 0; i < count; ++i) tags.insert(stem + std::to_string(1000 + i));
  return tags;
}

TEST(PSHTagAliasValidationTest, CodesOfTagsAndAlias) {
  // Limits count UTF-8 bytes, not characters. These ideographs take 3 bytes each, so 13 of them
  // fit under 40 and a fourteenth jumps to 42; the exact edge of 40 and 41 is therefore tested
  // with ASCII letters.
  const std::string ideographs13 = "中文标签中文标签中文标签中";  // 39 bytes
  struct Case {
    const char* name;
    std::optional<PSHTagSet> tags;
    std::optional<std::string> alias;
    int32_t code;
  };
  // An absent value differs from an empty one: two absent values give 6001, while an empty set
  // with an empty alias is accepted with 0. Characters, length and number of tags have separate
  // codes (6005, 6006, 6007), as do characters and length of the alias (6003, 6004).
  const Case table[] = {
      {"both nil", std::nullopt, std::nullopt, 6001},
      {"empty set and empty alias", PSHTagSet{}, "", 0},
      {"letters, digits and underscore", PSHTagSet{"Ab_9"}, "user_01", 0},
      {"ideographs", PSHTagSet{ideographs13}, ideographs13, 0},
      {"tag of 40 bytes", PSHTagSet{std::string(40, 't')}, std::nullopt, 0},
      {"tag of 41 bytes", PSHTagSet{std::string(41, 't')}, std::nullopt, 6006},
      {"14 ideographs are 42 bytes", PSHTagSet{ideographs13 + "文"}, std::nullopt, 6006},
      {"tag with a blank", PSHTagSet{"a b"}, std::nullopt, 6005},
      {"tag with a hyphen", PSHTagSet{"a-b"}, std::nullopt, 6005},
      {"full-width letter", PSHTagSet{"ａ"}, std::nullopt, 6005},
      {"100 tags", numberedTags(100), std::nullopt, 0},
      {"101 tags", numberedTags(101), std::nullopt, 6007},
      {"alias of 40 bytes", std::nullopt, std::string(40, 'a'), 0},
      {"alias of 41 bytes", std::nullopt, std::string(41, 'a'), 6004},
      {"alias with a dot", std::nullopt, "a.b", 6003},
      {"tags checked before the alias", PSHTagSet{"a b"}, "a.b", 6005},
      {"good tags, bad alias", PSHTagSet{"ok"}, std::string(41, 'a'), 6004},
  };
  for (const Case& row : table) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(PSHTagAliasValidation::validateTagsAlias(row.tags, row.alias), row.code);
  }
}

// The dynamic-value forms also check types: an array stands for the set.
TEST(PSHTagAliasValidationTest, ValuesOfTheWrongTypeAreRefused) {
  using plat::Value;
  EXPECT_EQ(PSHTagAliasValidation::validateTagsAliasObjects(Value(), Value::null()), 6001);
  // A wrong type gets the code of a bad character in the same field: 6005 for tags, 6003 for the
  // alias. One member that is not a string is enough to refuse the whole array.
  EXPECT_EQ(PSHTagAliasValidation::validateTagsAliasObjects(Value("not a set"), Value()), 6005);
  EXPECT_EQ(PSHTagAliasValidation::validateTagsAliasObjects(Value::array({"ok", 7}), Value()), 6005);
  EXPECT_EQ(PSHTagAliasValidation::validateTagsAliasObjects(Value(), Value(12)), 6003);
  EXPECT_EQ(PSHTagAliasValidation::validateTagsAliasObjects(Value::array({"ok", "ok"}), Value("al")), 0);
  Value many = Value::array();
  for (int i = 0; i < 100; ++i) many.append("same");
  EXPECT_EQ(PSHTagAliasValidation::validateTagsObject(many), 0) << "a set holds each member once";
}

// Filtering drops the bad members and keeps the rest, where validation would refuse the whole set.
TEST(PSHTagAliasValidationTest, FilterKeepsValidTagsWithinTheBudget) {
  EXPECT_EQ(PSHTagAliasValidation::filterValidTags(PSHTagSet{"good", "bad one", std::string(41, 'x'), "also_good"}),
            (PSHTagSet{"also_good", "good"}));
  // A value that is not an array gives no set at all. An array gives what survives: 5 is no string
  // and "b-" has a hyphen, so only "a" is left.
  EXPECT_EQ(PSHTagAliasValidation::filterValidTagsObject(plat::Value("x")), std::nullopt);
  EXPECT_EQ(PSHTagAliasValidation::filterValidTagsObject(plat::Value::array({"a", 5, "b-"})), (PSHTagSet{"a"}));

  // 40-character tags cost 42 each: 21 fit in 894, the 22nd would not.
  const PSHTagSet kept = PSHTagAliasValidation::filterValidTags(numberedTags(30, std::string(36, 'k')));
  // Each tag is 36 letters plus 4 digits, exactly the longest length allowed, so only the budget
  // can drop one: 21 * 42 = 882 fits, 22 * 42 = 924 does not.
  EXPECT_EQ(kept.size(), 21u);
  EXPECT_EQ(*kept.rbegin(), std::string(36, 'k') + "1020") << "the first 21, in order";
  // Short tags stop at the count: 100 of 101.
  EXPECT_EQ(PSHTagAliasValidation::filterValidTags(numberedTags(101)).size(), 100u);
}

// One run of the callback: the code, the tags and alias handed back with it, and the virtual time
// and thread it ran on.
struct Answer {
  int32_t code;
  std::optional<PSHTagSet> tags;
  std::optional<std::string> alias;
  double atSeconds;
  bool onMainThread;
};

// The manager over a session that is not set up: requests wait in its
// queue, so only local checks, time-outs and answers handed in reach the
// caller.
class PSHTagAliasTest : public ::testing::Test {
 protected:
  void SetUp() override { world_.makeClient(); }

  // Calls setTagAlias with a recording callback; returns the sequence.
  uint16_t call(std::optional<PSHTagSet> tags, std::optional<std::string> alias) {
    return world_.onPush([&] {
      PSHSetTagAliasArg arg;
      arg.tags = std::move(tags);
      arg.alias = std::move(alias);
      arg.cbInvocation = [this](int32_t code, const std::optional<PSHTagSet>& t, const std::optional<std::string>& a) {
        answers_.push_back({code, t, a, world_.now(), plat::RunLoop::isMainThread()});
      };
      world_.client().tagAlias->setTagAlias(arg);
      // The rid of the newest queued request serves as the sequence in the service's answer. A
      // refused call queues nothing, so 0 comes back, provided no earlier request is still in the
      // queue.
      return static_cast<uint16_t>(world_.client().session()->tcpBlockedQueue().empty()
                                       ? 0
                                       : world_.client().session()->tcpBlockedQueue().back()->rid());
    });
  }
  size_t queued() {
    return world_.onPush([&] { return world_.client().session()->tcpBlockedQueue().size(); });
  }
  // Counts the calls still owed an answer, which is separate from the queued packets: an answer
  // handed in settles a call although the session never sent its request.
  size_t pending() {
    return world_.onPush([&] { return world_.client().tagAlias->pendingCount(); });
  }

  PushWorld world_;
  std::vector<Answer> answers_;
};

TEST_F(PSHTagAliasTest, BothNilIsAnsweredAtOnceAndSendsNothing) {
  call(std::nullopt, std::nullopt);
  // No time is run after call(), so the callback must already have run when it returns.
  ASSERT_EQ(answers_.size(), 1u);
  EXPECT_EQ(answers_[0].code, 6001);
  EXPECT_EQ(answers_[0].tags, std::nullopt);
  EXPECT_EQ(answers_[0].alias, std::nullopt);
  EXPECT_TRUE(answers_[0].onMainThread);
  EXPECT_EQ(queued(), 0u);
  EXPECT_EQ(pending(), 0u);
}

TEST_F(PSHTagAliasTest, NoAnswerTimesOutOnceAfterTwentySeconds) {
  const uint16_t seq = call(PSHTagSet{"a"}, "b");
  EXPECT_EQ(queued(), 1u) << "the request waits for a login";
  // Stops just short of the limit, so a time-out that fires early is caught here; the next step
  // then finds the exact moment.
  world_.runFor(19.9);
  EXPECT_TRUE(answers_.empty());
  ASSERT_TRUE(world_.runUntil([&] { return !answers_.empty(); }));
  EXPECT_EQ(answers_[0].code, 6002);
  EXPECT_DOUBLE_EQ(answers_[0].atSeconds, 20.0);
  EXPECT_EQ(answers_[0].tags, (PSHTagSet{"a"}));

  // The service's late answer finds nobody waiting.
  world_.onPush([&] {
    world_.client().tagAlias->doSetTagsAliasCallbackWithRetJson(R"({"sequence":)" + std::to_string(seq) +
                                                               R"(,"code":0})");
  });
  world_.runFor(60);
  EXPECT_EQ(answers_.size(), 1u);
}

TEST_F(PSHTagAliasTest, TheServiceAnswerReachesTheCallerWithItsCode) {
  const uint16_t first = call(PSHTagSet{"a"}, std::nullopt);
  const uint16_t second = call(std::nullopt, "al");
  world_.onPush([&] {
    auto& manager = *world_.client().tagAlias;
    // Text that is not JSON and a missing text settle no call. The two real answers then arrive in
    // reverse order, which shows that the sequence and not the order of calls picks the callback:
    // answers_[0] belongs to the second call.
    manager.doSetTagsAliasCallbackWithRetJson("not json");
    manager.doSetTagsAliasCallbackWithRetJson(std::nullopt);
    manager.doSetTagsAliasCallbackWithRetJson(R"({"sequence":)" + std::to_string(second) + R"(,"code":1234})");
    manager.doSetTagsAliasCallbackWithRetJson(R"({"sequence":)" + std::to_string(first) + R"(,"code":0})");
  });
  ASSERT_EQ(answers_.size(), 2u);
  EXPECT_EQ(answers_[0].code, 1234) << "a code of the service is passed on unchanged";
  EXPECT_EQ(answers_[0].alias, "al");
  EXPECT_EQ(answers_[1].code, 0);
  EXPECT_EQ(answers_[1].tags, (PSHTagSet{"a"}));
  EXPECT_EQ(pending(), 0u);
  world_.runFor(30);
  EXPECT_EQ(answers_.size(), 2u) << "answered calls do not time out";
}

TEST_F(PSHTagAliasTest, InvalidInputIsAnsweredAndNotSent) {
  call(PSHTagSet{"bad tag"}, std::nullopt);
  call(numberedTags(101), std::nullopt);
  call(std::nullopt, std::string(41, 'a'));
  std::vector<int32_t> codes;
  for (const Answer& answer : answers_) codes.push_back(answer.code);
  // The refusals arrive in the order of the calls, one for each.
  EXPECT_THAT(codes, ElementsAre(6005, 6007, 6004));
  EXPECT_EQ(queued(), 0u);
}

}  // namespace
