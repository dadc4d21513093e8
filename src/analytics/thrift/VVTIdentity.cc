/*
 * Gives three records a constructor that goes through the field setters and a schema() that
 * returns a static table of field ids, names and requirements. Code that holds only a VVTBase
 * reaches the table through the virtual call, so no record here has reading or writing code of its
 * own. VVTIdTracking sits on top, holding the other two in a map and a list.
 */
#include "analytics/thrift/VVTIdentity.h"

#include <utility>

#include "analytics/thrift/VVTFieldOps.h"

// VVTIdSnapshot

VVTIdSnapshot::VVTIdSnapshot(VVTString identity, int64_t ts, int32_t version) {
  setIdentity(std::move(identity));
  setTs(ts);
  setVersion(version);
}

const VVTRecordSchema& VVTIdSnapshot::schema() const {
  // Ids mark the fields on the wire, so renumbering one breaks the reading of data already
  // written.
  static constexpr VVTFieldDescriptor kFields[] = {
      vvtField<&VVTIdSnapshot::identity_>(1, "identity", VVTRequirement::Required),
      vvtField<&VVTIdSnapshot::ts_>(2, "ts", VVTRequirement::Required),
      vvtField<&VVTIdSnapshot::version_>(3, "version", VVTRequirement::Required),
  };
  static constexpr VVTRecordSchema kSchema{"IdSnapshot", "VVTIdSnapshot", kFields};
  return kSchema;
}

// VVTIdJournal

VVTIdJournal::VVTIdJournal(VVTString domain, VVTString old_id, VVTString new_id, int64_t ts) {
  setDomain(std::move(domain));
  setOld_id(std::move(old_id));
  setNew_id(std::move(new_id));
  setTs(ts);
}

const VVTRecordSchema& VVTIdJournal::schema() const {
  // Only old_id is optional, since a first identity has no earlier value to report.
  static constexpr VVTFieldDescriptor kFields[] = {
      vvtField<&VVTIdJournal::domain_>(1, "domain", VVTRequirement::Required),
      vvtField<&VVTIdJournal::old_id_>(2, "old_id", VVTRequirement::Optional),
      vvtField<&VVTIdJournal::new_id_>(3, "new_id", VVTRequirement::Required),
      vvtField<&VVTIdJournal::ts_>(4, "ts", VVTRequirement::Required),
  };
  static constexpr VVTRecordSchema kSchema{"IdJournal", "VVTIdJournal", kFields};
  return kSchema;
}

// VVTIdTracking

VVTIdTracking::VVTIdTracking(VVTMap<VVTIdSnapshot> snapshots, VVTList<VVTIdJournal> journals, VVTString checksum) {
  setSnapshots(std::move(snapshots));
  setJournals(std::move(journals));
  // Stored as passed in; it is not derived here from the snapshots or journals.
  setChecksum(std::move(checksum));
}

const VVTRecordSchema& VVTIdTracking::schema() const {
  static constexpr VVTFieldDescriptor kFields[] = {
      vvtField<&VVTIdTracking::snapshots_>(1, "snapshots", VVTRequirement::Required),
      vvtField<&VVTIdTracking::journals_>(2, "journals", VVTRequirement::Optional),
      vvtField<&VVTIdTracking::checksum_>(3, "checksum", VVTRequirement::Optional),
  };
  static constexpr VVTRecordSchema kSchema{"IdTracking", "VVTIdTracking", kFields};
  return kSchema;
}
