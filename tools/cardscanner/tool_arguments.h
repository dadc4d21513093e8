#pragma once
// The command line of the card tools: one optional leading operand (a file or
// folder), then "--name value" options and "--name" flags in any order. Bad
// input ends the tool with its usage line instead of being ignored.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace cardtool {

class Arguments {
 public:
  // `usage` follows the program's name on the usage line.
  explicit Arguments(std::string usage) : usage_(std::move(usage)) {}

  // Each target keeps its value unless the command line sets it.
  Arguments& operand(std::string* target);
  Arguments& option(const char* name, int* target);
  Arguments& option(const char* name, uint64_t* target);
  Arguments& option(const char* name, float* target);  // a finite number
  Arguments& option(const char* name, std::string* target);
  Arguments& flag(const char* name, bool* target);

  // Fills the targets. False, after printing the problem and the usage line,
  // for a missing operand, an unknown name, a missing or malformed value.
  bool parse(int argc, char** argv) const;

 private:
  enum class Kind { Int, Unsigned, Real, Text, Flag };
  struct Option {
    std::string name;
    Kind kind;
    void* target;
  };

  std::string usage_;
  std::string* operand_ = nullptr;
  std::vector<Option> options_;
};

// main() of a tool: runs `run`; an exception that escapes it is printed with
// the program's name and ends the tool with status 1.
int runTool(int argc, char** argv, int (*run)(int argc, char** argv));

}  // namespace cardtool
