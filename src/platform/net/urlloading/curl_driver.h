#pragma once
// Internal to the URL-loading system: runs libcurl's multi interface inside a
// run loop, curl's sockets as descriptor sources and its timeout as a timer.

#include <curl/curl.h>

#include <cstdint>
#include <functional>
#include <map>

#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/runloop/timer.h"

namespace plat::detail {

// Owned by and used on the thread of one run loop. Transfers progress only
// while that loop runs; nothing here blocks it.
class CurlDriver {
 public:
  explicit CurlDriver(RunLoop& loop);
  ~CurlDriver();
  CurlDriver(const CurlDriver&) = delete;
  CurlDriver& operator=(const CurlDriver&) = delete;

  // Starts a configured easy handle; `done` runs on the loop with curl's
  // result once the transfer ends (never from inside add()). The caller keeps
  // owning the handle.
  using Done = std::function<void(CURLcode)>;
  void add(CURL* easy, Done done);
  // Stops a transfer without calling its `done`; does nothing for handles not
  // (or no longer) added. Never call it from inside a curl callback.
  void remove(CURL* easy);

 private:
  static int onSocket(CURL* easy, curl_socket_t socket, int what, void* driver, void* socketData);
  static int onTimer(CURLM* multi, long timeoutMs, void* driver);
  void onSocketReady(curl_socket_t socket, unsigned events);
  void onTimeout();
  void finishDoneTransfers();

  RunLoop& loop_;
  CURLM* multi_ = nullptr;
  std::map<curl_socket_t, FdSourceHandle> sources_;
  Timer timer_;
  std::map<CURL*, Done> transfers_;
};

// The platform's error code for a failed transfer.
int64_t urlErrorCodeForCurl(CURLcode code);

// Initialises libcurl and the TLS library under it, once per process. What
// that keeps for the calling thread lives as long as the thread: call it
// from one that lives as long as the process.
void initialiseCurlOnce();

// Frees what the TLS library under libcurl keeps for the calling thread. It
// frees that only when the thread says it stops, so a thread that ends before
// the process calls this last.
void releaseCurlThreadState();

}  // namespace plat::detail
