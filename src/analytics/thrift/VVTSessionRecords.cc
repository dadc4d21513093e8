/*
 * Gives the session and report records their constructors and field tables. A constructor hands
 * its arguments to the setters without checking or deriving anything itself, and schema() returns
 * a static table that ties members to an id, a name and a requirement. Records nest through maps,
 * lists and shared pointers: VVTSession holds pages, locations and traffic, VVTInstantMsg holds
 * errors and events, and an event holds property values. Each record in such a tree answers for
 * its own fields through schema().
 */
#include "analytics/thrift/VVTSessionRecords.h"

#include <utility>

#include "analytics/thrift/VVTFieldOps.h"

// VVTTraffic

VVTTraffic::VVTTraffic(int32_t upload_traffic, int32_t download_traffic) {
  setUpload_traffic(upload_traffic);
  setDownload_traffic(download_traffic);
}

const VVTRecordSchema& VVTTraffic::schema() const {
  // The id, not the name, marks a field on the wire, so a new field needs an unused id and
  // existing ids must stay as they are.
  static constexpr VVTFieldDescriptor kFields[] = {
      vvtField<&VVTTraffic::upload_traffic_>(1, "upload_traffic", VVTRequirement::Required),
      vvtField<&VVTTraffic::download_traffic_>(2, "download_traffic", VVTRequirement::Required),
  };
  // Static like the field table, so the returned reference stays valid after the record is gone.
  static constexpr VVTRecordSchema kSchema{"Traffic", "VVTTraffic", kFields};
  return kSchema;
}

// VVTPage

VVTPage::VVTPage(VVTString page_name, int64_t duration) {
  setPage_name(std::move(page_name));
  setDuration(duration);
}

const VVTRecordSchema& VVTPage::schema() const {
  static constexpr VVTFieldDescriptor kFields[] = {
      vvtField<&VVTPage::page_name_>(1, "page_name", VVTRequirement::Required),
      vvtField<&VVTPage::duration_>(2, "duration", VVTRequirement::Required),
  };
  static constexpr VVTRecordSchema kSchema{"Page", "VVTPage", kFields};
  return kSchema;
}

// VVTError

VVTError::VVTError(int64_t ts, VVTString context, int32_t source) {
  // The timestamp comes first here and has id 1, unlike in VVTEvent and VVTLocation, where it
  // comes last.
  setTs(ts);
  setContext(std::move(context));
  setSource(source);
}

const VVTRecordSchema& VVTError::schema() const {
  static constexpr VVTFieldDescriptor kFields[] = {
      vvtField<&VVTError::ts_>(1, "ts", VVTRequirement::Required),
      vvtField<&VVTError::context_>(2, "context", VVTRequirement::Required),
      vvtField<&VVTError::source_>(3, "source", VVTRequirement::Optional),
  };
  static constexpr VVTRecordSchema kSchema{"Error", "VVTError", kFields};
  return kSchema;
}

// VVTPropertyValue

VVTPropertyValue::VVTPropertyValue(VVTString string_value, int64_t long_value) {
  setString_value(std::move(string_value));
  // Set even for a text value: ("red", 0) also sets long_value to 0. To set the text alone,
  // default-construct and call setString_value.
  setLong_value(long_value);
}

const VVTRecordSchema& VVTPropertyValue::schema() const {
  // Both fields are optional, so a value with neither or with both also fits the schema.
  static constexpr VVTFieldDescriptor kFields[] = {
      vvtField<&VVTPropertyValue::string_value_>(1, "string_value", VVTRequirement::Optional),
      vvtField<&VVTPropertyValue::long_value_>(2, "long_value", VVTRequirement::Optional),
  };
  static constexpr VVTRecordSchema kSchema{"PropertyValue", "VVTPropertyValue", kFields};
  return kSchema;
}

// VVTEvent

VVTEvent::VVTEvent(VVTString name, VVTMap<VVTPropertyValue> properties, int64_t duration, int32_t acc, int64_t ts) {
  setName(std::move(name));
  setProperties(std::move(properties));
  // Optional in the schema, as is acc, yet this constructor sets both even when 0 is passed. For
  // an untimed event, default-construct and call only the setters that apply.
  setDuration(duration);
  setAcc(acc);
  setTs(ts);
}

const VVTRecordSchema& VVTEvent::schema() const {
  static constexpr VVTFieldDescriptor kFields[] = {
      vvtField<&VVTEvent::name_>(1, "name", VVTRequirement::Required),
      vvtField<&VVTEvent::properties_>(2, "properties", VVTRequirement::Required),
      vvtField<&VVTEvent::duration_>(3, "duration", VVTRequirement::Optional),
      vvtField<&VVTEvent::acc_>(4, "acc", VVTRequirement::Optional),
      vvtField<&VVTEvent::ts_>(5, "ts", VVTRequirement::Required),
  };
  static constexpr VVTRecordSchema kSchema{"Event", "VVTEvent", kFields};
  return kSchema;
}

// VVTLocation

VVTLocation::VVTLocation(double lat, double lng, int64_t ts) {
  // Both coordinates are doubles, so swapped arguments compile unnoticed; the order is lat, then
  // lng.
  setLat(lat);
  setLng(lng);
  setTs(ts);
}

const VVTRecordSchema& VVTLocation::schema() const {
  static constexpr VVTFieldDescriptor kFields[] = {
      vvtField<&VVTLocation::lat_>(1, "lat", VVTRequirement::Required),
      vvtField<&VVTLocation::lng_>(2, "lng", VVTRequirement::Required),
      vvtField<&VVTLocation::ts_>(3, "ts", VVTRequirement::Required),
  };
  static constexpr VVTRecordSchema kSchema{"Location", "VVTLocation", kFields};
  return kSchema;
}

