#pragma once
// The service clients' utilities: console log, JSON shortcuts, tolerant
// readers of reply dictionaries, byte-bounded cutting, URL and query-string
// coding, digests, base64 and random numbers. Each client has its own
// Utils<Facade>, so its log switch and prefix are its own.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <functional>
#include <memory>
#include <vector>

#include "platform/foundation/text/format.h"
#include "platform/foundation/value/error.h"
#include "platform/foundation/value/value.h"

namespace plat {
class Image;
class View;
class ViewController;
}  // namespace plat

namespace serviceclient {

// The text encodings a byte budget can be counted in.
enum class TextEncoding { UTF8, ASCII, ISOLatin1, UTF16 };

// The state of one client's shared utilities instance. Thread-safe.
class UtilsInstance {
 public:
  bool openLog() const { return openLog_.load(); }
  void setOpenLog(bool openLog) { openLog_.store(openLog); }
  std::optional<std::string> prefix() const;
  void setPrefix(std::optional<std::string> prefix);

 private:
  std::atomic<bool> openLog_{false};
  // The prefix is read by whichever thread logs.
  mutable std::mutex mutex_;
  std::optional<std::string> prefix_;
};

// The helpers without state, the same for both clients.
class UtilityFunctions {
 public:
  static std::string utilsVersion() { return "1.2.4"; }

  // Compact JSON of any value; nullopt (logged with the writer's error
  // trace) when it cannot be written.
  static std::optional<std::string> JSONFragment(const plat::Value& value);
  // The array or object the text holds; nullopt (logged with the parser's
  // error trace) otherwise.
  static std::optional<plat::Value> JSONValue(std::optional<std::string_view> text);

  // "" unless `dictionary` is a dictionary and `key` is not empty; then a
  // string as it is, "" for a missing value or the null object, and the
  // "%@" form of anything else.
  static std::string getStringFromDictionary(const plat::Value& dictionary, std::string_view key);
  // The value's integer when it is a number or a text isPureInt accepts;
  // otherwise kAbsentInteger, which callers read as "absent".
  static constexpr int64_t kAbsentInteger = INT64_MAX;
  static int64_t getIntergerFromDictionary(const plat::Value& dictionary, std::string_view key);
  // The value when it is a dictionary, else an empty dictionary.
  static plat::Value getDictionaryFromDictionary(const plat::Value& dictionary, std::string_view key);

  // nullopt for empty text; the text itself when the budget is 0, when the
  // text cannot be written in the encoding, or when it fits; otherwise the
  // longest prefix of whole characters whose bytes fit the budget.
  static std::optional<std::string> subString(std::string_view text, TextEncoding encoding, size_t bytesLength);
  // True when the text is an integer (or a decimal number), with optional
  // white space around it and an optional sign.
  static bool isPureInt(std::string_view text);
  static bool isPureFloat(std::string_view text);

  // 32 upper-case hex digits of the MD5 of the UTF-8 bytes up to the first zero byte.
  static std::string md5Value(std::string_view text);
  // Percent-escapes every byte but letters, digits and - . _ ~.
  static std::string urlEncode(std::string_view text);
  // nullopt when an escape is malformed or the result is not UTF-8.
  static std::optional<std::string> urlDecode(std::string_view text);
  // key=value pairs split at "&" and "=", both decoded; later keys win.
  // Pieces without exactly one "=" and pairs that do not decode are skipped.
  static plat::Value dictionaryWithQueryString(std::string_view query);
  // key=value for every member, the keys as they are and the values
  // encoded (a value that is not text by its "%@" form), joined with "&".
  static std::string queryStringWithDictionary(const plat::Value& dictionary);
  // Standard base64 with "=" padding.
  static std::string base64Encode(std::string_view text);
  static std::string base64EncodeData(const plat::Data& data);
  // Uniform from min to max, both included; max below min gives min.
  static int32_t getRand(int32_t min, int32_t max);
  // The path of a resource inside "<bundleName>.bundle" of the main bundle;
  // nullopt when the name is missing or the bundle or resource is not there.
  static std::optional<std::filesystem::path> getBundleRes(std::optional<std::string_view> resourceName,
                                                           std::string_view bundleName);

  // User-interface helpers the clients carry for their hosts (main thread).
  // They are defined in the serviceclient_ui library (ui/ClientViewUtils.cc):
  // a program that calls one links it, the clients' own code never does.
  // Prints each subview on a line of its own to standard output, after
  // `depth` characters of "|-" padding, then its description; subviews with
  // subviews of their own follow at depth + 2; a blank line ends each level.
  static void printViewHierarchy(const plat::View& view, int depth);
  static void printViews(const std::vector<std::shared_ptr<plat::View>>& views, int depth);
  // "<Type: 0x...; frame = (x y; w h)>", as view dumps show a view.
  static std::string viewDescription(const plat::View& view);
  // A new image the size of `base` at the main screen's scale, not opaque:
  // `base`, then `image` over it, each from the origin at its own size.
  // Null when there is no base or it has no area.
  static std::shared_ptr<plat::Image> addImage(const std::shared_ptr<plat::Image>& image,
                                               const std::shared_ptr<plat::Image>& base);
  // Whether the application can open, or hands over, the URL of the text;
  // false for text that is no URL.
  static bool canOpenUrl(std::string_view url);
  static bool openUrl(std::string_view url);
  // Opens "tel://<number>".
  static bool makingACall(std::string_view number);
  // Shows the store's sheet for an item over `viewController`. This platform
  // has no store framework, so, as on a device without one, nothing is shown
  // and the block is not called.
  using StoreCompletion = std::function<void(bool result, const std::optional<plat::Error>& error)>;
  static void presentStoreProductForApp(std::string_view appId,
                                        const std::shared_ptr<plat::ViewController>& viewController,
                                        const StoreCompletion& completionBlock);

  // True for the white space and line-end characters of the platform's
  // character set of that name.
  static bool isWhitespaceOrNewline(char32_t character);
  // The text without such characters at either end.
  static std::string trimWhitespaceAndNewlines(std::string_view text);

  // The console line outLog prints: "[<time>(<thread>)] - " then "nil", or
  // the message (after the prefix and a blank), every "%%" doubled, and " ".
  static std::string consoleLine(const std::optional<std::string>& prefix, const std::optional<std::string>& message);

 protected:
  static void writeConsoleLine(const UtilsInstance& instance, const std::optional<std::string>& message);
};

template <class Facade>
class Utils : public UtilityFunctions {
 public:
  // This client's one instance; never freed.
  static UtilsInstance& sharedInstance() {
    static UtilsInstance instance;
    return instance;
  }
  static void setOpenLog(bool openLog) { sharedInstance().setOpenLog(openLog); }
  static bool openLog() { return sharedInstance().openLog(); }
  static void setPrefix(std::optional<std::string> prefix) { sharedInstance().setPrefix(std::move(prefix)); }

  // Prints a console line to standard output while this client's log is on.
  // A null format prints "nil".
  template <typename... Args>
  static void outLog(const char* format, const Args&... args) {
    const UtilsInstance& instance = sharedInstance();
    if (!instance.openLog()) return;
    writeConsoleLine(instance, format ? std::optional<std::string>(plat::format(format, args...)) : std::nullopt);
  }
};

}  // namespace serviceclient
