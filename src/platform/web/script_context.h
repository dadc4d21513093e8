#pragma once
// The script engine binding: one JavaScript context with a fresh global object
// (on the main thread's virtual machine), the values that live in it, and
// native functions that scripts can call. Main thread only, like the web view.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/value/value.h"

typedef struct _JSCContext JSCContext;
typedef struct _JSCValue JSCValue;

namespace plat::web {

// One reference to a value of a context; copies share the value. An empty
// handle stands for "no value" and answers like undefined.
class ScriptValue {
 public:
  ScriptValue() = default;
  // Takes over the caller's reference.
  static ScriptValue adopt(JSCValue* value);
  // Adds a reference of its own.
  static ScriptValue retain(JSCValue* value);

  ScriptValue(const ScriptValue& other);
  ScriptValue& operator=(const ScriptValue& other);
  ScriptValue(ScriptValue&& other) noexcept;
  ScriptValue& operator=(ScriptValue&& other) noexcept;
  ~ScriptValue();

  explicit operator bool() const { return value_ != nullptr; }
  JSCValue* get() const { return value_; }
  // Hands the reference to the caller.
  JSCValue* release();

  bool isUndefined() const;
  bool isNull() const;
  bool isFunction() const;

  // The script's own conversion to text (an object's toString); nullopt when
  // that conversion throws, the exception being left in the context.
  std::optional<std::string> toText() const;
  double toNumber() const;
  bool toBoolean() const;

  ScriptValue property(const char* name) const;
  void setProperty(const char* name, const ScriptValue& value) const;

 private:
  explicit ScriptValue(JSCValue* value) : value_(value) {}
  JSCValue* value_ = nullptr;
};

// An exception a script threw and nobody caught.
struct ScriptException {
  std::string message;    // "TypeError: ..." as the script would print it
  std::string sourceUrl;  // "" for code evaluated from outside the page
  unsigned line = 0;

  // "<message>", or "<message> (<source>:<line>)" when the source is known.
  std::string describe() const;
};

class ScriptContext {
 public:
  ScriptContext();
  ~ScriptContext();
  ScriptContext(const ScriptContext&) = delete;
  ScriptContext& operator=(const ScriptContext&) = delete;

  struct Outcome {
    ScriptValue value;
    std::optional<ScriptException> exception;
  };

  // Runs a script. Text that is not UTF-8 is read with replacement characters.
  // `firstLine` numbers the script's first line in exceptions.
  Outcome evaluate(std::string_view code, std::string_view sourceUrl = {}, unsigned firstLine = 1);
  // Calls a function with `this` undefined.
  Outcome call(const ScriptValue& function, const std::vector<ScriptValue>& arguments);

  ScriptValue undefined();
  ScriptValue null();
  ScriptValue string(std::string_view utf8);
  ScriptValue number(double number);
  ScriptValue object();

  // A function that scripts call; missing arguments read as undefined. It
  // may throw a C++ exception: the script sees an Error with its message. It
  // lives as long as this context: the engine may keep the script's function
  // object longer, but nothing can call it once the context is gone.
  using NativeFunction = std::function<ScriptValue(const std::vector<ScriptValue>& arguments)>;
  ScriptValue function(const char* name, NativeFunction native);

  // The text of a value for the native side: strings as they are; other
  // values through toText(). nullopt (with the exception) when that throws.
  std::optional<std::string> textOf(const ScriptValue& value, std::optional<ScriptException>* exception = nullptr);

 private:
  struct NativeFunctionBox;

  std::optional<ScriptException> takeException();

  JSCContext* context_ = nullptr;
  std::vector<std::unique_ptr<NativeFunctionBox>> functions_;
};

// The text made valid UTF-8: each byte that does not belong to a well-formed
// sequence becomes U+FFFD.
std::string toValidUtf8(std::string_view bytes);
// The bytes as a script string would give them back (invalid bytes replaced).
std::string textOfData(const Data& data);

}  // namespace plat::web
