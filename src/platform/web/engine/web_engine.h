#pragma once
// The browser engine behind every web view of the process: one engine
// context (and so one set of engine processes) shared by all web views, the
// toolkit it draws with on a display (a private virtual one when none is
// set), GLib's main context run by the main thread's run loop, the engine's
// storage under the application's Library folder, and the extension in its
// web processes that hands the host every request of a page before it goes
// out (see channel/engine_channel.h). Main thread only.

#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/foundation/value/error.h"
#include "platform/web/engine/glib_event_source.h"

namespace plat {
struct DeviceProfile;
}

namespace plat::web {

class EngineRequestBroker;

// The application's default that says whether its web storage is kept where
// the device's backup sees it.
inline constexpr const char* kStoreWebDataForBackupKey = "WebKitStoreWebDataForBackup";

// Where the engine keeps what pages store. The defaults put local storage
// where the web-storage backup keeps it live (a file per origin such as
// "file__0.localstorage"): Library/WebKit/LocalStorage while the
// application's kStoreWebDataForBackupKey default is on, else Library/Caches;
// IndexedDB under Library/WebKit and the engine's caches under
// Library/Caches/WebKit.
struct WebEngineStorage {
  std::filesystem::path dataDirectory;
  std::filesystem::path cacheDirectory;
  std::filesystem::path localStorageDirectory;
  std::filesystem::path indexedDbDirectory;

  // Under the current application's sandbox.
  static WebEngineStorage forCurrentApplication();
  // All under one folder (tests, whose devices come and go, share one).
  static WebEngineStorage under(const std::filesystem::path& folder);
};

class WebEngine {
 public:
  // The process's engine, started on first use: null (with `error`) when it
  // cannot start (no display can be had, the toolkit fails).
  static WebEngine* shared(Error* error = nullptr);
  // Sets where the engine keeps storage; only before it starts (false after).
  static bool setStorage(WebEngineStorage storage);
  // The engine's device scale (the device profile's screen scale when it
  // started; the toolkit's scale is fixed for the process).
  double scale() const { return scale_; }
  // Follows the device's appearance (light or dark), which the pages see as
  // prefers-color-scheme; a change reaches the pages already shown too.
  void applyAppearance(const DeviceProfile& profile);

  WebKitWebContext* context() const { return context_; }
  // A view that never shows a page, to which every web view is related: the
  // views then share one web process.
  WebKitWebView* rootView() const { return rootView_; }
  GlibEventSource& events() { return *events_; }
  EngineRequestBroker& requests() { return *requests_; }

  ~WebEngine();
  WebEngine(const WebEngine&) = delete;
  WebEngine& operator=(const WebEngine&) = delete;

 private:
  WebEngine() = default;
  [[nodiscard]] bool start(const WebEngineStorage& storage, Error* error);

  double scale_ = 1;
  std::shared_ptr<GlibEventSource> events_;
  std::unique_ptr<EngineRequestBroker> requests_;
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* rootView_ = nullptr;
};

}  // namespace plat::web
