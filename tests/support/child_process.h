#pragma once
// Runs a program to its end in a child process and says how it ended: the
// crash tests need a process that may really die.

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace hbtest {

struct ChildResult {
  bool exited = false;
  int exitCode = -1;    // when it exited
  int signal = 0;       // the signal that ended it, when one did
  std::string output;   // standard output and error, interleaved
};

// Called with the child's process id and all it has printed so far, each
// time more arrives (to signal it once it says it is ready, say).
using ChildOutputWatcher = std::function<void(pid_t child, const std::string& output)>;

// `environment` entries are set in the child on top of this process's
// environment. Waits for the child without a time limit.
ChildResult runChild(const std::string& path, const std::vector<std::string>& arguments,
                     const std::map<std::string, std::string>& environment = {},
                     const ChildOutputWatcher& watcher = {});

// The environment for a child that must meet its own crash handlers: the
// address (or thread) sanitizer otherwise installs its SIGSEGV, SIGBUS and SIGFPE
// handlers first, reports there and exits with status 1, so the process
// would never end by its signal, and a handler chained to it would end the
// chain.
std::map<std::string, std::string> crashingChildEnvironment();

}  // namespace hbtest
