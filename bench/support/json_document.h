#pragma once
// A JSON document of about 4.5 MB as the service clients exchange them:
// records with text (some of it escaped or non-ASCII), integers, fractions,
// booleans, nulls and nested objects. Same content on every call.

#include <string>
#include <vector>

#include "platform/foundation/value/value.h"

namespace hbbench {

// The document's text, as our writer writes it.
const std::string& largeJsonText();
// The document as our parser reads that text, laid out in memory as a
// received document is. Parsed once, at start-up, before other benchmarks
// scatter the heap: a writer's speed depends on that layout, and the
// library's copy is parsed right after it.
const plat::Value& largeJsonDocument();

// Documents of one shape each, where a writer's cost per byte differs from
// the large document's: objects nested one key a level, wide arrays, long
// strings, many numbers (or fractions alone). Each is built as a client
// builds what it sends, on first use (after the large document, whose
// layout matters).
const std::vector<std::string>& jsonShapeNames();
const plat::Value& jsonShapeDocument(const std::string& name);

}  // namespace hbbench
