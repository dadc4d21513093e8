/*
 * Starts a program with posix_spawn and gathers what it prints through one pipe shared by its
 * standard output and error. The parent reads until every write end is closed, then waits for the
 * process and translates its status into an exit code or a signal.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace hbtest {

ChildResult runChild(const std::string& path, const std::vector<std::string>& arguments,
                     const std::map<std::string, std::string>& environment, const ChildOutputWatcher& watcher) {
  // A map keeps one value per name, so the caller's entries, written second, replace inherited
  // ones.
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const size_t equals = text.find('=');
    if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : environment) merged[name] = value;
  std::vector<std::string> environmentLines;
  for (const auto& [name, value] : merged) environmentLines.push_back(name + "=" + value);

  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // Pointers are taken only once environmentLines is complete, since growing that vector could
  // move its strings.
  std::vector<char*> envp;
  for (const std::string& line : environmentLines) envp.push_back(const_cast<char*>(line.c_str()));
  envp.push_back(nullptr);

  int pipeFds[2];
  // Close-on-exec keeps the original descriptors out of the child; the copies made by dup2 stay
  // open there.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  pid_t pid = -1;
  // The path is used as given, with no search of PATH, and failure is reported by the return
  // value.
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (spawned != 0) {
    ::close(pipeFds[0]);
    throw std::runtime_error("cannot start " + path);
  }
  ChildResult result;
  char chunk[4096];
  for (;;) {
    const ssize_t count = ::read(pipeFds[0], chunk, sizeof chunk);
    if (count > 0) {
      result.output.append(chunk, static_cast<size_t>(count));
      // The watcher runs between reads, so it can signal the child while the child is still
      // running.
      if (watcher) watcher(pid, result.output);
    } else if (count == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.exited = true;
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

std::map<std::string, std::string> crashingChildEnvironment() {
  // The same flags for whichever sanitizer the build has (each reads only its own variable).
  const std::string ownHandlers = "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0";
  return {{"ASAN_OPTIONS", ownHandlers}, {"TSAN_OPTIONS", ownHandlers}};
}

}  // namespace hbtest
