#pragma once
// Identity records: the current identifier of each identity domain and the
// journal of its changes, sent with every log entry.

#include <cstdint>
#include <memory>

#include "analytics/thrift/VVTBase.h"

// VVTIdSnapshot: the current identifier of one identity domain.
class VVTIdSnapshot : public VVTBase {
 public:
  VVTIdSnapshot() = default;
  // Sets every field, nil objects included.
  VVTIdSnapshot(VVTString identity, int64_t ts, int32_t version);

  const VVTRecordSchema& schema() const override;

  VVT_FIELD(VVTString, identity, Identity)
  VVT_FIELD(int64_t, ts, Ts)
  VVT_FIELD(int32_t, version, Version)
};

// VVTIdJournal: one change of an identifier; old_id is absent for a first identity.
class VVTIdJournal : public VVTBase {
 public:
  VVTIdJournal() = default;
  // Sets every field, nil objects included.
  VVTIdJournal(VVTString domain, VVTString old_id, VVTString new_id, int64_t ts);

  const VVTRecordSchema& schema() const override;

  VVT_FIELD(VVTString, domain, Domain)
  VVT_FIELD(VVTString, old_id, Old_id)
  VVT_FIELD(VVTString, new_id, New_id)
  VVT_FIELD(int64_t, ts, Ts)
};

// VVTIdTracking: all identity domains ("mc", "idfa", "idfv", "oid") and their history.
class VVTIdTracking : public VVTBase {
 public:
  VVTIdTracking() = default;
  // Sets every field, nil objects included.
  VVTIdTracking(VVTMap<VVTIdSnapshot> snapshots, VVTList<VVTIdJournal> journals, VVTString checksum);

  const VVTRecordSchema& schema() const override;

  VVT_FIELD(VVTMap<VVTIdSnapshot>, snapshots, Snapshots)
  VVT_FIELD(VVTList<VVTIdJournal>, journals, Journals)
  VVT_FIELD(VVTString, checksum, Checksum)
};
