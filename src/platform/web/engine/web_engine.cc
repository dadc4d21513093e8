/*
 * Starts the process's single web engine on the first call of shared() and hands out the same one
 * afterwards. start() works in a fixed order: display and environment, then the toolkit, then the
 * request broker, whose socket path goes into the web context, and last the sandbox settings and
 * the root view. The outcome, good or bad, stays in one slot, so a failed start is not tried
 * again. Storage folders come from setStorage() when it was called in time, otherwise from the
 * application's own folders.
 */
#include "platform/web/engine/web_engine.h"

#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "platform/device/device_profile.h"
#include "platform/foundation/bundle/bundle.h"
#include "platform/foundation/defaults/user_defaults.h"
#include "platform/foundation/files/device.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/foundation/sandbox/sandbox.h"
#include "platform/web/channel/engine_channel.h"
#include "platform/web/engine/request_broker.h"
#include "platform/web/engine/virtual_display.h"

#ifndef HB_WEB_EXTENSION_DIR
#error "HB_WEB_EXTENSION_DIR names the folder that holds the engine extension"
#endif

namespace plat::web {

namespace {

constexpr const char* kExtensionDirVariable = "HB_WEB_EXTENSION_DIR";

// At most one of `engine` and `failed` is ever set; both unset means that no start has finished
// yet.
struct EngineSlot {
  std::optional<WebEngineStorage> storage;
  WebEngine* engine = nullptr;
  bool failed = false;
  Error failure;
};

// Never destroyed: the engine, its processes and the toolkit under it last
// as long as the process, and pages may still call into it while it exits.
EngineSlot& slot() {
  static auto* instance = new EngineSlot();
  return *instance;
}

Error engineError(const std::string& text) {
  Value::Dictionary info;
  info[kLocalizedDescriptionKey] = text;
  return Error{"WebEngine", 1, Value(std::move(info))};
}

// Returns the folder even when it cannot be made, so a failure here does not stop the start.
std::filesystem::path made(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  return folder;
}

// The toolkit draws at a whole-number scale, fixed for the process.
int toolkitScale(const DeviceProfile& profile) {
  // Rounds to the nearest whole number: 2.625 becomes 3, and anything below 1 becomes 1.
  const double scale = profile.screenScale;
  return scale >= 1 ? static_cast<int>(std::lround(scale)) : 1;
}

// Runs before gtk_init_check(), which reads these variables. A last argument of 0 keeps a value
// the user has set; 1 replaces it.
void prepareEnvironment(int scale) {
  // No accessibility bus runs here; looking for one costs every start.
  ::setenv("NO_AT_BRIDGE", "1", 0);
  ::setenv("GTK_A11Y", "none", 0);
  ::setenv("GDK_SCALE", std::to_string(scale).c_str(), 1);
  // The display started by the host speaks X11 only, so the toolkit must not pick another backend.
  // started() has a name only after ensure() has finished.
  if (VirtualDisplay::started()) ::setenv("GDK_BACKEND", "x11", 1);
}

// The engine's sandbox needs a working bubblewrap; a machine that cannot
// make its namespaces (some containers) runs the engine without it. The check
// starts first and runs while the display comes up.
class SandboxProbe {
 public:
  // The constructor returns at once in the parent. The child leaves through _exit() when bwrap
  // cannot be run, so the parent's exit handlers do not run twice.
  SandboxProbe() : pid_(::fork()) {
    if (pid_ == 0) {
      ::execlp("bwrap", "bwrap", "--ro-bind", "/", "/", "--unshare-all", "--die-with-parent", "true",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  // Reaped also when the engine gives up before asking.
  ~SandboxProbe() { (void)works(); }
  SandboxProbe(const SandboxProbe&) = delete;
  SandboxProbe& operator=(const SandboxProbe&) = delete;

  [[nodiscard]] bool works() {
    // True after a failed fork or once the child is reaped, so a second call, such as the
    // destructor's, gives the stored answer without waiting.
    if (pid_ <= 0) return worked_;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) {
        // The child's status cannot be had, which counts as a sandbox that does not work.
        pid_ = -1;
        return worked_;
      }
    }
    pid_ = -1;
    // Death by a signal, a refusal by bwrap and the 127 of a missing bwrap all count as not
    // working.
    worked_ = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return worked_;
  }

 private:
  pid_t pid_;
  bool worked_ = false;
};

// A non-empty environment variable wins over the folder built in under the same name.
std::string extensionDirectory() {
  const char* configured = std::getenv(kExtensionDirVariable);
  return configured && *configured ? configured : HB_WEB_EXTENSION_DIR;
}

// The page's navigator.language and the Accept-Language of its requests.
void setPreferredLanguages(WebKitWebContext* context) {
  std::vector<std::string> languages = Device::preferredLanguages();
  if (languages.empty()) languages.push_back("en");
  // The pointers borrow from `languages`, which must stay unchanged until the call below; the null
  // entry ends the list.
  std::vector<const char*> list;
  for (const std::string& language : languages) list.push_back(language.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_preferred_languages(context, list.data());
}

// Shows a path read-only to the sandboxed processes. Links are resolved first, and an empty or
// missing path is skipped.
void allowReading(WebKitWebContext* context, const std::filesystem::path& path) {
  if (path.empty()) return;
  std::error_code ignored;
  const std::filesystem::path real = std::filesystem::weakly_canonical(path, ignored);
  if (!std::filesystem::exists(real, ignored)) return;
  webkit_web_context_add_path_to_sandbox(context, real.c_str(), TRUE);
}

}  // namespace

WebEngineStorage WebEngineStorage::forCurrentApplication() {
  const Sandbox sandbox = Sandbox::current();
  const std::filesystem::path library = sandbox.libraryDirectory();
  // The application's web-storage setting moves its files between these two
  // places before the first page shows; the engine must read them where they
  // were moved, or each launch starts with empty storage.
  const bool keptForBackup = UserDefaults::standardUserDefaults()->boolForKey(kStoreWebDataForBackupKey);
  const std::filesystem::path localStorage =
      keptForBackup ? library / "WebKit" / "LocalStorage" : sandbox.cachesDirectory();
  return WebEngineStorage{library / "WebKit", sandbox.cachesDirectory() / "WebKit", localStorage,
                          library / "WebKit" / "IndexedDB"};
}

// The same layout below a given folder, with local storage in the caches place whatever the backup
// setting says.
WebEngineStorage WebEngineStorage::under(const std::filesystem::path& folder) {
  return WebEngineStorage{folder / "Library" / "WebKit", folder / "Library" / "Caches" / "WebKit",
                          folder / "Library" / "Caches", folder / "Library" / "WebKit" / "IndexedDB"};
}

// Refused once shared() has started the engine or failed to, because the folders are read only
// during that start.
bool WebEngine::setStorage(WebEngineStorage storage) {
  EngineSlot& engineSlot = slot();
  if (engineSlot.engine || engineSlot.failed) return false;
  engineSlot.storage = std::move(storage);
  return true;
}

WebEngine* WebEngine::shared(Error* error) {
  ThreadChecker::mainThread().assertOnValidThread("WebEngine::shared");
  EngineSlot& engineSlot = slot();
  if (!engineSlot.engine && !engineSlot.failed) {
    std::unique_ptr<WebEngine> engine(new WebEngine());
    // value_or() evaluates its argument even when storage was set, so the application's sandbox
    // and defaults are consulted either way.
    const WebEngineStorage storage = engineSlot.storage.value_or(WebEngineStorage::forCurrentApplication());
    if (engine->start(storage, &engineSlot.failure)) {
      // Released for good: a started engine is never deleted, while a failed one is destroyed at
      // the end of this block.
      engineSlot.engine = engine.release();
    } else {
      engineSlot.failed = true;
      log("WebEngine: cannot start: %s", engineSlot.failure.localizedDescription().c_str());
    }
  }
  // Later callers get the failure of the first attempt again.
  if (!engineSlot.engine && error) *error = engineSlot.failure;
  return engineSlot.engine;
}

bool WebEngine::start(const WebEngineStorage& storage, Error* error) {
  // Declared first so that the check runs beside the display's start, and so that every early
  // return below still reaps the child.
  SandboxProbe sandbox;
  if (!VirtualDisplay::ensure(error)) return false;
  const DeviceProfile profile = DeviceProfile::current();
  const int scale = toolkitScale(profile);
  prepareEnvironment(scale);
  if (!gtk_init_check(nullptr, nullptr)) {
    // ensure() succeeded, so DISPLAY is set and getenv() does not give null here.
    if (error) *error = engineError(std::string("the toolkit cannot open the display ") + std::getenv("DISPLAY"));
    return false;
  }
  // Needs the opened display, without which there are no default settings to change.
  applyAppearance(profile);
  scale_ = scale;
  events_ = std::make_shared<GlibEventSource>();
  RunLoop::main().setForeignEventSource(events_);

  // Must be listening before the context is set up, since its socket path is handed to the web
  // processes as they start.
  requests_ = std::make_unique<EngineRequestBroker>();
  Error brokerError;
  if (!requests_->start(&brokerError)) {
    if (error) *error = brokerError;
    return false;
  }

  // The temporary paths from made() live until the whole call ends, long enough for their c_str()
  // pointers.
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", made(storage.dataDirectory).c_str(), "base-cache-directory",
      made(storage.cacheDirectory).c_str(), "local-storage-directory", made(storage.localStorageDirectory).c_str(),
      "indexeddb-directory", made(storage.indexedDbDirectory).c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(manager);
  // The context holds its own reference to the manager.
  g_object_unref(manager);
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_WEB_BROWSER);
  setPreferredLanguages(context_);

