#include "support/json_document.h"

#include <string>

#include "serviceclient/JsonParser.h"
#include "serviceclient/JsonWriter.h"

namespace hbbench {

namespace {

constexpr int kRecords = 12400;

const char* const kWords[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"};

std::string noteFor(int index) {
  switch (index % 8) {
    case 0: return "Line one\nline two\t\"quoted\" \\ path/to/file";
    case 1: return "Grüße aus Zürich – 東京 ☕";
    case 2: return std::string("control \x01 and \x1f bytes");
    default: return "plain note number " + std::to_string(index) + " about " + kWords[index % 8];
  }
}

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
  static const plat::Value document =
      serviceclient::JsonParser().objectWithString(largeJsonText()).value_or(plat::Value());
  return document;
}

namespace {
const bool kParsedAtStart = !largeJsonDocument().isAbsent();
}  // namespace

}  // namespace hbbench
