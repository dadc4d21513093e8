/*
 * Checks how a plugin result becomes the JSON and the callback scripts that the page receives.
 * Results come from the factory functions and are then written in three layers: the message alone,
 * the whole object with status and keep-callback flag, and a script that wraps that object
 * together with a callback id. Whole objects are parsed back and compared as values, while
 * messages and scripts are compared as exact text. Verbose logging is a static switch shared by
 * the tests in the process, so a test that turns it on must turn it off again.
 */
#include "bridge/HBPluginResult.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "bridge/HBJSONSerializing.h"
#include "platform/foundation/log/log.h"

namespace {

using plat::Value;
using ResultPtr = std::shared_ptr<HBPluginResult>;

// Turns verbose logging on for one test and always off again.
class VerboseScope {
 public:
  VerboseScope() { HBPluginResult::setVerbose(true); }
  // The destructor also runs when a failed assertion leaves the test early. It sets the flag to
  // false rather than to its earlier value, so an inner scope would silence an outer one.
  ~VerboseScope() { HBPluginResult::setVerbose(false); }
};

// Lets a test compare what the page would read back instead of the exact text of the whole object.
Value parsed(const std::string& json) { return HBJSONObject(json); }

// The shape expected for each result: status as a plain number, the message, and the keep-callback
// flag. A result without a message is expected to carry null here, not to lack the key.
Value resultObject(int status, Value message, bool keepCallback) {
  return Value::dictionary({{"status", status}, {"message", std::move(message)}, {"keepCallback", keepCallback}});
}

// The numbers are part of what is sent to the page, so reordering the enum would change the
// meaning of results there. The table pins number and text together.
TEST(HBPluginResult, StatusNumbersAndTexts) {
  struct StatusCase {
    HBPluginResultStatus status;
    int number;
    const char* text;
  };
  const StatusCase cases[] = {
      {HBPluginResultStatusNoResult, 0, "No result"},
      {HBPluginResultStatusOK, 1, "OK"},
      {HBPluginResultStatusClassNotFound, 2, "Class not found"},
      {HBPluginResultStatusIllegalAccess, 3, "Illegal access"},
      {HBPluginResultStatusInstantiationError, 4, "Instantiation error"},
      {HBPluginResultStatusMalformedUrl, 5, "Malformed url"},
      {HBPluginResultStatusIOError, 6, "IO error"},
      {HBPluginResultStatusInvalidAction, 7, "Invalid action"},
      {HBPluginResultStatusJSONError, 8, "JSON error"},
      {HBPluginResultStatusError, 9, "Error"},
  };
  for (const StatusCase& c : cases) {
    EXPECT_EQ(static_cast<int>(c.status), c.number);
    EXPECT_EQ(HBPluginResultStatusText(c.status), c.text);
  }
  // 10 is the first number past the table and -1 the last before it. Both give an empty text
  // instead of reading outside the known range.
  EXPECT_EQ(HBPluginResultStatusText(10), "");
  EXPECT_EQ(HBPluginResultStatusText(-1), "");
}

TEST(HBPluginResult, StartsWithNoResultNoMessageAndNoKeepCallback) {
  HBPluginResult result;
  EXPECT_EQ(result.status(), HBPluginResultStatusNoResult);
  // Absent and null differ on the native side: the message is absent here, yet it is written as
  // null.
  EXPECT_TRUE(result.message().isAbsent());
  EXPECT_FALSE(result.keepCallback());
  EXPECT_EQ(result.argumentsAsJSON(), "null");
  EXPECT_EQ(parsed(result.toJSONString()), resultObject(0, Value::null(), false));
}

// One row per factory function. The message is checked through the parsed object and the arguments
// as literal text, so a change in escaping or number format shows up even if parsing would hide
// it.
struct KindCase {
  const char* name;
  ResultPtr result;
  Value message;         // as the page reads it back
  std::string arguments;  // exact argumentsAsJSON text
};

TEST(HBPluginResult, EachMessageKindWritesItsJSON) {
  // Bytes travel as base64 inside a tagged dictionary. The bytes 0, 1, 2 become AAEC, and the
  // single 255 left over becomes /w with two padding characters.
  const Value arrayBuffer = Value::dictionary({{"HBType", "ArrayBuffer"}, {"data", "AAEC/w=="}});
  // The smallest int is spelled as a subtraction because 2147483648 does not fit in an int, so
  // negating that literal would not give an int.
  const KindCase cases[] = {
      {"no message", HBPluginResult::resultWithStatus(HBPluginResultStatusOK), Value::null(), "null"},
      {"string", HBPluginResult::resultWithStatus(HBPluginResultStatusOK, "he said \"hi\""),
       Value("he said \"hi\""), "\"he said \\\"hi\\\"\""},
      {"array", HBPluginResult::resultWithStatusMessageAsArray(HBPluginResultStatusOK, {1, "a", Value::null()}),
       Value::array({1, "a", Value::null()}), "[1,\"a\",null]"},
      {"dictionary",
       HBPluginResult::resultWithStatusMessageAsDictionary(HBPluginResultStatusOK, {{"k", Value::array({true})}}),
       Value::dictionary({{"k", Value::array({true})}}), "{\"k\":[true]}"},
      {"int", HBPluginResult::resultWithStatusMessageAsInt(HBPluginResultStatusOK, -2147483647 - 1),
       Value(-2147483647 - 1), "-2147483648"},
      {"double", HBPluginResult::resultWithStatusMessageAsDouble(HBPluginResultStatusOK, 2.5), Value(2.5), "2.5"},
      {"bool", HBPluginResult::resultWithStatusMessageAsBool(HBPluginResultStatusOK, true), Value(true), "true"},
      {"array buffer",
       HBPluginResult::resultWithStatusMessageAsArrayBuffer(HBPluginResultStatusOK, plat::Data{0, 1, 2, 255}),
       arrayBuffer, "{\"HBType\":\"ArrayBuffer\",\"data\":\"AAEC/w==\"}"},
      {"error object", HBPluginResult::resultWithStatusMessageToErrorObject(HBPluginResultStatusError, 20),
       Value::dictionary({{"code", 20}}), "{\"code\":20}"},
  };
  for (const KindCase& c : cases) {
    // Read from the result because the rows differ: the error object carries status 9, the others
    // 1.
    int status = c.result->status();
    EXPECT_EQ(parsed(c.result->toJSONString()), resultObject(status, c.message, false)) << c.name;
    EXPECT_EQ(c.result->argumentsAsJSON(), c.arguments) << c.name;
  }
}

TEST(HBPluginResult, MultipartTurnsBytesIntoByteBufferMessages) {
  // The byte part is converted while text and number pass through unchanged. The bytes of "foo"
  // become Zm9v in base64.
  ResultPtr result = HBPluginResult::resultWithStatusMessageAsMultipart(
      HBPluginResultStatusOK, {Value(plat::Data{'f', 'o', 'o'}), Value("text"), Value(3)});
  const Value expected = Value::dictionary({
      {"HBType", "MultiPart"},
      {"messages", Value::array({Value::dictionary({{"HBType", "ArrayBuffer"}, {"data", "Zm9v"}}), "text", 3})},
  });
  // The message itself already holds the converted form, so the wrapping is done before any JSON
  // is written. A plain array gets no such conversion, and bytes inside it cannot be written.
  EXPECT_EQ(result->message(), expected);
  EXPECT_EQ(parsed(result->toJSONString()), resultObject(1, expected, false));
}

TEST(HBPluginResult, KeepCallbackIsSettableThroughSharedOwners) {
  ResultPtr result = HBPluginResult::resultWithStatus(HBPluginResultStatusOK, "tick");
  // Copies the pointer, not the result, so a flag set through one owner is seen through the other.
  // Both setter names change the same flag.
  ResultPtr heldByPlugin = result;
  heldByPlugin->setKeepCallbackAsBool(true);
  EXPECT_TRUE(result->keepCallback());
  EXPECT_EQ(parsed(result->toJSONString()), resultObject(1, "tick", true));
  result->setKeepCallback(false);
  EXPECT_FALSE(heldByPlugin->keepCallback());
}

TEST(HBPluginResult, AssociatedObjectIsNeverWritten) {
  ResultPtr result = HBPluginResult::resultWithStatus(HBPluginResultStatusOK);
  // The explicit std::string matters: the any_cast below needs the exact stored type and would
  // throw if a bare literal had been stored as a char pointer.
  result->setAssociatedObject(std::string("private"));
  EXPECT_EQ(std::any_cast<std::string>(result->associatedObject()), "private");
  EXPECT_EQ(result->toJSONString().find("private"), std::string::npos);
}

TEST(HBPluginResult, CallbackStringsWrapTheIdAndTheJSONObject) {
  ResultPtr result = HBPluginResult::resultWithStatus(HBPluginResultStatusOK, "4111111111111111");
  const std::string json = result->toJSONString();
  EXPECT_EQ(result->toSuccessCallbackString("CardScanner1"), "hybrid.callbackSuccess('CardScanner1'," + json + ");");
  EXPECT_EQ(result->toErrorCallbackString("CardScanner1"), "hybrid.callbackError('CardScanner1'," + json + ");");
  // An empty id is accepted and still yields a script, unlike the absent id in the next test.
  EXPECT_EQ(result->toSuccessCallbackString(""), "hybrid.callbackSuccess(''," + json + ");");
  EXPECT_EQ(parsed(json), resultObject(1, "4111111111111111", false));
}

TEST(HBPluginResult, InvalidCallbackIdYieldsNoScriptAndOneLogLine) {
  ResultPtr result = HBPluginResult::resultWithStatus(HBPluginResultStatusOK, "x");
  // The id lands between single quotes in the script, so a quote inside it would end the literal
  // early. The last entry holds nothing but letters and is refused for its length.
  const std::optional<std::string> badIds[] = {
      std::nullopt,
      "a');evil();('",
      "has space",
      "path/like",
      std::string(101, 'a'),
  };
  for (const std::optional<std::string>& id : badIds) {
    const std::string shown = id.value_or("(absent)");
    // A new capture for each id keeps the lines of earlier rounds out of the exact comparison,
    // which expects one line per call and no id in it.
    plat::LogCapture log;
    EXPECT_EQ(result->toSuccessCallbackString(id), "") << shown;
    EXPECT_EQ(result->toErrorCallbackString(id), "") << shown;
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "ERROR: Invalid callback id received by toSuccessCallbackString",
                               "ERROR: Invalid callback id received by toErrorCallbackString",
                           }))
        << shown;
  }
}

