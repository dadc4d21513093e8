/*
 * Checks how one batch entry, an array of callback id, service, action and arguments, becomes a
 * command, and how its arguments are then read. The tests build entries from Value, pass them to
 * commandFromJson or straight to the constructor, and compare what the accessors return. A
 * malformed entry must give an empty optional. Dictionaries whose HBType is ArrayBuffer must come
 * out as decoded bytes on both ways in, while the caller's own values stay as they were.
 */
#include "bridge/HBInvokedUrlCommand.h"

#include <gtest/gtest.h>


namespace {

using plat::Value;
using plat::ValueClass;

TEST(HBInvokedUrlCommand, ReadsTheFourElementsOfABatchEntry) {
  Value entry = Value::array({"Camera1", "Camera", "takePicture", Value::array({50, "jpeg"})});
  std::optional<HBInvokedUrlCommand> command = HBInvokedUrlCommand::commandFromJson(entry);
  ASSERT_TRUE(command);
  EXPECT_EQ(command->callbackId(), "Camera1");
  EXPECT_EQ(command->className(), "Camera");
  EXPECT_EQ(command->methodName(), "takePicture");
  EXPECT_EQ(command->arguments(), (Value::Array{50, "jpeg"}));
}

// Null is accepted for the id alone; the malformed cases below show it refused as service, action
// or argument list. A null inside the arguments stays there as an element.
TEST(HBInvokedUrlCommand, NullCallbackIdGivesNoIdAndKeepsTheRest) {
  Value entry = Value::array({Value::null(), "Device", "getInfo", Value::array({Value::null()})});
  std::optional<HBInvokedUrlCommand> command = HBInvokedUrlCommand::commandFromJson(entry);
  ASSERT_TRUE(command);
  EXPECT_FALSE(command->callbackId().has_value());
  EXPECT_EQ(command->className(), "Device");
  EXPECT_EQ(command->methodName(), "getInfo");
  EXPECT_EQ(command->arguments(), Value::Array{Value::null()});
}

TEST(HBInvokedUrlCommand, EmptyNamesAndExtraElementsAreTakenAsTheyStand) {
  // An empty service or action is for the queue to report; elements past the
  // fourth carry nothing.
  std::optional<HBInvokedUrlCommand> command =
      HBInvokedUrlCommand::commandFromJson(Value::array({"", "", "", Value::array(), "extra"}));
  ASSERT_TRUE(command);
  // An empty id is still an id: the optional holds "", whereas a null id leaves it holding
  // nothing.
  EXPECT_EQ(command->callbackId(), "");
  EXPECT_EQ(command->className(), "");
  EXPECT_EQ(command->methodName(), "");
  EXPECT_TRUE(command->arguments().empty());
}

struct MalformedCase {
  const char* name;
  Value entry;
};

TEST(HBInvokedUrlCommand, MalformedEntryGivesNoCommandInsteadOfCrashing) {
  // Each row breaks one rule: the entry is an array of at least four elements, the id is text or
  // null, service and action are text, arguments is an array. The text row holds well-formed JSON
  // and is refused all the same, because commandFromJson takes parsed values and does not parse.
  const MalformedCase cases[] = {
      {"absent", Value()},
      {"null", Value::null()},
      {"a dictionary", Value::dictionary({{"service", "Camera"}})},
      {"a string", Value("[\"id\",\"Camera\",\"take\",[]]")},
      {"empty array", Value::array()},
      {"three elements", Value::array({"id", "Camera", "take"})},
      {"numeric callback id", Value::array({7, "Camera", "take", Value::array()})},
      {"null service", Value::array({"id", Value::null(), "take", Value::array()})},
      {"numeric service", Value::array({"id", 3, "take", Value::array()})},
      {"null action", Value::array({"id", "Camera", Value::null(), Value::array()})},
      {"array action", Value::array({"id", "Camera", Value::array({"take"}), Value::array()})},
      {"null arguments", Value::array({"id", "Camera", "take", Value::null()})},
      {"dictionary arguments", Value::array({"id", "Camera", "take", Value::dictionary()})},
  };
  for (const MalformedCase& c : cases) {
    EXPECT_FALSE(HBInvokedUrlCommand::commandFromJson(c.entry)) << c.name;
  }
}

// An absent `data` leaves the key out altogether, so that a missing text can be told from one of
// the wrong type, such as the number 12.
Value byteArgument(Value data) {
  Value argument = Value::dictionary({{"HBType", "ArrayBuffer"}});
  if (data) argument.set("data", std::move(data));
  return argument;
}

TEST(HBInvokedUrlCommand, ByteArgumentsArriveDecodedAndTheCallersArrayIsUnchanged) {
  const Value arguments = Value::array({
      "first",
      byteArgument("AAEC/w=="),
      byteArgument(Value()),
      byteArgument(Value(12)),
      Value::dictionary({{"HBType", "Other"}, {"data", "AAEC"}}),
  });
  const Value entry = Value::array({"id", "Files", "write", arguments});
  const Value entryBefore = entry;

  std::optional<HBInvokedUrlCommand> command = HBInvokedUrlCommand::commandFromJson(entry);
  ASSERT_TRUE(command);
  const Value::Array& converted = command->arguments();
  ASSERT_EQ(converted.size(), 5u);
  EXPECT_EQ(converted[0], Value("first"));
  EXPECT_EQ(converted[1], Value(plat::Data{0x00, 0x01, 0x02, 0xff}));
  // Without a "data" text the dictionary stays as the page sent it.
  EXPECT_EQ(converted[2], arguments[2]);
  EXPECT_EQ(converted[3], arguments[3]);
  EXPECT_EQ(converted[4], arguments[4]);
  EXPECT_EQ(entry, entryBefore);
}

// Conversion belongs to the constructor's contract too, and it must not reach back into the vector
// the caller passed in.
TEST(HBInvokedUrlCommand, DesignatedConstructorConvertsByteArgumentsToo) {
  Value::Array arguments = {byteArgument("Zm9v")};
  HBInvokedUrlCommand command(arguments, std::nullopt, "S", "a");
  EXPECT_EQ(command.arguments()[0], Value(plat::Data{'f', 'o', 'o'}));
  EXPECT_TRUE(arguments[0].isDictionary());
}

// An empty valueClass means that the type of the argument is not checked.
struct ArgumentCase {
  const char* name;
  size_t index;
  std::optional<ValueClass> valueClass;
  Value expected;
};

TEST(HBInvokedUrlCommand, ArgumentReadsFallBackToTheDefault) {
  // Five arguments, so index 5 is the first one past the end. The index static_cast<size_t>(-1) is
  // the largest possible: a bounds check that computes index + 1 would wrap to 0 and let it
  // through.
  HBInvokedUrlCommand command({"text", Value::null(), 42, Value::array({1}), byteArgument("AQ==")}, "id", "S",
                              "a");
  const Value fallback("default");
  const ArgumentCase cases[] = {
      {"present, no class", 0, std::nullopt, Value("text")},
      {"null counts as absent", 1, std::nullopt, fallback},
      {"null counts as absent even for the null class", 1, ValueClass::Null, fallback},
      {"index at the end", 5, std::nullopt, fallback},
      {"index far past the end", static_cast<size_t>(-1), std::nullopt, fallback},
      {"matching class", 0, ValueClass::String, Value("text")},
      {"number where text is asked", 2, ValueClass::String, fallback},
      {"number class", 2, ValueClass::Number, Value(42)},
      {"array class", 3, ValueClass::Array, Value::array({1})},
      {"array where a dictionary is asked", 3, ValueClass::Dictionary, fallback},
      {"converted bytes are data", 4, ValueClass::Data, Value(plat::Data{1})},
  };
  for (const ArgumentCase& c : cases) {
    EXPECT_EQ(command.argumentAtIndex(c.index, fallback, c.valueClass), c.expected) << c.name;
  }
  EXPECT_EQ(command.argumentAtIndex(0, fallback), Value("text"));
  EXPECT_EQ(command.argumentAtIndex(1, fallback), fallback);
  // With no default given, both a null argument and an index past the end read as absent, not as
  // null.
  EXPECT_EQ(command.argumentAtIndex(0), Value("text"));
  EXPECT_TRUE(command.argumentAtIndex(1).isAbsent());
  EXPECT_TRUE(command.argumentAtIndex(9).isAbsent());
}

}  // namespace