  webkit_web_context_set_web_extensions_directory(context_, extensionDirectory().c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(
      context_, g_variant_new(channel::kInitialisationFormat, requests_->socketPath().c_str()));
  requests_->registerLoadScheme(context_);

  // Waits here for the check if it is still running. The sandbox and its paths have to be settled
  // before the first web process exists, hence before the view below.
  if (sandbox.works()) {
    webkit_web_context_set_sandbox_enabled(context_, TRUE);
    // Outer folders first: a folder given later is mounted over what an
    // earlier one showed below it.
    std::error_code ignored;
    // When no temporary folder is found the path is empty, and allowReading() skips it.
    allowReading(context_, std::filesystem::temp_directory_path(ignored));
    allowReading(context_, extensionDirectory());
    allowReading(context_, Device::folder());
    if (auto bundle = Bundle::mainBundle()) allowReading(context_, bundle->bundlePath());
    // Added last, and writable, so that a read-only folder above it, such as the temporary one,
    // does not cover it.
    webkit_web_context_add_path_to_sandbox(context_, requests_->socketDirectory().c_str(), FALSE);
  } else {
    log("WebEngine: the engine's sandbox cannot run on this machine; its processes run without it");
  }
  rootView_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context_));
  // A new widget's reference is floating; sinking it makes it the engine's own, given back in the
  // destructor.
  g_object_ref_sink(rootView_);
  return true;
}

void WebEngine::applyAppearance(const DeviceProfile& profile) {
  // Pages match prefers-color-scheme against the toolkit's preference.
  GtkSettings* settings = gtk_settings_get_default();
  gboolean dark = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
  // gboolean is an int, so it is turned into a bool before comparing; the setting is written only
  // when it differs.
  if (static_cast<bool>(dark) != profile.darkAppearance) {
    g_object_set(settings, "gtk-application-prefer-dark-theme", profile.darkAppearance ? TRUE : FALSE, nullptr);
  }
}

// With shared() this runs only after a failed start, which may have stopped before the view or the
// context was made; hence the checks.
WebEngine::~WebEngine() {
  if (rootView_) g_object_unref(rootView_);
  if (context_) g_object_unref(context_);
  RunLoop::main().setForeignEventSource(nullptr);
}

}  // namespace plat::web
