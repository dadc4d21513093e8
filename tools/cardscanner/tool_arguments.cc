/*
 * Turns a command line into typed values written straight into the caller's variables. The chained
 * registration calls record a name, a kind and an untyped pointer for each option; parse then
 * looks names up in that table and uses the kind to pick the reader and the cast. Registration
 * must therefore come before parse, and the targets must still be alive when it runs.
 */
#include "tool_arguments.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace cardtool {

namespace {

// Clearing errno first matters because strtol sets it on overflow but never resets it. Where long
// has 64 bits, 3000000000 converts without error and only the INT_MAX comparison rejects it.
bool readInt(const char* text, int* out) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || value < INT_MIN || value > INT_MAX) return false;
  *out = static_cast<int>(value);
  return true;
}

bool readUnsigned(const char* text, uint64_t* out) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  // strtoull accepts a minus sign and wraps the result, so "-1" would otherwise arrive as
  // 18446744073709551615.
  if (end == text || *end != '\0' || errno != 0 || text[0] == '-') return false;
  *out = value;
  return true;
}

bool readReal(const char* text, float* out) {
  char* end = nullptr;
  errno = 0;
  const float value = std::strtof(text, &end);
  // strtof parses "inf" and "nan" successfully, so finiteness needs its own test.
  if (end == text || *end != '\0' || errno != 0 || !std::isfinite(value)) return false;
  *out = value;
  return true;
}

}  // namespace

Arguments& Arguments::operand(std::string* target) {
  operand_ = target;
  return *this;
}

Arguments& Arguments::option(const char* name, int* target) {
  options_.push_back({name, Kind::Int, target});
  return *this;
}

Arguments& Arguments::option(const char* name, uint64_t* target) {
  options_.push_back({name, Kind::Unsigned, target});
  return *this;
}

Arguments& Arguments::option(const char* name, float* target) {
  options_.push_back({name, Kind::Real, target});
  return *this;
}

Arguments& Arguments::option(const char* name, std::string* target) {
  options_.push_back({name, Kind::Text, target});
  return *this;
}

Arguments& Arguments::flag(const char* name, bool* target) {
  options_.push_back({name, Kind::Flag, target});
  return *this;
}

bool Arguments::parse(int argc, char** argv) const {
  const char* program = argc > 0 ? argv[0] : "tool";
  auto fail = [&](const std::string& problem) {
    std::fprintf(stderr, "%s\nusage: %s %s\n", problem.c_str(), program, usage_.c_str());
    return false;
  };
  int next = 1;
  if (operand_) {
    if (argc < 2 || argv[1][0] == '-') return fail("missing operand");
    *operand_ = argv[1];
    next = 2;
  }
  for (int i = next; i < argc; ++i) {
    const std::string name = argv[i];
    const Option* option = nullptr;
    // The scan runs to the end, so the last registration of a repeated name wins.
    for (const Option& candidate : options_) {
      if (candidate.name == name) option = &candidate;
    }
    if (!option) return fail("unknown argument " + name);
    if (option->kind == Kind::Flag) {
      *static_cast<bool*>(option->target) = true;
      continue;
    }
    if (i + 1 >= argc) return fail(name + " needs a value");
    // The value is taken even if it starts with a dash, which lets "--name -5" set an int.
    const char* value = argv[++i];
    bool ok = true;
    switch (option->kind) {
      case Kind::Int: ok = readInt(value, static_cast<int*>(option->target)); break;
      case Kind::Unsigned: ok = readUnsigned(value, static_cast<uint64_t*>(option->target)); break;
      case Kind::Real: ok = readReal(value, static_cast<float*>(option->target)); break;
      case Kind::Text: *static_cast<std::string*>(option->target) = value; break;
      case Kind::Flag: break;
    }
    // Targets filled by earlier arguments keep their new values when a later one fails.
    if (!ok) {
      return fail(name + (option->kind == Kind::Real ? " takes a number" : " takes a whole number") + ", not \"" +
                  value + "\"");
    }
  }
  return true;
}

int runTool(int argc, char** argv, int (*run)(int argc, char** argv)) {
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", argc > 0 ? argv[0] : "tool", error.what());
    return 1;
  }
}

}  // namespace cardtool
