#pragma once
// The header fields of a request or a response: looked up and replaced without
// regard to case, as HTTP says, and kept in the order they were first set, so
// that a request goes out with its fields as its maker listed them.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plat {

class HttpHeaders {
 public:
  using value_type = std::pair<std::string, std::string>;
  using iterator = std::vector<value_type>::iterator;
  using const_iterator = std::vector<value_type>::const_iterator;

  HttpHeaders() = default;
  // Later fields of a name already given are ignored, as emplace does.
  HttpHeaders(std::initializer_list<value_type> fields);

  iterator begin() { return fields_.begin(); }
  iterator end() { return fields_.end(); }
  const_iterator begin() const { return fields_.begin(); }
  const_iterator end() const { return fields_.end(); }
  size_t size() const { return fields_.size(); }
  bool empty() const { return fields_.empty(); }

  iterator find(std::string_view name);
  const_iterator find(std::string_view name) const;
  size_t count(std::string_view name) const { return find(name) == end() ? 0 : 1; }
  bool contains(std::string_view name) const { return count(name) == 1; }
  // The value of the field; throws std::out_of_range when there is none.
  const std::string& at(std::string_view name) const;
  // The field's value, added last (empty) when there is none yet.
  std::string& operator[](std::string_view name);
  // Adds the field last unless one of that name is there already (whose value
  // then stays); returns it and whether it was added.
  std::pair<iterator, bool> emplace(std::string name, std::string value);
  iterator erase(iterator field) { return fields_.erase(field); }
  size_t erase(std::string_view name);
  void clear() { fields_.clear(); }

  bool operator==(const HttpHeaders&) const = default;

 private:
  std::vector<value_type> fields_;
};

}  // namespace plat