TEST(HBPluginResult, LineAndParagraphSeparatorsAreEscapedForScripts) {
  // The literals are split because a hex escape takes in every hex digit that follows: without the
  // gap, \xA8 and the letter b would be read as one number. The bytes are U+2028 and U+2029 in
  // UTF-8.
  const std::string text = "a\xE2\x80\xA8" "b\xE2\x80\xA9" "c";
  ResultPtr result = HBPluginResult::resultWithStatusMessageAsArray(HBPluginResultStatusOK, {text});
  EXPECT_EQ(result->argumentsAsJSON(), "[\"a\\u2028b\\u2029c\"]");

  const std::string json = result->toJSONString();
  // Both characters are legal inside JSON strings, but older JavaScript treats them as line ends,
  // which would break a string literal in an evaluated script. Escaping keeps the value intact, as
  // the parsed comparison shows.
  EXPECT_EQ(json.find("\xE2\x80\xA8"), std::string::npos);
  EXPECT_EQ(json.find("\xE2\x80\xA9"), std::string::npos);
  EXPECT_EQ(parsed(json), resultObject(1, Value::array({text}), false));

  const std::string script = result->toSuccessCallbackString("c1");
  EXPECT_EQ(script.find("\xE2\x80\xA8"), std::string::npos);
  EXPECT_EQ(script.find("\xE2\x80\xA9"), std::string::npos);
}

