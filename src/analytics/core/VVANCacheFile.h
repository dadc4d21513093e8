#pragma once
// The cache file: every record the client holds that no envelope file carries
// yet, so that a process that dies loses at most what it recorded since the
// last write. A property list {"body": {"terminate", "event", "error", "ekv"}},
// each the archive of one kind of record, written atomically.
//
// An envelope file is made in two steps, so that its records are on disk in
// exactly one place at every moment: it is written under a hidden name, then
// the cache file is written without its records and naming it ("envelopes"),
// which commits it; only then does it take its own name. A launch that finds
// a committed envelope still hidden finishes it, and removes hidden files that
// no commit names (their records are still in the cache file).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analytics/records/VVANEkv.h"
#include "analytics/records/VVANError.h"
#include "analytics/records/VVANEvent.h"
#include "analytics/records/VVANTerminate.h"

template <class Record>
using VVANRecords = std::vector<std::shared_ptr<Record>>;

// The records of the four kinds the cache file keeps, oldest first.
struct VVANCachedRecords {
  VVANRecords<VVANTerminate> terminates;
  VVANRecords<VVANEvent> events;
  VVANRecords<VVANError> errors;
  VVANRecords<VVANEkv> ekv;

  bool empty() const { return terminates.empty() && events.empty() && errors.empty() && ekv.empty(); }
  size_t size() const { return terminates.size() + events.size() + errors.size() + ekv.size(); }
};

// An envelope file written under its hidden name and what becomes true once
// it is committed: a new installation signature and the first-launch record
// it carried are stored then.
struct VVANPendingEnvelope {
  std::string hiddenPath;
  std::string path;  // its own name; empty: the first free one when it is finished
  std::optional<plat::Data> signature;
  std::optional<int64_t> activateMs;
};

class VVANCacheFile {
 public:
  struct Contents {
    VVANCachedRecords records;
    std::vector<VVANPendingEnvelope> envelopes;
  };

  // What the file holds; nullopt when there is no file or it is no property
  // list. A damaged or too short entry loses only its own records.
  static std::optional<Contents> read(const std::string& path);
  // Replaces the file atomically; with neither records nor envelopes it is
  // removed. False, with the old file as it was, when it cannot be written.
  [[nodiscard]] static bool write(const std::string& path, const VVANCachedRecords& records,
                                  const std::vector<VVANPendingEnvelope>& envelopes);
};
