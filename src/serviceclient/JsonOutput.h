#pragma once
// The JSON writer's output: text written through a cursor into storage that
// grows geometrically. The writer makes many appends of a few bytes each; here
// each is a bounds check and a copy, with no library call and no length scan.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace serviceclient {

class JsonOutput {
 public:
  explicit JsonOutput(size_t initialCapacity) {
    storage_.resize(initialCapacity);
    cursor_ = storage_.data();
    end_ = cursor_ + storage_.size();
  }
  // The cursor points into the storage.
  JsonOutput(const JsonOutput&) = delete;
  JsonOutput& operator=(const JsonOutput&) = delete;

  void put(char byte) {
    if (cursor_ == end_) grow(1);
    *cursor_++ = byte;
  }
  void put(std::string_view text) {
    if (static_cast<size_t>(end_ - cursor_) < text.size()) grow(text.size());
    std::memcpy(cursor_, text.data(), text.size());
    cursor_ += text.size();
  }
  // Room for `count` more bytes at the returned position; written bytes are
  // then kept with advance().
  char* reserve(size_t count) {
    if (static_cast<size_t>(end_ - cursor_) < count) grow(count);
    return cursor_;
  }
  void advance(size_t count) { cursor_ += count; }

  // The text written; the output is empty afterwards.
  std::string take() {
    storage_.resize(size());
    std::string text = std::move(storage_);
    storage_.clear();
    cursor_ = end_ = storage_.data();
    return text;
  }

 private:
  size_t size() const { return static_cast<size_t>(cursor_ - storage_.data()); }
  // At least `count` more bytes of room, at least doubling the storage.
  void grow(size_t count) {
    const size_t used = size();
    storage_.resize(std::max(storage_.size() * 2, used + count));
    cursor_ = storage_.data() + used;
    end_ = storage_.data() + storage_.size();
  }

  std::string storage_;  // its whole size is room; the text ends at cursor_
  char* cursor_ = nullptr;
  char* end_ = nullptr;
};

}  // namespace serviceclient
