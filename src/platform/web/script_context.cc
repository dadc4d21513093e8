/*
 * Wraps the GLib interface of JavaScriptCore so that other code works with owned values and
 * explicit outcomes. A ScriptValue holds one reference to an engine value or none, and an empty
 * one stands for undefined. evaluate, call and textOf clear any pending exception, run the engine,
 * then take a new exception out of the context. Calls in the other direction enter through
 * callNativeFunction. Script source and strings going in are made valid UTF-8 first.
 */
#include "platform/web/script_context.h"

#include <jsc/jsc.h>

#include <exception>
#include <utility>

#include "platform/foundation/runloop/thread_checker.h"
#include "platform/foundation/text/text.h"
#include "platform/foundation/text/utf8.h"

namespace plat::web {

namespace {

// Takes ownership of `text`, which must come from GLib's allocator because g_free releases it;
// null gives an empty string.
std::string takeGString(char* text) {
  if (!text) return {};
  std::string result(text);
  g_free(text);
  return result;
}

// Bytes of a GBytes the caller owns, released here.
std::string takeBytes(GBytes* bytes) {
  if (!bytes) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // g_bytes_get_data can return null when there are no bytes; the empty literal keeps a null
  // pointer out of the string constructor.
  std::string result(data ? data : "", data ? size : 0);
  g_bytes_unref(bytes);
  return result;
}

// Every native call lands here: C++ exceptions must never unwind through the
// engine's frames, so they become script exceptions.
JSCValue* callNativeFunction(GPtrArray* arguments, gpointer data) {
  // `data` points at the function inside a NativeFunctionBox, which functions_ keeps at a fixed
  // address.
  const auto& native = *static_cast<const ScriptContext::NativeFunction*>(data);
  JSCContext* context = jsc_context_get_current();
  // The array keeps its own references, so each argument is retained; adopting would release them
  // twice.
  std::vector<ScriptValue> values;
  if (arguments) {
    values.reserve(arguments->len);
    for (guint i = 0; i < arguments->len; ++i)
      values.push_back(ScriptValue::retain(static_cast<JSCValue*>(arguments->pdata[i])));
  }
  try {
    ScriptValue result = native(values);
    // The engine takes over the returned reference, hence release(). An empty result falls through
    // to undefined, as does the path after a throw, where the pending exception is what counts.
    if (result) return result.release();
  } catch (const std::exception& error) {
    jsc_context_throw(context, error.what());
  } catch (...) {
    jsc_context_throw(context, "native function failed");
  }
  return jsc_value_new_undefined(context);
}

// The main thread's machine, made once and never destroyed: every page's
// context lives on it. Tearing a machine down runs engine code that the
// sanitizers of this build misjudge, and one machine is cheaper anyway; the
// heaps of closed pages are collected as the machine allocates.
JSCVirtualMachine* mainThreadMachine() {
  static JSCVirtualMachine* machine = jsc_virtual_machine_new();
  return machine;
}

}  // namespace

std::string toValidUtf8(std::string_view bytes) {
  if (text::isValidUtf8(bytes)) return std::string(bytes);
  std::string result;
  result.reserve(bytes.size() + 8);
  // An invalid sequence becomes one U+FFFD and the scan moves on by the length the decoder
  // reports, so the bytes 61 FF 62 give "a", the replacement character and "b". The loop ends only
  // if that length is at least 1.
  for (size_t offset = 0; offset < bytes.size();) {
    text::Utf8Char character = text::decodeUtf8At(bytes, offset);
    if (character.valid) {
      result.append(bytes.substr(offset, character.byteLength));
    } else {
      text::appendUtf8(result, 0xFFFD);
    }
    offset += character.byteLength;
  }
  return result;
}

std::string textOfData(const Data& data) {
  return toValidUtf8(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

// ScriptValue

ScriptValue ScriptValue::adopt(JSCValue* value) { return ScriptValue(value); }

// Adds a reference, for values borrowed from the engine, whereas adopt takes over one the caller
// already owns. Mixing them up leaks the value or releases it too often.
ScriptValue ScriptValue::retain(JSCValue* value) {
  if (value) g_object_ref(value);
  return ScriptValue(value);
}

ScriptValue::ScriptValue(const ScriptValue& other) : value_(other.value_) {
  if (value_) g_object_ref(value_);
}

ScriptValue& ScriptValue::operator=(const ScriptValue& other) {
  // The temporary takes its new reference before the move assignment drops the old one, which
  // matters when both sides hold the same engine value.
  if (this != &other) *this = ScriptValue(other);
  return *this;
}

ScriptValue::ScriptValue(ScriptValue&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}

ScriptValue& ScriptValue::operator=(ScriptValue&& other) noexcept {
  if (this != &other) {
    if (value_) g_object_unref(value_);
    value_ = std::exchange(other.value_, nullptr);
  }
  return *this;
}

ScriptValue::~ScriptValue() {
  if (value_) g_object_unref(value_);
}

// Leaves this value empty, so the destructor does not drop the reference that now belongs to the
// caller.
JSCValue* ScriptValue::release() { return std::exchange(value_, nullptr); }

bool ScriptValue::isUndefined() const { return !value_ || jsc_value_is_undefined(value_); }
bool ScriptValue::isNull() const { return value_ && jsc_value_is_null(value_); }
bool ScriptValue::isFunction() const { return value_ && jsc_value_is_function(value_); }

std::optional<std::string> ScriptValue::toText() const {
  if (!value_) return std::string("undefined");
  // The conversion can run a toString written in script and so throw; textOf reports that. Bytes
  // rather than a C string preserve text after a NUL.
  GBytes* bytes = jsc_value_to_string_as_bytes(value_);
  if (!bytes) return std::nullopt;
  return takeBytes(bytes);
}

double ScriptValue::toNumber() const { return value_ ? jsc_value_to_double(value_) : 0.0; }

bool ScriptValue::toBoolean() const { return value_ && jsc_value_to_boolean(value_); }

ScriptValue ScriptValue::property(const char* name) const {
  // Anything but an object gives an empty value instead of raising an exception in the context.
  if (!value_ || !jsc_value_is_object(value_)) return {};
  return adopt(jsc_value_object_get_property(value_, name));
}

void ScriptValue::setProperty(const char* name, const ScriptValue& value) const {
  if (!value_ || !jsc_value_is_object(value_)) return;
  if (value) {
    jsc_value_object_set_property(value_, name, value.get());
    return;
  }
  // An empty `value` has no engine value to pass, so undefined is made in the target's own
  // context. Setting it does not take over the reference, which is therefore dropped afterwards.
  JSCValue* undefinedValue = jsc_value_new_undefined(jsc_value_get_context(value_));
  jsc_value_object_set_property(value_, name, undefinedValue);
  g_object_unref(undefinedValue);
}

// ScriptException

std::string ScriptException::describe() const {
  if (sourceUrl.empty()) return message;
  return message + " (" + sourceUrl + ":" + std::to_string(line) + ")";
}

// ScriptContext

struct ScriptContext::NativeFunctionBox {
  NativeFunction native;
};

ScriptContext::ScriptContext() : context_(jsc_context_new_with_virtual_machine(mainThreadMachine())) {
  ThreadChecker::mainThread().assertOnValidThread("ScriptContext");
}

ScriptContext::~ScriptContext() { g_object_unref(context_); }

std::optional<ScriptException> ScriptContext::takeException() {
  JSCException* exception = jsc_context_get_exception(context_);
  if (!exception) return std::nullopt;
  ScriptException result;
  result.message = takeGString(jsc_exception_to_string(exception));
  // The source URI belongs to the exception and the exception to the context, so everything is
  // copied out before the clear below.
  if (const char* source = jsc_exception_get_source_uri(exception)) result.sourceUrl = source;
  result.line = jsc_exception_get_line_number(exception);
  jsc_context_clear_exception(context_);
  return result;
}

ScriptContext::Outcome ScriptContext::evaluate(std::string_view code, std::string_view sourceUrl, unsigned firstLine) {
  ThreadChecker::mainThread().assertOnValidThread("ScriptContext::evaluate");
  // An exception left over from a native call must not be blamed on this script.
  jsc_context_clear_exception(context_);
  // Copied only when it needs repair: the host evaluates a script per command.
  std::string repaired;
  // Views either the caller's code or `repaired`, which is declared outside the branch so that it
  // lasts through the evaluation.
  std::string_view text = code;
  if (!text::isValidUtf8(code)) text = repaired = toValidUtf8(code);
  // The engine needs a NUL-terminated URL, which a string_view does not promise.
  const std::string source(sourceUrl);
  JSCValue* value = jsc_context_evaluate_with_source_uri(context_, text.data(), static_cast<gssize>(text.size()),
                                                         source.empty() ? nullptr : source.c_str(), firstLine);
  Outcome outcome{ScriptValue::adopt(value), takeException()};
  return outcome;
}

ScriptContext::Outcome ScriptContext::call(const ScriptValue& function, const std::vector<ScriptValue>& arguments) {
  ThreadChecker::mainThread().assertOnValidThread("ScriptContext::call");
  // Answered without entering the engine, so the error comes back as an ordinary outcome and none
  // is left pending in the context.
  if (!function.isFunction()) return {undefined(), ScriptException{"TypeError: not a function", {}, 0}};
  jsc_context_clear_exception(context_);
  std::vector<JSCValue*> raw;
  raw.reserve(arguments.size());
  for (const ScriptValue& argument : arguments) raw.push_back(argument ? argument.get() : nullptr);
  // Empty arguments must reach the engine as real undefined values. One is made on first need and
  // shared by such slots; it is declared out here because `raw` only borrows its pointers, which
  // must last until the call is over.
  ScriptValue undefinedValue;
  for (JSCValue*& slot : raw) {
    if (slot) continue;
    if (!undefinedValue) undefinedValue = undefined();
    slot = undefinedValue.get();
  }
  JSCValue* value = jsc_value_function_callv(function.get(), static_cast<guint>(raw.size()), raw.data());
  Outcome outcome{ScriptValue::adopt(value), takeException()};
  return outcome;
}

ScriptValue ScriptContext::undefined() { return ScriptValue::adopt(jsc_value_new_undefined(context_)); }
ScriptValue ScriptContext::null() { return ScriptValue::adopt(jsc_value_new_null(context_)); }
ScriptValue ScriptContext::number(double number) { return ScriptValue::adopt(jsc_value_new_number(context_, number)); }
ScriptValue ScriptContext::object() { return ScriptValue::adopt(jsc_value_new_object(context_, nullptr, nullptr)); }

ScriptValue ScriptContext::string(std::string_view utf8) {
  // From bytes with a length, so that text holding NUL survives.
  std::string text = toValidUtf8(utf8);
  // The bytes are a copy, so `text` need not outlive them; this function's own reference goes once
  // the value is made.
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  JSCValue* value = jsc_value_new_string_from_bytes(context_, bytes);
  g_bytes_unref(bytes);
  return ScriptValue::adopt(value);
}

ScriptValue ScriptContext::function(const char* name, NativeFunction native) {
  // Each function gets its own heap box, so the address handed to the engine stays valid when
  // functions_ grows. No destroy callback is given, so it is functions_ that owns the box.
  functions_.push_back(std::make_unique<NativeFunctionBox>(NativeFunctionBox{std::move(native)}));
  return ScriptValue::adopt(jsc_value_new_function_variadic(context_, name, G_CALLBACK(callNativeFunction),
                                                            &functions_.back()->native, nullptr, JSC_TYPE_VALUE));
}

std::optional<std::string> ScriptContext::textOf(const ScriptValue& value, std::optional<ScriptException>* exception) {
  jsc_context_clear_exception(context_);
  std::optional<std::string> text = value.toText();
  // Taken before the text is looked at: an exception wins over any text and must not stay behind
  // in the context. `exception` may be null, and it is left untouched on success.
  std::optional<ScriptException> thrown = takeException();
  if (thrown) {
    if (exception) *exception = std::move(thrown);
    return std::nullopt;
  }
  if (!text && exception) *exception = ScriptException{"Error: the value has no text", {}, 0};
  return text;
}

}  // namespace plat::web
