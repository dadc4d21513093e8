#include "platform/foundation/plist/shared_objects.h"

#include <algorithm>
#include <utility>

namespace plat::plist::detail {
namespace {

// No honest input expands to more values than this, or than it has bytes
// when that is more: a reference takes a byte at the least.
constexpr uint64_t kMinimumExpansionLimit = uint64_t{1} << 20;
// Values made while reading: decoded ones, the copies in the tree and the
// one kept of each shared object, each at most the expansion.
constexpr uint64_t kValuesMadePerValue = 4;

enum class Seen : uint8_t { Not, OnPath, Done };

void countReference(std::vector<uint32_t>& references, uint64_t index) {
  if (references[index] != UINT32_MAX) ++references[index];
}

}  // namespace

std::optional<SharedObjects> SharedObjects::survey(uint64_t top, uint64_t count, const ChildLister& children,
                                                   uint64_t inputBytes) {
  const uint64_t expansionLimit = std::max(kMinimumExpansionLimit, inputBytes);
  const uint64_t valueLimit = kValuesMadePerValue * expansionLimit;
  if (top >= count) return SharedObjects({}, valueLimit);  // nothing to survey: the reader refuses the top
  std::vector<Seen> seen(count, Seen::Not);
  std::vector<uint64_t> sizes(count, 0);
  std::vector<uint32_t> references(count, 0);
  // The path from the top, depth first and without recursion (a list may nest
  // deeper than any stack): each step's children are pending[begin, end).
  struct Step {
    uint64_t object;
    size_t begin;
    size_t next;
    size_t end;
    uint64_t size;
  };
  std::vector<Step> path;
  std::vector<uint64_t> pending;
  const auto enter = [&](uint64_t object) {
    seen[object] = Seen::OnPath;
    const size_t begin = pending.size();
    children(object, pending);
    for (size_t i = begin; i < pending.size(); ++i) countReference(references, pending[i]);
    path.push_back(Step{object, begin, begin, pending.size(), 1});
  };
  countReference(references, top);
  enter(top);
  while (!path.empty()) {
    Step& step = path.back();
    if (step.next < step.end) {
      const uint64_t child = pending[step.next++];
      if (seen[child] == Seen::Not) {
        enter(child);
      } else if (seen[child] == Seen::Done) {
        step.size += sizes[child];
        if (step.size > expansionLimit) return std::nullopt;
      }
      continue;
    }
    seen[step.object] = Seen::Done;
    sizes[step.object] = step.size;
    const uint64_t finished = step.size;
    pending.resize(step.begin);
    path.pop_back();
    if (path.empty()) break;
    path.back().size += finished;
    if (path.back().size > expansionLimit) return std::nullopt;
  }
  return SharedObjects(std::move(references), valueLimit);
}

bool SharedObjects::spend(uint64_t values) {
  if (exhausted_ || values > valueLimit_ - made_) {
    exhausted_ = true;
    return false;
  }
  made_ += values;
  return true;
}

bool SharedObjects::decoded(uint64_t index, const Value& value, uint64_t size) {
  const uint32_t uses = index < references_.size() ? references_[index] : 0;
  if (uses <= 1) return true;
  if (!spend(size)) return false;
  kept_.emplace(index, Kept{value, size, uses - 1});
  return true;
}

std::optional<Value> SharedObjects::reuse(uint64_t index, uint64_t& size) {
  auto found = kept_.find(index);
  if (found == kept_.end()) return std::nullopt;
  Kept& kept = found->second;
  if (--kept.usesLeft == 0) {
    size += kept.size;
    Value last = std::move(kept.value);
    kept_.erase(found);
    return last;
  }
  if (!spend(kept.size)) return std::nullopt;
  size += kept.size;
  return kept.value;
}

}  // namespace plat::plist::detail
