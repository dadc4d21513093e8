#pragma once
// The page's barcode scanner: a scan shows the camera full screen and answers
// with the first barcode read, a cancellation or the failure that stopped it.
// Answers reach the page as callback scripts evaluated in its web view.

#include <optional>
#include <string>

#include "bridge/HBPlugin.h"
#include "plugins/BarcodeScanner/HBbcsProcessor.h"

// Main thread only.
class HBBarcodeScanner : public HBPlugin {
 public:
  static constexpr const char* kEncodeNotSupported = "encode function not supported";

  explicit HBBarcodeScanner(const std::shared_ptr<plat::WebView>& webView);

  // Arguments: [optional name of an overlay interface file]. The answer comes
  // later: {"text", "format", "cancelled"} or an error message.
  void scan(const HBInvokedUrlCommand& command);
  // Always answers the error "encode function not supported".
  void encode(const HBInvokedUrlCommand& command);

  // Null, or why this device cannot scan at all. The capture classes are part
  // of this platform, so it always can.
  std::optional<std::string> isScanNotPossible() const { return std::nullopt; }

  // The scan answer as a status 1 result; nothing reaches the page when
  // `flipped` (the scan ended only to start again with the other camera).
  void returnSuccess(const std::string& text, const std::string& format, bool cancelled, bool flipped,
                     const std::optional<std::string>& callback);
  // The message as a status 9 result.
  void returnError(const std::string& message, const std::optional<std::string>& callback);

  // How scans make their capture session and output (tests make them refuse).
  void setCaptureFactory(HBbcsCaptureFactory factory) { captureFactory_ = std::move(factory); }
  // The processor of the latest scan, while it lives.
  std::shared_ptr<HBbcsProcessor> latestProcessor() const { return latestProcessor_.lock(); }

 private:
  HBbcsCaptureFactory captureFactory_;
  std::weak_ptr<HBbcsProcessor> latestProcessor_;
};
