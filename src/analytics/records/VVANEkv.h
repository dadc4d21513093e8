#pragma once
// A keyed event: an identifier with up to ten string attributes ("ekv"), or
// a game event whose attribute values may be of any kind ("gkv"); timed keyed
// events also carry the primary key that pairs their begin and end.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "analytics/records/VVANBaseEvent.h"

class VVANEkv : public VVANBaseEvent {
 public:
  static constexpr size_t kMaxKeyBytes = 128;
  static constexpr size_t kMaxValueBytes = 256;

  // For restoring from an archive.
  VVANEkv() { setType("ekv"); }
  // Null, after the reserved-key line, when an attribute key is "id", "ts" or
  // "du"; otherwise the record with the filtered attributes.
  static std::shared_ptr<VVANEkv> initWithId(const std::string& id, const std::optional<std::string>& key,
                                             const plat::Value::Dictionary& values, bool isGKV);

  const char* className() const override { return "VVANEkv"; }
  // Base keys, then "self.du" (32-bit integer), "self.id", "self.key",
  // "self.values".
  void encodeWithCoder(plat::Value::Dictionary& coder) const override;
  bool initWithCoder(const plat::Value::Dictionary& coder) override;
  void outputZADav() const override;

  // Looks at no more than 10 entries (11 when "__ct__" is among them), in
  // the dictionary's order; takes those whose value is text ("ekv") or
  // anything ("gkv"), keys cut to 128 bytes and text values to 256.
  plat::Value::Dictionary processDictionary(const plat::Value::Dictionary& values) const;

  // du = (now − ts) × 1000, truncated to 32 bits.
  void updateDu();

  const std::string& id() const { return id_; }
  void setId(std::string id) { id_ = std::move(id); }
  const std::optional<std::string>& key() const { return key_; }
  void setKey(std::optional<std::string> key) { key_ = std::move(key); }
  const plat::Value::Dictionary& values() const { return values_; }
  void setValues(plat::Value::Dictionary values) { values_ = std::move(values); }
  int32_t du() const { return du_; }
  void setDu(int32_t du) { du_ = du; }

 private:
  std::string id_;
  std::optional<std::string> key_;
  plat::Value::Dictionary values_;
  int32_t du_ = 0;
};
