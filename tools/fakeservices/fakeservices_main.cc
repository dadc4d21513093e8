// fakeservices: the services the demo application talks to, on 127.0.0.1 at
// the ports the demo's configuration names, printing one line per listening
// service and per event until it is interrupted or its time is up.

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "demo_services.h"
#include "event_log.h"
#include "fakeservices_options.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/runloop/stop_signals.h"
#include "platform/foundation/text/format.h"
#include "service_ports.h"

namespace {

void printHelp() {
  std::printf(
      "%s\n\n"
      "Plays the services the demo application talks to, on 127.0.0.1 only: the push address\n"
      "service (UDP), the push core server (TCP), the push report service, the push registration\n"
      "service and the analytics upload service (HTTP). The push ports come from the bundle's\n"
      "PushConfig.plist, the others from the host table that routes those clients' host names\n"
      "(give hbhost the same file with --hosts). The core server registers and logs the client\n"
      "in and sends it one message a while after its first login. Prints one line per listening\n"
      "service and per event; stops after --seconds, or on an interrupt or a termination signal.\n\n"
      "  --bundle DIR             the application bundle (default: app/demo)\n"
      "  --hosts FILE             the host table (default: app/demo/services.hosts)\n"
      "  --seconds N              stop after N seconds (default: until interrupted)\n"
      "  --message-after SECONDS  send the message this long after the first login (default: 1)\n\n"
      "Exits 0 when stopped, 1 when a service cannot listen (its port is taken), 2 for a bad\n"
      "command line or configuration.\n",
      kFakeServicesUsage);
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  // Skips the program name in argv[0]. A bad command line ends here with status 2, before any
  // configuration is read.
  const std::optional<FakeServicesOptions> options =
      parseFakeServicesOptions(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!options) {
    std::fprintf(stderr, "fakeservices: %s\n%s\n", error.c_str(), kFakeServicesUsage);
    return 2;
  }
  // Help is answered before the configuration is read, so it works without a bundle or a host
  // table.
  if (options->help) {
    printHelp();
    return 0;
  }
  const std::optional<ServicePorts> ports = readServicePorts(options->bundle, options->hosts, error);
  if (!ports) {
    std::fprintf(stderr, "fakeservices: %s\n", error.c_str());
    return 2;
  }

  plat::RunLoop& loop = plat::RunLoop::main();
  // The stop callback captures this local by reference, so it is declared before stopSignals and
  // outlives it. It starts out as the timer's reason, and the signal callback overwrites it.
  const char* stoppedBy = "its time was up";
  std::unique_ptr<plat::StopSignals> stopSignals = plat::StopSignals::install(loop, [&] {
    stoppedBy = "a signal";
    loop.stop();
  });
  if (!stopSignals) {
    std::perror("fakeservices: pipe");
    return 1;
  }

  // Declared outside the try block, so that it outlives the services it is passed to and can still
  // print the closing line.
  EventLog log(stdout);
  // A std::runtime_error thrown while the services start or the loop runs leads to status 1; by
  // then unwinding has destroyed the services, and no "stopped" line is printed.
  try {
    DemoServices services(*ports, plat::durationFromSeconds(options->messageDelay), log, loop);
    plat::TimerHandle stopTimer;
    // Tests whether the option was given, not its value: --seconds 0 still adds a timer, of zero
    // length, while leaving the option out adds none and the loop runs until a signal.
    if (options->seconds) stopTimer = loop.addTimer(plat::durationFromSeconds(*options->seconds), [&] { loop.stop(); });
    loop.run();
    stopTimer.cancel();
  } catch (const std::runtime_error& failure) {
    std::fprintf(stderr, "fakeservices: %s\n", failure.what());
    return 1;
  }
  log.line(std::string("stopped: ") + stoppedBy);
  return 0;
}
