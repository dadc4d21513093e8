// The insertion-ordered map against a plain model of it (a list of key and
// value pairs), through long random runs of every operation: the ring wraps,
// grows and is packed, and the index grows and closes its gaps, many times.

#include "platform/foundation/collections/insertion_ordered_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using Entries = std::vector<std::pair<std::string, int>>;

// Flattens the map by forEach order, so comparing two results checks the order as well as the keys
// and values.
Entries contents(const plat::InsertionOrderedMap<int>& map) {
  Entries entries;
  map.forEach([&](const std::string& key, int value) { entries.emplace_back(key, value); });
  return entries;
}

// What the map should hold, oldest first.
class Model {
 public:
  // Erasing first moves a key that is already present to the newest end instead of updating it in
  // place: after a=1, b=2, a=4 the order is b, a.
  void insert(const std::string& key, int value) {
    erase(key);
    positions_[key] = entries_.insert(entries_.end(), {key, value});
  }
  bool erase(const std::string& key) {
    auto found = positions_.find(key);
    if (found == positions_.end()) return false;
    // eraseOldest() passes a reference to the key inside this very list node, so key must not be
    // read once the node is gone. The index entry is therefore removed through the iterator
    // already found, not by a second lookup.
    entries_.erase(found->second);
    positions_.erase(found);
    return true;
  }
  void eraseOldest() {
    if (!entries_.empty()) erase(entries_.front().first);
  }
  // The pointer leads into a list node and dangles once that key is erased or inserted again, so
  // callers compare before they change the model.
  const int* find(const std::string& key) const {
    auto found = positions_.find(key);
    return found == positions_.end() ? nullptr : &found->second->second;
  }
  Entries entries() const { return Entries(entries_.begin(), entries_.end()); }
  // Needs a non-empty model; the random run reads it only after checking that both sides have an
  // oldest entry.
  int oldestValue() const { return entries_.front().second; }
  size_t size() const { return entries_.size(); }
  void clear() {
    entries_.clear();
    positions_.clear();
  }

 private:
  using List = std::list<std::pair<std::string, int>>;
  List entries_;
  // A list iterator stays valid while other nodes come and go, which is what lets the index keep
  // one for each key.
  std::unordered_map<std::string, List::iterator> positions_;
};

TEST(InsertionOrderedMap, AnEmptyMapHasNothingToFindOrRemove) {
  plat::InsertionOrderedMap<int> map;
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(map.find("a"), nullptr);
  EXPECT_FALSE(map.erase("a"));
  EXPECT_FALSE(map.eraseOldest());
  EXPECT_TRUE(contents(map).empty());
}

TEST(InsertionOrderedMap, AStoredKeyBecomesTheNewestAndTheOldestGoesFirst) {
  plat::InsertionOrderedMap<int> map;
  map.insertAsNewest("a", 1);
  map.insertAsNewest("b", 2);
  map.insertAsNewest("c", 3);
  map.insertAsNewest("a", 4);
  EXPECT_EQ(contents(map), (Entries{{"b", 2}, {"c", 3}, {"a", 4}}));
  EXPECT_EQ(map.eraseOldest(), 2);
  EXPECT_EQ(contents(map), (Entries{{"c", 3}, {"a", 4}}));
  EXPECT_EQ(map.erase("a"), 4);
  EXPECT_EQ(contents(map), (Entries{{"c", 3}}));
  ASSERT_NE(map.find("c"), nullptr);
  *map.find("c") = 30;
  EXPECT_EQ(contents(map), (Entries{{"c", 30}}));
  // The empty key is a key like another.
  map.insertAsNewest("", 0);
  EXPECT_EQ(contents(map), (Entries{{"c", 30}, {"", 0}}));
}

TEST(InsertionOrderedMap, RandomRunsAgreeWithTheModel) {
  struct Mix {
    const char* name;
    // A small key space makes most inserts replace a stored key; a large one makes most of them
    // new.
    int keySpace;   // how many distinct keys the run draws from
    int insertShare;  // of 100 steps: inserts, the rest split between the removals
    // A roll below insertShare inserts, one below the sum of both shares removes the oldest, and
    // the rest remove by key. With 60 and 10 that is rolls 0 to 59, 60 to 69 and 70 to 99; the
    // queue's 55 and 45 leave no removals by key.
    int oldestShare;
  };
  const Mix mixes[] = {
      {"a queue (inserts and oldest removals)", 1'000'000, 55, 45},
      {"few keys, replaced often", 40, 60, 10},
      {"removals in the middle (gaps, packing)", 5'000, 52, 4},
      {"growing then draining", 100'000, 70, 5},
  };
  for (const Mix& mix : mixes) {
    SCOPED_TRACE(mix.name);
    // The fixed seed repeats the same steps on each run, so a reported step number can be reached
    // again.
    std::mt19937 random(12345);
    plat::InsertionOrderedMap<int> map;
    Model model;
    // Oldest removals do not prune this list and a replaced key is in it twice, so a pick may
    // miss; both outcomes are compared.
    std::vector<std::string> stored;  // keys that may be in the map, for removals that hit
    for (int step = 0; step < 60'000; ++step) {
      const int roll = static_cast<int>(random() % 100);
      if (step % 20'000 == 19'999) {
        map.clear();
        model.clear();
        stored.clear();
      } else if (roll < mix.insertShare) {
        const std::string key = "k" + std::to_string(random() % mix.keySpace);
        map.insertAsNewest(key, step);
        model.insert(key, step);
        stored.push_back(key);
      } else if (roll < mix.insertShare + mix.oldestShare) {
        const std::optional<int> oldest = map.eraseOldest();
        ASSERT_EQ(oldest.has_value(), model.size() > 0) << "step " << step;
        if (oldest) {
          ASSERT_EQ(*oldest, model.oldestValue()) << "step " << step;
        }
        // Must follow the comparison above, which needs the oldest entry still in the model.
        model.eraseOldest();
      } else if (!stored.empty()) {
        const size_t pick = random() % stored.size();
        const std::string key = stored[pick];
        // Swapping with the last element removes the pick in constant time; the order of this list
        // does not matter.
        std::swap(stored[pick], stored.back());
        stored.pop_back();
        // Points into the model, so the model erases the key only after the values are compared.
        const int* expected = model.find(key);
        const std::optional<int> erased = map.erase(key);
        ASSERT_EQ(erased.has_value(), expected != nullptr) << key << " at step " << step;
        if (erased) {
          ASSERT_EQ(*erased, *expected) << key << " at step " << step;
        }
        model.erase(key);
      }
      ASSERT_EQ(map.size(), model.size()) << "step " << step;
      if (step % 97 == 0) {
        const std::string probe = "k" + std::to_string(random() % mix.keySpace);
        const int* found = map.find(probe);
        const int* expected = model.find(probe);
        ASSERT_EQ(found == nullptr, expected == nullptr) << probe << " at step " << step;
        if (found) {
          ASSERT_EQ(*found, *expected);
        }
      }
      // A full comparison walks every entry, so it runs far less often than the size check made on
      // each step.
      if (step % 1'009 == 0) {
        ASSERT_EQ(contents(map), model.entries()) << "step " << step;
      }
    }
    EXPECT_EQ(contents(map), model.entries());
  }
}

}  // namespace
