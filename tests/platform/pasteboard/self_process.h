#pragma once
// Runs this test executable again as a second process of the same device,
// running one test that the normal run leaves out (its name starts with
// DISABLED_), so that tests can prove what two processes see of each other.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace hbtest {

class SelfProcess {
 public:
  using Environment = std::vector<std::pair<std::string, std::string>>;

  // Starts the child at once. Its output goes to `outputFile`, which the
  // parent shows when the child fails.
  SelfProcess(const std::string& testName, const Environment& extra, std::filesystem::path outputFile)
      : outputFile_(std::move(outputFile)) {
    std::vector<std::string> arguments = {"/proc/self/exe", "--gtest_filter=" + testName,
                                          "--gtest_also_run_disabled_tests"};
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
      const std::string variable(*entry);
      bool replaced = false;
      for (const auto& [name, value] : extra) replaced = replaced || variable.rfind(name + "=", 0) == 0;
      if (!replaced) variables.push_back(variable);
    }
    for (const auto& [name, value] : extra) variables.push_back(name + "=" + value);

    std::vector<char*> argv = pointers(arguments);
    std::vector<char*> envp = pointers(variables);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // /proc/self/exe is resolved in the child, after the exec starts: it names this executable.
    const int result = posix_spawn(&pid_, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) pid_ = -1;
  }

  ~SelfProcess() {
    if (pid_ > 0) wait();
  }
  SelfProcess(const SelfProcess&) = delete;
  SelfProcess& operator=(const SelfProcess&) = delete;

  // Waits for the child; true when it ran and its test passed.
  bool wait() {
    if (pid_ <= 0) return false;
    int status = 0;
    pid_t waited;
    do {
      waited = ::waitpid(pid_, &status, 0);
    } while (waited < 0 && errno == EINTR);
    pid_ = 0;
    const bool passed = waited > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!passed) std::cerr << "child process failed; its output:\n" << output() << std::endl;
    return passed;
  }

  // The child's process id while it runs (for a test that kills it).
  pid_t pid() const { return pid_; }

  std::string output() const {
    std::ifstream in(outputFile_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  static std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
  }

  pid_t pid_ = -1;
  std::filesystem::path outputFile_;
};

}  // namespace hbtest
