/*
 * Stores header fields in a vector, where lookup, insertion and removal by name share one
 * case-insensitive search. Insertion by name goes through emplace, which refuses a second field of
 * the same name. Adding or erasing fields can invalidate iterators and references obtained
 * earlier.
 */
#include "platform/net/urlloading/http_headers.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/foundation/text/text.h"

namespace plat {

HttpHeaders::HttpHeaders(std::initializer_list<value_type> fields) {
  for (const auto& [name, value] : fields) emplace(name, value);
}

// A handful of fields per message: a linear search beats any index.
HttpHeaders::const_iterator HttpHeaders::find(std::string_view name) const {
  return std::find_if(fields_.begin(), fields_.end(),
                      [name](const value_type& field) { return text::equalsIgnoringCase(field.first, name); });
}

HttpHeaders::iterator HttpHeaders::find(std::string_view name) {
  // Without as_const this would call itself forever. A miss gives an offset of size(), hence
  // end().
  return fields_.begin() + (std::as_const(*this).find(name) - fields_.cbegin());
}

const std::string& HttpHeaders::at(std::string_view name) const {
  const_iterator field = find(name);
  if (field == end()) throw std::out_of_range("no header field " + std::string(name));
  return field->second;
}

std::string& HttpHeaders::operator[](std::string_view name) {
  return emplace(std::string(name), std::string()).first->second;
}

std::pair<HttpHeaders::iterator, bool> HttpHeaders::emplace(std::string name, std::string value) {
  iterator field = find(name);
  if (field != end()) return {field, false};
  fields_.emplace_back(std::move(name), std::move(value));
  // Taken after the append, which may have moved the storage.
  return {std::prev(fields_.end()), true};
}

size_t HttpHeaders::erase(std::string_view name) {
  iterator field = find(name);
  if (field == end()) return 0;
  // One erase is enough, since emplace admits no duplicates.
  fields_.erase(field);
  return 1;
}

}  // namespace plat
