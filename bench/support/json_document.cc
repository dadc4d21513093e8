/*
 * Makes the fixed inputs of the JSON benchmarks, deriving all content from loop indexes so that
 * runs can be compared. The large document goes round once: built as a value, written to text,
 * then parsed back, and callers get the parsed copy. The shape documents come straight from a
 * table of builders and are made together at the first request, after the large one. Everything
 * handed out is a reference to a function-local static, so it is built once and can be used while
 * other files' statics are initialised.
 */
#include "support/json_document.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "serviceclient/JsonParser.h"
#include "serviceclient/JsonWriter.h"

namespace hbbench {

namespace {

// At roughly 360 bytes of text a record, this gives the 4.5 MB.
constexpr int kRecords = 12400;

const char* const kWords[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"};

// Three records in eight need escaping or hold non-ASCII text; the rest are plain, such as "plain
// note number 11 about delta" for 11.
std::string noteFor(int index) {
  switch (index % 8) {
    case 0: return "Line one\nline two\t\"quoted\" \\ path/to/file";
    case 1: return "Grüße aus Zürich – 東京 ☕";
    // The space after \x1f ends the escape: a hex escape takes every hex digit that follows, and
    // the b of "bytes" is one.
    case 2: return std::string("control \x01 and \x1f bytes");
    default: return "plain note number " + std::to_string(index) + " about " + kWords[index % 8];
  }
}

// Holds three to six tags, wrapping round the word list: record 5 gets foxtrot, golf, hotel and
// alpha.
plat::Value record(int index) {
  plat::Value::Array tags;
  for (int t = 0; t < 3 + index % 4; ++t) tags.emplace_back(std::string(kWords[(index + t) % 8]));
  plat::Value::Array history;
  for (int h = 0; h < 4; ++h) history.emplace_back(static_cast<long long>(index) * 1000 + h * 37);

  // Fractions only: both writers give a whole double as a different text.
  plat::Value location = plat::Value::dictionary({
      {"lat", 31.23045 + index * 0.0001},
      {"lng", 121.47375 - index * 0.0001},
      {"accuracy", 12.5},
  });
  // The 0.125 keeps the score from ever being whole: record 4 gets 3.125 where 0.75 alone would
  // give 3.
  return plat::Value::dictionary({
      {"id", static_cast<long long>(index)},
      {"device_token", "0f1e2d3c4b5a69788796a5b4c3d2e1f0" + std::to_string(index)},
      {"name", std::string("user ") + kWords[index % 8] + " " + std::to_string(index)},
      {"note", noteFor(index)},
      {"score", index * 0.75 + 0.125},
      {"active", index % 3 != 0},
      {"parent", plat::Value::null()},
      {"tags", plat::Value(std::move(tags))},
      {"history", plat::Value(std::move(history))},
      {"location", std::move(location)},
      {"created", 1700000000000LL + index * 1000LL},
  });
}

plat::Value builtDocument() {
  plat::Value::Array records;
  records.reserve(kRecords);
  for (int i = 0; i < kRecords; ++i) records.push_back(record(i));
  return plat::Value::dictionary({{"version", 3}, {"records", plat::Value(std::move(records))}});
}

}  // namespace

const std::string& largeJsonText() {
  static const std::string text = serviceclient::JsonWriter().stringWithObject(builtDocument()).value_or("");
  return text;
}

const plat::Value& largeJsonDocument() {
  // Asking for the text first means the tree it was written from is already freed when parsing
  // starts.
  static const plat::Value document =
      serviceclient::JsonParser().objectWithString(largeJsonText()).value_or(plat::Value());
  return document;
}

namespace {

// {"level":{"level":…{"level":"bottom"}…}}, built by moving: copying a deep
// value recurses once per level.
plat::Value deepObjects(int levels) {
  plat::Value value("bottom");
  // Works from the inside out: two levels give {"level":{"level":"bottom"}}.
  for (int i = 0; i < levels; ++i) {
    plat::Value::Dictionary outer;
    outer.emplace("level", std::move(value));
    value = plat::Value(std::move(outer));
  }
  return value;
}

plat::Value wideArray() {
  plat::Value::Array items;
  for (int i = 0; i < 100000; ++i) {
    switch (i % 4) {
      // Here i is a multiple of 4, so only alpha and echo occur.
      case 0: items.emplace_back(std::string(kWords[i % 8])); break;
      case 1: items.emplace_back(i % 3 == 0); break;
      case 2: items.emplace_back(plat::Value::null()); break;
      default: items.emplace_back(plat::Value::dictionary()); break;
    }
  }
  return plat::Value(std::move(items));
}

// One string of about 1 MB: plain prose, or prose with a quotation, a line
// break, a control byte or a non-ASCII character every few words.
plat::Value longString(bool escaped) {
  std::string text;
  // Stops at the first length of 1,048,576 bytes or more, so the last word and note may run past
  // it.
  for (int i = 0; text.size() < (1u << 20); ++i) {
    text += kWords[i % 8];
    text += ' ';
    // Every third word brings the next of the three special notes: words 0, 3 and 6 take notes 0,
    // 1 and 2, and word 9 starts again.
    if (escaped && i % 3 == 0) text += noteFor((i / 3) % 3);
  }
  return plat::Value::array({plat::Value(std::move(text))});
}

// Integers of every size and fractions, as a client's records hold them, or
// fractions alone.
plat::Value manyNumbers(bool withIntegers) {
  plat::Value::Array numbers;
  for (int i = 1; i <= 100000; ++i) {
    if (withIntegers && i % 2 == 0) {
      // Widened before multiplying, since the products outgrow 32 bits: 28 gives 3,456,785,092.
      // Small even numbers come out negative, as 2 gives -4926.
      numbers.emplace_back(static_cast<long long>(i) * (i % 7 == 0 ? 123456789LL : 37) - 5000);
    } else {
      // Exact binary fractions: both writers give these their shortest
      // digits (the library's not always for others).
      numbers.emplace_back(i + i / 1024.0);
    }
  }
  return plat::Value(std::move(numbers));
}

using ShapeBuilder = plat::Value (*)();

// A row added here gets both a name and a document, and through the name its own write benchmark.
// The lambdas capture nothing, which lets them convert to plain function pointers.
const std::vector<std::pair<std::string, ShapeBuilder>>& shapeBuilders() {
  static const std::vector<std::pair<std::string, ShapeBuilder>> builders = {
      {"deep_objects_2", [] { return deepObjects(2); }},
      {"deep_objects_8", [] { return deepObjects(8); }},
      {"deep_objects_60", [] { return deepObjects(60); }},
      {"deep_objects_500", [] { return deepObjects(500); }},
      {"wide_array", wideArray},
      {"long_string", [] { return longString(false); }},
      {"long_string_escaped", [] { return longString(true); }},
      {"many_numbers", [] { return manyNumbers(true); }},
      {"many_fractions", [] { return manyNumbers(false); }},
  };
  return builders;
}

}  // namespace

const std::vector<std::string>& jsonShapeNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> listed;
    // Takes the names without calling a builder, so listing them stays cheap.
    for (const auto& [name, build] : shapeBuilders()) listed.push_back(name);
    return listed;
  }();
  return names;
}

const plat::Value& jsonShapeDocument(const std::string& name) {
  static const std::map<std::string, plat::Value> documents = [] {
    // Called for its effect alone: the large document must take its memory before the shapes take
    // theirs.
    largeJsonDocument();
    std::map<std::string, plat::Value> built;
    for (const auto& [shapeName, build] : shapeBuilders()) built.emplace(shapeName, build());
    return built;
  }();
  // An unknown name throws std::out_of_range.
  return documents.at(name);
}

namespace {
// The call is what counts: it forces the parse during static initialisation instead of at the
// first benchmark that asks.
const bool kParsedAtStart = !largeJsonDocument().isAbsent();
}  // namespace

}  // namespace hbbench