// VVTActivateMsg

VVTActivateMsg::VVTActivateMsg(int64_t ts) { setTs(ts); }

const VVTRecordSchema& VVTActivateMsg::schema() const {
  static constexpr VVTFieldDescriptor kFields[] = {
      vvtField<&VVTActivateMsg::ts_>(1, "ts", VVTRequirement::Required),
  };
  static constexpr VVTRecordSchema kSchema{"ActivateMsg", "VVTActivateMsg", kFields};
  return kSchema;
}

// VVTInstantMsg

VVTInstantMsg::VVTInstantMsg(VVTString id, VVTList<VVTError> errors, VVTList<VVTEvent> events,
                             VVTList<VVTEvent> game_events) {
  setId(std::move(id));
  setErrors(std::move(errors));
  setEvents(std::move(events));
  // Has the same type as events, so the compiler does not catch an exchange of the two; on the
  // wire ids 3 and 4 tell them apart.
  setGame_events(std::move(game_events));
}

const VVTRecordSchema& VVTInstantMsg::schema() const {
  // Only the id is required, so a message may carry errors, events, both or neither.
  static constexpr VVTFieldDescriptor kFields[] = {
      vvtField<&VVTInstantMsg::id_>(1, "id", VVTRequirement::Required),
      vvtField<&VVTInstantMsg::errors_>(2, "errors", VVTRequirement::Optional),
      vvtField<&VVTInstantMsg::events_>(3, "events", VVTRequirement::Optional),
      vvtField<&VVTInstantMsg::game_events_>(4, "game_events", VVTRequirement::Optional),
  };
  static constexpr VVTRecordSchema kSchema{"InstantMsg", "VVTInstantMsg", kFields};
  return kSchema;
}

// VVTSession

VVTSession::VVTSession(VVTString id, int64_t start_time, int64_t end_time, int64_t duration, VVTList<VVTPage> pages,
                       VVTList<VVTLocation> locations, std::shared_ptr<VVTTraffic> traffic) {
  setId(std::move(id));
  setStart_time(start_time);
  setEnd_time(end_time);
  // Taken as given, not computed from the two times: start 1000, end 5000 and duration 3000 are
  // passed on as they are, although the difference is 4000. Callers must supply the duration they
  // mean.
  setDuration(duration);
  setPages(std::move(pages));
  setLocations(std::move(locations));
  setTraffic(std::move(traffic));
}

const VVTRecordSchema& VVTSession::schema() const {
  // The id, both times and the duration are required; a session with no pages, locations or
  // traffic still fits.
  static constexpr VVTFieldDescriptor kFields[] = {
      vvtField<&VVTSession::id_>(1, "id", VVTRequirement::Required),
      vvtField<&VVTSession::start_time_>(2, "start_time", VVTRequirement::Required),
      vvtField<&VVTSession::end_time_>(3, "end_time", VVTRequirement::Required),
      vvtField<&VVTSession::duration_>(4, "duration", VVTRequirement::Required),
      vvtField<&VVTSession::pages_>(5, "pages", VVTRequirement::Optional),
      vvtField<&VVTSession::locations_>(6, "locations", VVTRequirement::Optional),
      vvtField<&VVTSession::traffic_>(7, "traffic", VVTRequirement::Optional),
  };
  static constexpr VVTRecordSchema kSchema{"Session", "VVTSession", kFields};
  return kSchema;
}

// VVTActiveUser

VVTActiveUser::VVTActiveUser(VVTString provider, VVTString puid) {
  setProvider(std::move(provider));
  setPuid(std::move(puid));
}

const VVTRecordSchema& VVTActiveUser::schema() const {
  static constexpr VVTFieldDescriptor kFields[] = {
      vvtField<&VVTActiveUser::provider_>(1, "provider", VVTRequirement::Required),
      vvtField<&VVTActiveUser::puid_>(2, "puid", VVTRequirement::Required),
  };
  static constexpr VVTRecordSchema kSchema{"ActiveUser", "VVTActiveUser", kFields};
  return kSchema;
}

// VVTLatent

VVTLatent::VVTLatent(int32_t latency, int64_t interval) {
  // The parameters differ only in width, so swapped arguments would compile, with the interval
  // narrowed to 32 bits.
  setLatency(latency);
  setInterval(interval);
}

const VVTRecordSchema& VVTLatent::schema() const {
  static constexpr VVTFieldDescriptor kFields[] = {
      vvtField<&VVTLatent::latency_>(1, "latency", VVTRequirement::Required),
      vvtField<&VVTLatent::interval_>(2, "interval", VVTRequirement::Required),
  };
  static constexpr VVTRecordSchema kSchema{"Latent", "VVTLatent", kFields};
  return kSchema;
}

// VVTControlPolicy

VVTControlPolicy::VVTControlPolicy(std::shared_ptr<VVTLatent> latent) { setLatent(std::move(latent)); }

const VVTRecordSchema& VVTControlPolicy::schema() const {
  // The only field is optional, so a policy with nothing set fits the schema and readers must
  // allow for a missing latent.
  static constexpr VVTFieldDescriptor kFields[] = {
      vvtField<&VVTControlPolicy::latent_>(1, "latent", VVTRequirement::Optional),
  };
  static constexpr VVTRecordSchema kSchema{"ControlPolicy", "VVTControlPolicy", kFields};
  return kSchema;
}
