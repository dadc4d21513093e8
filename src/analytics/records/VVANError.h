#pragma once
// The crash record: the crash's description and the image that crashed, in
// one text, uploaded with the next envelope after a restart.

#include <optional>
#include <string>

#include "analytics/records/VVANBaseEvent.h"

class VVANError : public VVANBaseEvent {
 public:
  VVANError() { setType("error"); }

  const char* className() const override { return "VVANError"; }
  // Base keys, then "self.context".
  void encodeWithCoder(plat::Value::Dictionary& coder) const override;
  bool initWithCoder(const plat::Value::Dictionary& coder) override;
  void outputZADav() const override;
  // "message_type" "error", with "context" and "session_id" when they are set.
  plat::Value::Dictionary attributes() const;

  const std::optional<std::string>& context() const { return context_; }
  void setContext(std::optional<std::string> context) { context_ = std::move(context); }

 private:
  std::optional<std::string> context_;
};
