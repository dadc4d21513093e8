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
// before the fault), handled-fault (the handlers are installed at process
// start, then a handler that repairs faults on a page of its own: one such
// fault is repaired and "recovered" printed, then a fault elsewhere).

#include <fcntl.h>
#include <sys/mman.h>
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
void* g_repairablePage = nullptr;
struct sigaction g_beforeRepairer {};

void foreignHandler(int) {
  const int fd = ::open(g_marker, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd >= 0) {
    (void)::write(fd, "foreign\n", 8);
    ::close(fd);
  }
}

// Like a script engine's guard pages: a fault on its own page is repaired;
// any other goes to the handler that was there before.
void repairingHandler(int signal, siginfo_t* info, void* context) {
  auto* page = static_cast<char*>(g_repairablePage);
  auto* address = static_cast<char*>(info->si_addr);
  if (address >= page && address < page + 4096) {
    ::mprotect(page, 4096, PROT_READ | PROT_WRITE);
    return;
  }
  g_beforeRepairer.sa_sigaction(signal, info, context);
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
  if (action == "handled-fault") {
    plat::CrashCapture::installProcessHandlers();
    g_repairablePage = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    struct sigaction repairer {};
    repairer.sa_sigaction = repairingHandler;
    repairer.sa_flags = SA_SIGINFO;
    sigemptyset(&repairer.sa_mask);
    ::sigaction(SIGSEGV, &repairer, &g_beforeRepairer);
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
  } else if (action == "handled-fault") {
    *static_cast<volatile int*>(g_repairablePage) = 1;
    std::printf("recovered\n");
    std::fflush(stdout);
    hbtest::writeToAnInaccessiblePage();
  } else if (action == "release-then-segv") {
    capture.reset();
    hbtest::writeToAnInaccessiblePage();
  }
  return 4;
}