TEST(HBPluginResult, UnwritableMessageReachesThePageAsNull) {
  // Three ways to have no JSON form: NaN is not a JSON number, and raw bytes in an array or a date
  // in a dictionary have no JSON type.
  const ResultPtr results[] = {
      HBPluginResult::resultWithStatusMessageAsDouble(HBPluginResultStatusOK, std::nan("")),
      HBPluginResult::resultWithStatusMessageAsArray(HBPluginResultStatusOK, {Value(plat::Data{1})}),
      HBPluginResult::resultWithStatusMessageAsDictionary(HBPluginResultStatusError,
                                                          {{"when", Value(plat::Date{0})}}),
  };
  for (const ResultPtr& result : results) {
    // Set to true so that the check below can tell a kept flag from a default one: the message
    // falls back to null while status and flag survive.
    result->setKeepCallback(true);
    plat::LogCapture log;
    EXPECT_EQ(result->argumentsAsJSON(), "null");
    EXPECT_EQ(log.count("NSArray JSONString error: "), 1u);

    const std::string json = result->toJSONString();
    EXPECT_EQ(parsed(json), resultObject(result->status(), Value::null(), true));
    EXPECT_EQ(log.count("toJSONString error: "), 1u);

    EXPECT_EQ(result->toErrorCallbackString("c9"), "hybrid.callbackError('c9'," + json + ");");
  }
}

TEST(HBPluginResult, VerboseFlagLogsWhatIsWritten) {
  // Holds as long as no earlier test leaves the static flag on.
  EXPECT_FALSE(HBPluginResult::isVerbose());
  ResultPtr result = HBPluginResult::resultWithStatus(HBPluginResultStatusOK);
  {
    // The inner block ends this capture before the next one starts.
    plat::LogCapture quiet;
    result->toSuccessCallbackString("c1");
    EXPECT_TRUE(quiet.lines().empty());
  }

  VerboseScope verbose;
  EXPECT_TRUE(HBPluginResult::isVerbose());
  plat::LogCapture log;
  const std::string json = result->toJSONString();
  EXPECT_EQ(log.lines(), std::vector<std::string>{"PluginResult:toJSONString - " + json});

  log.clear();
  const std::string success = result->toSuccessCallbackString("c1");
  // Looks at the last line alone, so lines logged earlier in the same call do not matter. Clearing
  // first ensures that the line comes from this call.
  EXPECT_EQ(log.lines().back(), "PluginResult toSuccessCallbackString: " + success);
  log.clear();
  const std::string error = result->toErrorCallbackString("c1");
  EXPECT_EQ(log.lines().back(), "PluginResult toErrorCallbackString: " + error);
}

}  // namespace
