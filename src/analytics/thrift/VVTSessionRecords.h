#pragma once
// What the user did (sessions, pages, locations, events, errors) and the
// client's own reports (first launch, signed-in profile, latency).

#include <cstdint>
#include <memory>

#include "analytics/thrift/VVTBase.h"

// VVTTraffic: traffic counts of a session.
class VVTTraffic : public VVTBase {
 public:
  VVTTraffic() = default;
  // Sets every field, nil objects included.
  VVTTraffic(int32_t upload_traffic, int32_t download_traffic);

  const VVTRecordSchema& schema() const override;

  VVT_FIELD(int32_t, upload_traffic, Upload_traffic)
  VVT_FIELD(int32_t, download_traffic, Download_traffic)
};

// VVTPage: one page visit within a session; duration in milliseconds.
class VVTPage : public VVTBase {
 public:
  VVTPage() = default;
  // Sets every field, nil objects included.
  VVTPage(VVTString page_name, int64_t duration);

  const VVTRecordSchema& schema() const override;

  VVT_FIELD(VVTString, page_name, Page_name)
  VVT_FIELD(int64_t, duration, Duration)
};

// VVTError: one error report; source is an enumeration.
class VVTError : public VVTBase {
 public:
  VVTError() = default;
  // Sets every field, nil objects included.
  VVTError(int64_t ts, VVTString context, int32_t source);

  const VVTRecordSchema& schema() const override;

  VVT_FIELD(int64_t, ts, Ts)
  VVT_FIELD(VVTString, context, Context)
  VVT_FIELD(int32_t, source, Source)
};

// VVTPropertyValue: the value of one event attribute, text or integer; nothing ties the two
// fields together.
class VVTPropertyValue : public VVTBase {
 public:
  VVTPropertyValue() = default;
  // Sets every field, nil objects included.
  VVTPropertyValue(VVTString string_value, int64_t long_value);

  const VVTRecordSchema& schema() const override;

  VVT_FIELD(VVTString, string_value, String_value)
  VVT_FIELD(int64_t, long_value, Long_value)
};

// VVTEvent: one event; duration is set for timed events.
class VVTEvent : public VVTBase {
 public:
  VVTEvent() = default;
  // Sets every field, nil objects included.
  VVTEvent(VVTString name, VVTMap<VVTPropertyValue> properties, int64_t duration, int32_t acc, int64_t ts);

  const VVTRecordSchema& schema() const override;

  VVT_FIELD(VVTString, name, Name)
  VVT_FIELD(VVTMap<VVTPropertyValue>, properties, Properties)
  VVT_FIELD(int64_t, duration, Duration)
  VVT_FIELD(int32_t, acc, Acc)
  VVT_FIELD(int64_t, ts, Ts)
};

// VVTLocation: one location fix within a session.
class VVTLocation : public VVTBase {
 public:
  VVTLocation() = default;
  // Sets every field, nil objects included.
  VVTLocation(double lat, double lng, int64_t ts);

  const VVTRecordSchema& schema() const override;

  VVT_FIELD(double, lat, Lat)
  VVT_FIELD(double, lng, Lng)
  VVT_FIELD(int64_t, ts, Ts)
};

// VVTActivateMsg: the first-launch report.
class VVTActivateMsg : public VVTBase {
 public:
  VVTActivateMsg() = default;
  // Sets every field, nil objects included.
  explicit VVTActivateMsg(int64_t ts);

  const VVTRecordSchema& schema() const override;

  VVT_FIELD(int64_t, ts, Ts)
};

// VVTInstantMsg: errors and events recorded during one session, sent apart from it.
class VVTInstantMsg : public VVTBase {
 public:
  VVTInstantMsg() = default;
  // Sets every field, nil objects included.
  VVTInstantMsg(VVTString id, VVTList<VVTError> errors, VVTList<VVTEvent> events, VVTList<VVTEvent> game_events);

  const VVTRecordSchema& schema() const override;

  VVT_FIELD(VVTString, id, Id)
  VVT_FIELD(VVTList<VVTError>, errors, Errors)
  VVT_FIELD(VVTList<VVTEvent>, events, Events)
  VVT_FIELD(VVTList<VVTEvent>, game_events, Game_events)
};

// VVTSession: one usage session; times and durations in milliseconds.
class VVTSession : public VVTBase {
 public:
  VVTSession() = default;
  // Sets every field, nil objects included.
  VVTSession(VVTString id, int64_t start_time, int64_t end_time, int64_t duration, VVTList<VVTPage> pages,
             VVTList<VVTLocation> locations, std::shared_ptr<VVTTraffic> traffic);

  const VVTRecordSchema& schema() const override;

  VVT_FIELD(VVTString, id, Id)
  VVT_FIELD(int64_t, start_time, Start_time)
  VVT_FIELD(int64_t, end_time, End_time)
  VVT_FIELD(int64_t, duration, Duration)
  VVT_FIELD(VVTList<VVTPage>, pages, Pages)
  VVT_FIELD(VVTList<VVTLocation>, locations, Locations)
  VVT_FIELD(std::shared_ptr<VVTTraffic>, traffic, Traffic)
};

// VVTActiveUser: the profile the application has signed in.
class VVTActiveUser : public VVTBase {
 public:
  VVTActiveUser() = default;
  // Sets every field, nil objects included.
  VVTActiveUser(VVTString provider, VVTString puid);

  const VVTRecordSchema& schema() const override;

  VVT_FIELD(VVTString, provider, Provider)
  VVT_FIELD(VVTString, puid, Puid)
};

// VVTLatent: the latency the client applies to uploads, and the milliseconds since the
// last upload.
class VVTLatent : public VVTBase {
 public:
  VVTLatent() = default;
  // Sets every field, nil objects included.
  VVTLatent(int32_t latency, int64_t interval);

  const VVTRecordSchema& schema() const override;

  VVT_FIELD(int32_t, latency, Latency)
  VVT_FIELD(int64_t, interval, Interval)
};

// VVTControlPolicy: reports of the client's upload control; no field is required.
class VVTControlPolicy : public VVTBase {
 public:
  VVTControlPolicy() = default;
  // Sets every field, nil objects included.
  explicit VVTControlPolicy(std::shared_ptr<VVTLatent> latent);

  const VVTRecordSchema& schema() const override;

  VVT_FIELD(std::shared_ptr<VVTLatent>, latent, Latent)
};
