#pragma once
// A map from text keys to values that remembers the order its entries were
// stored in, for caches that drop their oldest entries first.
//
// Lookups, insertions and removals (by key or of the oldest entry) take
// constant time on average, and their cost stays the same however many
// entries the map holds: the entries sit in one ring in the order they were
// stored, and an open-addressing index with the keys' hashes finds them. A
// removal in the middle leaves a gap in the ring that the oldest-first
// removals step over; when gaps outnumber entries, the ring is packed again.
// Removing the oldest entry tells the processor to fetch the index entry
// (and what the entry itself keeps elsewhere) of an entry a few places on,
// which a run of removals will reach soon.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plat {

// An entry type can say what else its removal will touch, for removals of
// the oldest entries to fetch ahead: a function prefetchForRemoval(const T&)
// found by argument-dependent lookup.
template <typename T>
concept PrefetchesForRemoval = requires(const T& value) { prefetchForRemoval(value); };

template <typename T>
class InsertionOrderedMap {
 public:
  size_t size() const { return live_; }
  bool empty() const { return live_ == 0; }

  T* find(std::string_view key) {
    const size_t bucket = findBucket(key, hashOf(key));
    return bucket == kNotFound ? nullptr : &*slotAt(buckets_[bucket].sequence).value;
  }
  const T* find(std::string_view key) const { return const_cast<InsertionOrderedMap*>(this)->find(key); }
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  // Stores `value` under `key` as the newest entry; an entry already under
  // the key is removed first.
  T& insertAsNewest(std::string_view key, T value) {
    const uint64_t hash = hashOf(key);
    if (const size_t bucket = findBucket(key, hash); bucket != kNotFound) eraseBucket(bucket);
    reserveForOneMore();
    const uint64_t sequence = firstSequence_ + used_;
    Slot& slot = ring_[ringIndex(used_)];
    slot.key.assign(key);
    slot.hash = hash;
    slot.value.emplace(std::move(value));
    ++used_;
    ++live_;
    placeInIndex(hash, sequence);
    return *slot.value;
  }

  // Takes the entry out and answers its value; nullopt when no entry has the key.
  std::optional<T> erase(std::string_view key) {
    const size_t bucket = findBucket(key, hashOf(key));
    if (bucket == kNotFound) return std::nullopt;
    return eraseBucket(bucket);
  }

  // Takes the oldest entry out and answers its value; nullopt when the map is empty.
  std::optional<T> eraseOldest() {
    if (live_ == 0) return std::nullopt;
    Slot& oldest = ring_[ringIndex(0)];
    std::optional<T> value = eraseBucket(findBucketOfSequence(oldest.hash, firstSequence_));
    // A run of removals looks for the next oldest entries next: their places
    // in the index are fetched a few removals ahead.
    if (used_ > kPrefetchDistance) {
      const Slot& ahead = ring_[ringIndex(kPrefetchDistance)];
      __builtin_prefetch(&buckets_[ahead.hash & bucketMask()]);
      if constexpr (PrefetchesForRemoval<T>) {
        if (ahead.value) prefetchForRemoval(*ahead.value);
      }
    }
    return value;
  }

  // Calls visit(key, value) for every entry, oldest first; the map must not
  // change meanwhile.
  template <typename Visit>
  void forEach(Visit&& visit) const {
    for (size_t i = 0; i < used_; ++i) {
      const Slot& slot = ring_[ringIndex(i)];
      if (slot.value) visit(slot.key, *slot.value);
    }
  }

  void clear() {
    ring_.clear();
    buckets_.clear();
    head_ = used_ = live_ = 0;
    firstSequence_ = 0;
  }

 private:
  struct Slot {
    std::string key;
    uint64_t hash = 0;
    std::optional<T> value;  // empty once removed
  };
  // Where an entry's slot is: the sequence number it was stored under.
  struct Bucket {
    uint64_t hash = 0;
    uint64_t sequence = kEmptyBucket;
  };
  static constexpr uint64_t kEmptyBucket = UINT64_MAX;
  static constexpr size_t kNotFound = SIZE_MAX;
  static constexpr size_t kMinimumCapacity = 8;
  static constexpr size_t kPrefetchDistance = 8;

