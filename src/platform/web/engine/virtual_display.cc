#include "platform/web/engine/virtual_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/foundation/log/log.h"

namespace plat::web {

namespace {

constexpr const char* kServer = "Xvfb";
// How long the server may take to say which display it took.
constexpr int kStartTimeoutMs = 15000;

struct RunningDisplay {
  pid_t pid = -1;
  std::string name;
  // Until the server has reported its number: where it will.
  int reportFd = -1;
};

RunningDisplay& running() {
  static RunningDisplay display;
  return display;
}

void stopAtExit() {
  RunningDisplay& display = running();
  if (display.pid <= 0) return;
  ::kill(display.pid, SIGTERM);
  ::waitpid(display.pid, nullptr, 0);
  display.pid = -1;
}

Error displayError(int64_t code, const std::string& text) {
  Value::Dictionary info;
  info[kLocalizedDescriptionKey] = text;
  return Error{"VirtualDisplay", code, Value(std::move(info))};
}

bool hasDisplay() {
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

// The server writes the number of the display it took, then a line feed, to
// the descriptor named by -displayfd; it picks a free number itself.
std::optional<std::string> readDisplayNumber(int fd) {
  std::string number;
  pollfd waitFor{fd, POLLIN, 0};
  for (;;) {
    int ready = ::poll(&waitFor, 1, kStartTimeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char buffer[32];
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    for (ssize_t i = 0; i < got; ++i) {
      if (buffer[i] == '\n') return number.empty() ? std::nullopt : std::optional(number);
      if (buffer[i] < '0' || buffer[i] > '9') return std::nullopt;
      number += buffer[i];
    }
  }
}

// Starts the server without waiting for it; it reports its number on the
// pipe whose read end is kept in `display.reportFd`.
bool launch(RunningDisplay& display, Error* error) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    if (error) *error = displayError(errno, std::string("cannot make a pipe: ") + std::strerror(errno));
    return false;
  }
  const std::string fdText = std::to_string(pipeFds[1]);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    if (error) *error = displayError(errno, std::string("cannot start ") + kServer);
    return false;
  }
  if (pid == 0) {
    // Only what is safe between fork and exec. The server goes with us, even
    // when we are killed; it keeps the write end open to report its number.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    ::fcntl(pipeFds[1], F_SETFD, 0);
    int devNull = ::open("/dev/null", O_RDWR);
    if (devNull >= 0) {
      ::dup2(devNull, STDIN_FILENO);
      ::dup2(devNull, STDOUT_FILENO);
      ::dup2(devNull, STDERR_FILENO);
    }
    // A screen larger than any device's; windows are offscreen anyway. Nothing
    // here draws with GL through the display (the engine draws in software, the
    // host's GL needs no display), and setting GL up costs the server half a second.
    ::execlp(kServer, kServer, "-displayfd", fdText.c_str(), "-screen", "0", "1280x1280x24", "-nolisten", "tcp",
             "-noreset", "-nocursor", "-extension", "GLX", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  display.pid = pid;
  display.reportFd = pipeFds[0];
  return true;
}

// Waits for the launched server's number and makes it the process's display.
bool finishStart(RunningDisplay& display, Error* error) {
  std::optional<std::string> number = readDisplayNumber(display.reportFd);
  ::close(display.reportFd);
  display.reportFd = -1;
  if (!number) {
    ::kill(display.pid, SIGTERM);
    ::waitpid(display.pid, nullptr, 0);
    display.pid = -1;
    if (error) {
      *error = displayError(1, std::string("no display is set and a virtual one (") + kServer +
                                   ") could not be started; install xvfb or set DISPLAY");
    }
    return false;
  }
  display.name = ":" + *number;
  ::setenv("DISPLAY", display.name.c_str(), 1);
  std::atexit(stopAtExit);
  log("VirtualDisplay: started %s on %s", kServer, display.name.c_str());
  return true;
}

std::mutex& displayMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

void VirtualDisplay::startEarly() {
  std::lock_guard lock(displayMutex());
  RunningDisplay& display = running();
  if (hasDisplay() || display.pid > 0) return;
  // A failure shows again, and is reported, when the display is needed.
  if (!launch(display, nullptr)) display = RunningDisplay{};
}

bool VirtualDisplay::ensure(Error* error) {
  std::lock_guard lock(displayMutex());
  RunningDisplay& display = running();
  if (display.reportFd < 0) {
    if (hasDisplay()) return true;
    if (!launch(display, error)) return false;
  }
  return finishStart(display, error);
}

std::optional<std::string> VirtualDisplay::started() {
  const RunningDisplay& display = running();
  if (display.pid <= 0 || display.name.empty()) return std::nullopt;
  return display.name;
}

}  // namespace plat::web
