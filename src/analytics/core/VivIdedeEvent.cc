/*
 * Turns the host's calls into records or plain values and hands them to VVWorkDispatch::sendEvent,
 * under a kind that tells VivIdedeInternal::workEvent how to file them. No state is kept here
 * between calls. A begin and its end travel as two separate records that are matched later by
 * identifier and label or key, so both sides must shape these the same way. Input that fails a
 * check is dropped, and the caller gets no result.
 */
#include "analytics/core/VivIdedeEvent.h"

#include "analytics/core/VVWorkDispatch.h"
#include "analytics/records/VVANEkv.h"
#include "analytics/records/VVANEvent.h"
#include "analytics/utilities/VVANUtil.h"
#include "platform/foundation/log/log.h"

namespace {

constexpr const char* kCounterKey = "__ct__";
constexpr size_t kMaxAttributes = 10;

// Begin and end both pass their label through here, so an empty one becomes nullopt on both sides
// and the two give the same pairing key.
std::optional<std::string> labelUnlessEmpty(const std::string& label) {
  if (label.empty()) return std::nullopt;
  return label;
}

// The counter (when asked for and present) and the first ten other entries.
plat::Value::Dictionary firstAttributes(const plat::Value::Dictionary& attributes, bool keepCounter) {
  plat::Value::Dictionary kept;
  size_t others = 0;
  // No early exit after ten, since the counter may come later in the order. With keepCounter,
  // eleven other entries followed by the counter give the first ten plus the counter, 11 in all.
  for (const auto& [key, value] : attributes) {
    if (keepCounter && key == kCounterKey) {
      kept.emplace(key, value);
    } else if (others < kMaxAttributes) {
      kept.emplace(key, value);
      ++others;
    }
  }
  return kept;
}

}  // namespace

bool VivIdedeEvent::validEventID(const std::string& eventID) {
  if (eventID.empty()) return false;
  // size() counts bytes, not characters: 64 two-byte characters make 128 and pass, 65 make 130 and
  // are refused.
  if (eventID.size() <= kMaxEventIDBytes && !VVANUtil::isBlank(eventID)) return true;
  plat::log("ZADAV: (Warning) event_id (%@) max bytes length > %d", eventID, static_cast<int>(kMaxEventIDBytes));
  return false;
}

void VivIdedeEvent::eventJob(const std::string& eventID, const std::optional<std::string>& label, int64_t acc,
                             int64_t du) {
  if (!validEventID(eventID)) return;
  // The upper bound is exclusive: 7,199,999 ms is recorded, 7,200,000 ms is dropped.
  if (du < 0 || du >= kMaxDurationMs) return;  // no event takes negative time
  auto record = std::make_shared<VVANEvent>();
  record->setEvent_id(eventID);
  if (label && !label->empty()) record->setLabel(label);
  record->setAcc(acc);
  record->setDu(du);
  VVWorkDispatch::sendEvent(std::shared_ptr<VVANBaseEvent>(std::move(record)), VVDispatchCountedEvent);
}

// The begin record is the one that is finally counted: VivIdedeInternal::eventEnd takes it out of
// the open ones, has it update its duration and files it. The end record only serves to find it.
void VivIdedeEvent::beginEvent(const std::string& eventID, const std::string& label) {
  if (!validEventID(eventID)) return;
  auto record = std::make_shared<VVANEvent>();
  record->setEvent_id(eventID);
  record->setLabel(labelUnlessEmpty(label));
  record->setAcc(0);
  VVWorkDispatch::sendEvent(std::shared_ptr<VVANBaseEvent>(std::move(record)), VVDispatchEventBegin);
}

void VivIdedeEvent::endEvent(const std::string& eventID, const std::string& label) {
  if (!validEventID(eventID)) return;
  auto record = std::make_shared<VVANEvent>();
  record->setEvent_id(eventID);
  record->setLabel(labelUnlessEmpty(label));
  VVWorkDispatch::sendEvent(std::shared_ptr<VVANBaseEvent>(std::move(record)), VVDispatchEventEnd);
}

void VivIdedeEvent::beginEventPrimarykey(const std::string& eventID, const std::string& primaryKey,
                                         const plat::Value::Dictionary& attributes) {
  if (!validEventID(eventID) || primaryKey.empty() || attributes.empty()) return;
  std::shared_ptr<VVANEkv> record = VVANEkv::initWithId(eventID, primaryKey, attributes, false);
  if (!record) return;
  VVWorkDispatch::sendEvent(std::shared_ptr<VVANBaseEvent>(std::move(record)), VVDispatchEkvBegin);
}

void VivIdedeEvent::endEventPrimarykey(const std::string& eventID, const std::string& primaryKey) {
  if (!validEventID(eventID)) return;
  // The end needs no attributes: ekvEnd reads just its id and key, and files the begin record.
  std::shared_ptr<VVANEkv> record =
      VVANEkv::initWithId(eventID, labelUnlessEmpty(primaryKey), plat::Value::Dictionary(), false);
  VVWorkDispatch::sendEvent(std::shared_ptr<VVANBaseEvent>(std::move(record)), VVDispatchEkvEnd);
}

void VivIdedeEvent::eventAttributesDurations(const std::string& eventID, const plat::Value::Dictionary& attributes,
                                             int32_t ms) {
  keyedEvent(eventID, attributes, ms, false);
}

void VivIdedeEvent::gameEventAttributesDurations(const std::string& eventID,
                                                 const plat::Value::Dictionary& attributes, int32_t ms) {
  keyedEvent(eventID, attributes, ms, true);
}

void VivIdedeEvent::keyedEvent(const std::string& eventID, const plat::Value::Dictionary& attributes, int32_t ms,
                               bool game) {
  if (!validEventID(eventID) || attributes.empty()) return;
  // Game events get no extra room for the counter, which is an attribute like the others there.
  // Otherwise its presence lifts the limit from 10 to 11: 11 entries with it pass whole, 11
  // without it are cut to 10.
  const bool hasCounter = !game && attributes.contains(kCounterKey);
  const size_t limit = kMaxAttributes + (hasCounter ? 1 : 0);
  std::shared_ptr<VVANEkv> record =
      attributes.size() <= limit
          ? VVANEkv::initWithId(eventID, std::nullopt, attributes, game)
          : VVANEkv::initWithId(eventID, std::nullopt, firstAttributes(attributes, hasCounter), game);
  if (!record) return;
  // With 0 or less the record's own duration stays untouched; the calls that take no duration rely
  // on this by passing 0.
  if (ms >= 1) record->setDu(ms);
  VVWorkDispatch::sendEvent(std::shared_ptr<VVANBaseEvent>(std::move(record)), VVDispatchKeyedEvent);
}

void VivIdedeEvent::logPageView(const std::string& pageName, int32_t seconds) {
  if (seconds < 1 || pageName.empty()) return;
  // Name first, then seconds: the same shape that VivIdedeInternal::pageEnd builds, and
  // pageDuration refuses an array of fewer than two items.
  VVWorkDispatch::sendEvent(plat::Value::array({plat::Value(pageName), plat::Value(seconds)}),
                            VVDispatchPageDuration);
}

void VivIdedeEvent::beginLogPageView(const std::string& pageName) {
  if (pageName.empty()) return;
  VVWorkDispatch::sendEvent(plat::Value(pageName), VVDispatchPageBegin);
}

void VivIdedeEvent::endLogPageView(const std::string& pageName) {
  VVWorkDispatch::sendEvent(plat::Value(pageName), VVDispatchPageEnd);
}