  static uint64_t hashOf(std::string_view key) { return std::hash<std::string_view>{}(key); }

  size_t ringMask() const { return ring_.size() - 1; }
  size_t bucketMask() const { return buckets_.size() - 1; }
  // The ring position of the `offset`th slot in use, oldest first.
  size_t ringIndex(size_t offset) const { return (head_ + offset) & ringMask(); }
  Slot& slotAt(uint64_t sequence) { return ring_[ringIndex(static_cast<size_t>(sequence - firstSequence_))]; }

  size_t findBucket(std::string_view key, uint64_t hash) {
    if (buckets_.empty()) return kNotFound;
    for (size_t i = hash & bucketMask();; i = (i + 1) & bucketMask()) {
      const Bucket& bucket = buckets_[i];
      if (bucket.sequence == kEmptyBucket) return kNotFound;
      if (bucket.hash == hash && slotAt(bucket.sequence).key == key) return i;
    }
  }
  size_t findBucketOfSequence(uint64_t hash, uint64_t sequence) const {
    for (size_t i = hash & bucketMask();; i = (i + 1) & bucketMask()) {
      if (buckets_[i].sequence == sequence) return i;
    }
  }

  void placeInIndex(uint64_t hash, uint64_t sequence) {
    size_t i = hash & bucketMask();
    while (buckets_[i].sequence != kEmptyBucket) i = (i + 1) & bucketMask();
    buckets_[i] = Bucket{hash, sequence};
  }

  // Empties the entry's slot and its bucket, closing the bucket's gap by
  // moving later buckets of the same run back (no markers left behind), and
  // drops the emptied slots at the old end of the ring.
  std::optional<T> eraseBucket(size_t hole) {
    Slot& slot = slotAt(buckets_[hole].sequence);
    std::optional<T> value = std::move(slot.value);
    slot.value.reset();
    slot.key.clear();
    --live_;
    for (size_t next = (hole + 1) & bucketMask(); buckets_[next].sequence != kEmptyBucket;
         next = (next + 1) & bucketMask()) {
      const size_t home = buckets_[next].hash & bucketMask();
      // The bucket may move back unless its home lies after the hole.
      if (((next - home) & bucketMask()) >= ((next - hole) & bucketMask())) {
        buckets_[hole] = buckets_[next];
        hole = next;
      }
    }
    buckets_[hole] = Bucket{};
    while (used_ > 0 && !ring_[head_].value) {
      head_ = (head_ + 1) & ringMask();
      ++firstSequence_;
      --used_;
    }
    if (used_ - live_ > live_ + kMinimumCapacity) pack(ring_.size());
    return value;
  }

  void reserveForOneMore() {
    if (buckets_.size() < 2 * (live_ + 1)) rebuildIndex(std::max(kMinimumCapacity, 2 * buckets_.size()));
    if (used_ == ring_.size()) pack(std::max(kMinimumCapacity, used_ - live_ > live_ ? ring_.size() : 2 * ring_.size()));
  }

  // Moves the entries in order to the front of a ring of `capacity` slots,
  // leaving the gaps out, and indexes them again.
  void pack(size_t capacity) {
    std::vector<Slot> packed(capacity);
    size_t next = 0;
    for (size_t i = 0; i < used_; ++i) {
      Slot& slot = ring_[ringIndex(i)];
      if (slot.value) packed[next++] = std::move(slot);
    }
    ring_ = std::move(packed);
    head_ = 0;
    used_ = next;
    rebuildIndex(buckets_.size());
  }

  void rebuildIndex(size_t capacity) {
    buckets_.assign(capacity, Bucket{});
    for (size_t i = 0; i < used_; ++i) {
      const Slot& slot = ring_[ringIndex(i)];
      if (slot.value) placeInIndex(slot.hash, firstSequence_ + i);
    }
  }

  std::vector<Slot> ring_;  // a power of two slots, or none
  size_t head_ = 0;         // the ring position of the oldest slot in use
  size_t used_ = 0;         // slots in use from head_ on, gaps included
  size_t live_ = 0;         // entries
  uint64_t firstSequence_ = 0;  // the sequence number of the slot at head_
  std::vector<Bucket> buckets_;  // a power of two, at least twice the entries
};

}  // namespace plat
