// Steps for the network the device can reach: the reachability that every
// watcher reads (the push client's and the page's), set by hand or given
// back to the machine's own interfaces.

#include <optional>

#include "platform/net/reachability/reachability.h"
#include "scenario/scenario_arguments.h"
#include "scenario/scenario_context.h"
#include "scenario/scenario_step_table.h"

namespace {

struct NamedFlags {
  const char* name;
  std::optional<plat::ReachabilityFlags> flags;  // none: the machine's own
};

const NamedFlags kNetworks[] = {
    {"none", plat::NetworkReachability::flagsForStatus(plat::NetworkStatus::NotReachable)},
    {"wifi", plat::NetworkReachability::flagsForStatus(plat::NetworkStatus::ReachableViaWiFi)},
    {"cellular", plat::NetworkReachability::flagsForStatus(plat::NetworkStatus::ReachableViaCellular)},
    // A cellular link that has to be brought up before it carries anything.
    {"cellular-idle", plat::NetworkReachability::flagsForStatus(plat::NetworkStatus::ReachableViaCellular) |
                          plat::kReachabilityConnectionRequired},
    {"system", std::nullopt},
};

}  // namespace

void addNetworkSteps(ScenarioStepTable& table) {
  table.add({"reachability", "none|wifi|cellular|cellular-idle|system",
             "the network the device reaches changes (system: the machine's own interfaces again)",
             [](std::string_view arguments, std::string& error) -> std::optional<ScenarioAction> {
               const std::vector<std::string> words = scenario::words(arguments);
               for (const NamedFlags& network : kNetworks) {
                 if (words.size() == 1 && words[0] == network.name) {
                   return [network](ScenarioContext& context) -> StepOutcome {
                     plat::NetworkReachability::setTestFlags(network.flags);
                     context.print(std::string("reachability: ") + network.name);
                     return StepDone{};
                   };
                 }
               }
               error = "needs one of: none wifi cellular cellular-idle system";
               return std::nullopt;
             }});
}
