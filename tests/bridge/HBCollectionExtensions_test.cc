/*
 * Checks helpers that read loosely typed dictionaries and arrays without failing on a missing key
 * or a value of another kind. The dictionary tests cover text comparison, integers with a default
 * and a clamp, kind checks and lowercased keys. The array tests cover first-in, first-out queue
 * use and indexing with a default. A recurring point is that an absent value and a stored null are
 * different things.
 */
#include "bridge/HBCollectionExtensions.h"

#include <gtest/gtest.h>


namespace {

using plat::Value;

// One entry of each kind. "count" and "text" both read as 12, one as a number and one as text, so
// a test can tell conversion from a check of the kind.
Value sampleDictionary() {
  return Value::dictionary({
      {"count", 12},
      {"ratio", 2.7},
      {"flag", true},
      {"text", "12"},
      {"word", "Hello"},
      {"nothing", Value::null()},
      {"list", Value::array({1})},
      {"map", Value::dictionary({{"a", 1}})},
  });
}

TEST(HBDictionaryExtension, ExistsValueComparesTextIgnoringCase) {
  Value d = sampleDictionary();
  EXPECT_TRUE(existsValue(d, "hello", "word"));
  EXPECT_TRUE(existsValue(d, "HELLO", "word"));
  // The whole text has to match; a leading part is not enough.
  EXPECT_FALSE(existsValue(d, "hell", "word"));
  EXPECT_FALSE(existsValue(d, "hello", "missing"));
  // A value that is not text never matches (and never fails).
  EXPECT_FALSE(existsValue(d, "12", "count"));
  EXPECT_FALSE(existsValue(d, "", "nothing"));
}

struct IntegerCase {
  const char* key;
  int64_t expected;
};

TEST(HBDictionaryExtension, IntegerValueForKeyReadsNumbersAndTextElseDefault) {
  Value d = sampleDictionary();
  // The fraction of 2.7 is dropped, true reads as 1, and text without a number gives 0. The
  // default is -5 so that it can't be mistaken for that 0.
  const IntegerCase cases[] = {
      {"count", 12}, {"ratio", 2}, {"flag", 1}, {"text", 12}, {"word", 0},
      // No integer value: the default, not 0.
      {"missing", -5}, {"nothing", -5}, {"list", -5}, {"map", -5},
  };
  for (const IntegerCase& c : cases) {
    EXPECT_EQ(integerValueForKey(d, c.key, -5), c.expected) << c.key;
  }
  EXPECT_EQ(integerValueForKey(Value("not a dictionary"), "count", 7), 7);
}

struct RangeCase {
  Value value;
  plat::text::Range range;
  int64_t expected;
};

TEST(HBDictionaryExtension, IntegerValueForKeyWithRangeClampsWithUnsignedComparison) {
  // The result stays between the range's location and its length. With {5, 10}, 12 becomes 10,
  // where an upper bound of 5 + 10 would have let it through.
  const RangeCase cases[] = {
      {Value(5), {1, 10}, 5},
      {Value(0), {1, 10}, 1},
      {Value(20), {1, 10}, 10},
      // The range's length is the upper bound, not location plus length.
      {Value(12), {5, 10}, 10},
      // Negative values compare as huge unsigned numbers: the upper bound.
      {Value(-1), {0, 15}, 15},
      {Value("-3"), {2, 15}, 15},
      // The default is clamped too.
      {Value(), {1, 10}, 10},
  };
  for (const RangeCase& c : cases) {
    Value d = Value::dictionary();
    // An absent value leaves the key out, so the default 99 is read and clamped to 10. Value(0)
    // has to be stored, or its case would give 10 as well instead of 1.
    if (c.value) d.set("key", c.value);
    EXPECT_EQ(integerValueForKey(d, "key", 99, c.range), c.expected) << c.value.description();
  }
}

TEST(HBDictionaryExtension, TypeValueForKeySetsTheGivenFlags) {
  Value d = sampleDictionary();
  struct Flags {
    bool array = false, null = false, number = false, string = false;
  };
  // Each read starts with every flag false, so a true one can only come from this call.
  auto read = [&](const char* key) {
    Flags f;
    EXPECT_TRUE(typeValueForKey(d, key, &f.array, &f.null, &f.number, &f.string));
    return f;
  };
  Flags list = read("list");
  EXPECT_TRUE(list.array && !list.null && !list.number && !list.string);
  Flags nothing = read("nothing");
  EXPECT_TRUE(!nothing.array && nothing.null && !nothing.number && !nothing.string);
  Flags count = read("count");
  EXPECT_TRUE(!count.array && !count.null && count.number && !count.string);
  Flags word = read("word");
  EXPECT_TRUE(!word.array && !word.null && !word.number && word.string);

  // No value: the flags keep what they held.
  bool array = true, null = true, number = true, string = true;
  EXPECT_TRUE(typeValueForKey(d, "missing", &array, &null, &number, &string));
  EXPECT_TRUE(array && null && number && string);

  // Flags not asked for are skipped.
  bool onlyString = false;
  EXPECT_TRUE(typeValueForKey(d, "word", nullptr, nullptr, nullptr, &onlyString));
  EXPECT_TRUE(onlyString);
}

TEST(HBDictionaryExtension, KindReadsAreTrueOnlyForAValueOfThatKind) {
  Value d = sampleDictionary();
  EXPECT_TRUE(valueForKeyIsArray(d, "list"));
  EXPECT_FALSE(valueForKeyIsArray(d, "map"));
  EXPECT_TRUE(valueForKeyIsNull(d, "nothing"));
  // A missing key is not a null: only a stored null counts.
  EXPECT_FALSE(valueForKeyIsNull(d, "missing"));
  EXPECT_TRUE(valueForKeyIsString(d, "text"));
  EXPECT_FALSE(valueForKeyIsString(d, "count"));
  // A boolean counts as a number here, in line with "flag" reading as 1 above.
  EXPECT_TRUE(valueForKeyIsNumber(d, "flag"));
  EXPECT_TRUE(valueForKeyIsNumber(d, "ratio"));
  EXPECT_FALSE(valueForKeyIsNumber(d, "text"));
  EXPECT_FALSE(valueForKeyIsNumber(d, "missing"));
}

TEST(HBDictionaryExtension, LowercaseKeysKeepValuesAndTheLaterKeyWins) {
  Value d = Value::dictionary({
      {"KEY", 1},
      {"Key", 2},
      {"key", 3},
      {"Other", Value::array({"x"})},
  });
  Value lowered = dictionaryWithLowercaseKeys(d);
  // Three keys fall together as "key", and the last one given, with value 3, is kept.
  EXPECT_EQ(lowered, Value::dictionary({{"key", 3}, {"other", Value::array({"x"})}}));
  // The source is left as it was.
  EXPECT_EQ(d.size(), 4u);
  // Something other than a dictionary gives an empty dictionary, not an absent value.
  EXPECT_EQ(dictionaryWithLowercaseKeys(Value::array({1})), Value::dictionary());
}

TEST(HBQueueAdditions, EnqueueAndDequeueInArrivalOrder) {
  Value::Array queue;
  enqueue(queue, "a");
  enqueue(queue, "b");
  enqueue(queue, "c");
  // Looking at the head removes nothing: the dequeue below still returns "a".
  EXPECT_EQ(queueHead(queue), Value("a"));
  EXPECT_EQ(dequeue(queue), Value("a"));
  // pop takes from the front just as dequeue does, so "b" comes out and "c" stays.
  EXPECT_EQ(pop(queue), Value("b"));
  EXPECT_EQ(queue, Value::Array{Value("c")});
}

TEST(HBQueueAdditions, EmptyQueueGivesAbsentAndStaysEmpty) {
  Value::Array queue;
  EXPECT_TRUE(queueHead(queue).isAbsent());
  EXPECT_TRUE(dequeue(queue).isAbsent());
  EXPECT_TRUE(pop(queue).isAbsent());
  EXPECT_TRUE(queue.empty());
}

TEST(HBArrayComparisons, ObjectAtIndexDefaultsOutOfRangeAndNull) {
  // The null is replaced by the default, while the 0 is a real value and must be returned.
  Value::Array array = {Value("a"), Value::null(), Value(0)};
  EXPECT_EQ(objectAtIndex(array, 0, "d"), Value("a"));
  EXPECT_EQ(objectAtIndex(array, 1, "d"), Value("d"));
  EXPECT_EQ(objectAtIndex(array, 2, "d"), Value(0));
  EXPECT_EQ(objectAtIndex(array, 3, "d"), Value("d"));
  // The cast gives the largest size_t, so a bounds check that added to the index would wrap round.
  EXPECT_EQ(objectAtIndex(array, static_cast<size_t>(-1), "d"), Value("d"));
  EXPECT_TRUE(objectAtIndex({}, 0, Value()).isAbsent());
}

}  // namespace
