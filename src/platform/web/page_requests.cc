/*
 * Turns URL loads into the results a page's XMLHttpRequest object reads, and keeps the
 * asynchronous ones cancellable. sendAsync starts a load and files its task in inFlight_ under the
 * caller's id; whichever removes that entry first, the completion or a cancelling call, decides
 * whether the page hears of the load. The synchronous and the asynchronous path both build their
 * answer with XhrResult::of. The completion holds the map only weakly, so destroying the object
 * silences loads still under way.
 */
#include "platform/web/page_requests.h"

#include <utility>

#include "platform/web/script_context.h"

namespace plat::web {

namespace {

// An unlisted status gives an empty phrase rather than null, because the result is assigned to a
// std::string.
const char* reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 413:
      return "Payload Too Large";
    case 415:
      return "Unsupported Media Type";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "";
  }
}

}  // namespace

XhrResult XhrResult::of(const UrlLoadResult& load) {
  XhrResult result;
  // An HTTP error is not a failure here: a 404 that has a response gives failed = false, status
  // 404 and "Not Found".
  if (load.error || !load.response) {
    result.failed = true;
    result.errorText = load.error ? load.error->localizedDescription() : "no response";
    return result;
  }
  const UrlResponse& response = *load.response;
  result.status = response.statusCode;
  result.statusText = reasonPhrase(response.statusCode);
  for (const auto& [name, value] : response.headerFields) result.headers += name + ": " + value + "\r\n";
  result.body = textOfData(load.data);
  return result;
}

void PageRequests::sendAsync(int64_t id, UrlRequest request, Completion completion) {
  std::weak_ptr<std::map<int64_t, std::shared_ptr<UrlLoadTask>>> weakInFlight = inFlight_;
  auto task = UrlLoadingSystem::shared().load(
      std::move(request),
      [weakInFlight, id, completion = std::move(completion)](UrlLoadResult load) {
        auto inFlight = weakInFlight.lock();
        // Aborted, or the page is gone: a cancelled load still completes once.
        if (!inFlight || inFlight->erase(id) == 0) return;
        completion(id, XhrResult::of(load));
      },
      DispatchQueue::main());
  (*inFlight_)[id] = std::move(task);
}

XhrResult PageRequests::sendSync(UrlRequest request) {
  return XhrResult::of(UrlLoadingSystem::shared().sendSynchronousRequest(std::move(request)));
}

void PageRequests::abort(int64_t id) {
  auto found = inFlight_->find(id);
  if (found == inFlight_->end()) return;
  // The entry leaves the map before cancel() runs, so the completion finds no id to erase and
  // stays silent. The local pointer keeps the task alive meanwhile.
  std::shared_ptr<UrlLoadTask> task = std::move(found->second);
  inFlight_->erase(found);
  task->cancel();
}

void PageRequests::cancelAll() {
  // Emptying the map first silences the completions and leaves the loop a local map that no
  // reentrant call can change.
  auto inFlight = std::exchange(*inFlight_, {});
  for (auto& [id, task] : inFlight) task->cancel();
}

}  // namespace plat::web
