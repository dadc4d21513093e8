// A process that installs crash capture and then crashes as asked, for the
// crash-capture tests.
//
//   platform_crash_child ACTION RECORD_FILE [ARGUMENT]
//
// ACTION: segv-worker (a write to an inaccessible page on a worker thread), throw-worker (an
// uncaught exception on a worker thread), abort, pipe (SIGPIPE, which is not
// a crash), foreign-first MARKER (a handler of its own installed before the
// capture writes MARKER when it runs), two-captures SECOND_FILE (a second
// capture into SECOND_FILE), release-then-segv (the capture is released
// before the fault).

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/diagnostics/crash_capture.h"
#include "support/page_fault.h"

namespace {

const char* g_marker = nullptr;

void foreignHandler(int) {
  const int fd = ::open(g_marker, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd >= 0) {
    (void)::write(fd, "foreign\n", 8);
    ::close(fd);
  }
}

void onWorker(void (*work)()) {
  std::thread worker(work);
  worker.join();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s ACTION RECORD_FILE [ARGUMENT]\n", argv[0]);
    return 2;
  }
  const std::string action = argv[1];
  if (action == "foreign-first") {
    g_marker = argv[3];
    struct sigaction foreign {};
    foreign.sa_handler = foreignHandler;
    sigemptyset(&foreign.sa_mask);
    ::sigaction(SIGSEGV, &foreign, nullptr);
  }
  plat::Error error;
  std::unique_ptr<plat::CrashCapture> capture = plat::CrashCapture::install(argv[2], {{"run", "child"}}, &error);
  if (!capture) {
    std::fprintf(stderr, "%s\n", error.description().c_str());
    return 3;
  }
  std::unique_ptr<plat::CrashCapture> second;
  if (action == "two-captures") second = plat::CrashCapture::install(argv[3]);

  if (action == "segv-worker" || action == "foreign-first" || action == "two-captures") {
    onWorker(hbtest::writeToAnInaccessiblePage);
  } else if (action == "throw-worker") {
    onWorker([] { throw std::runtime_error("worker gave up\non two lines"); });
  } else if (action == "abort") {
    std::abort();
  } else if (action == "pipe") {
    ::raise(SIGPIPE);
  } else if (action == "release-then-segv") {
    capture.reset();
    hbtest::writeToAnInaccessiblePage();
  }
  return 4;
}
