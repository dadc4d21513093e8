/*
 * Picks the callback scripts out of all those evaluated and takes each apart with one regular
 * expression.
 */
#include "plugins/support/page_answers.h"

#include <regex>

#include "platform/foundation/json/json.h"

namespace hbtest {

std::vector<PageAnswer> pageAnswers(const FakeWebView& page) {
  // The keep flag is tied to the end of the script, so commas inside the message stay part of it.
  static const std::regex kCallback(
      R"(^hybrid\.require\('hybrid/exec'\)\.nativeCallback\('([^']*)',(-?\d+),(.*),([01])\)$)");
  std::vector<PageAnswer> found;
  for (const std::string& script : page.evaluatedScripts()) {
    std::smatch match;
    if (!std::regex_match(script, match, kCallback)) continue;
    std::optional<plat::Value> message = plat::json::read(match[3].str(), true);
    found.push_back({match[1].str(), std::stoi(match[2].str()), message.value_or(plat::Value()), match[4] == "1"});
  }
  return found;
}

}  // namespace hbtest
