#pragma once
// Named pasteboards: small stores of typed data shared by every application of
// the device, kept as files under the device folder, guarded by a file lock.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/value/value.h"

namespace plat {

// A handle on one named pasteboard. Every call reads or writes the store at
// once, so a write made by another process is seen by the next read. The
// contents are one item: a set of representations, each data under a type
// name. Thread-safe.
class Pasteboard {
 public:
  // The pasteboard named `name` on the current device. A missing one is made
  // (empty, not persistent) when `create`, else the result is null; null too
  // for a name that cannot be stored (empty, or too long) and when the store
  // cannot be written.
  static std::shared_ptr<Pasteboard> pasteboardWithName(std::string_view name, bool create);
  // Removes the pasteboard and its contents; nothing happens when there is none.
  static void removePasteboardWithName(std::string_view name);

  const std::string& name() const { return name_; }

  // Persistence is recorded for callers that ask; this device keeps every
  // named pasteboard until it is removed.
  bool isPersistent() const;
  bool setPersistent(bool persistent);

  // The data of the representation of `type`; nullopt when there is none or
  // the pasteboard is gone.
  std::optional<Data> dataForPasteboardType(std::string_view type) const;
  // Replaces the contents with one representation. A pasteboard removed
  // meanwhile is made again. False (logged) when the store cannot be
  // written; the previous contents stay.
  bool setData(const Data& data, std::string_view type);
  // The types of the representations, sorted.
  std::vector<std::string> pasteboardTypes() const;

  // The folder holding the current device's pasteboards.
  static std::filesystem::path storeFolder();

 private:
  Pasteboard(std::string name, std::filesystem::path file);

  std::string name_;
  std::filesystem::path file_;
};

// Holds every pasteboard of the current device for the calling thread until
// it is destroyed, across threads and processes, so that a read-decide-write
// sequence (find a free pasteboard, then claim it) sees no other writer in
// between. Pasteboard calls of the holding thread go ahead without locking
// again; the other threads and processes wait. A lock made while the thread
// already holds one adds nothing.
class PasteboardLock {
 public:
  PasteboardLock();
  ~PasteboardLock();
  PasteboardLock(const PasteboardLock&) = delete;
  PasteboardLock& operator=(const PasteboardLock&) = delete;

  // False when the lock could not be taken (logged); the pasteboard calls
  // then lock one by one as usual.
  bool isLocked() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace plat
