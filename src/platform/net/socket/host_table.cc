/*
 * Parses hosts-file text into entries and keeps the table the process has installed. Loading reads
 * a file and hands its text to the parser; parsing and lookup put names through the same
 * normalisation, which is why they match. The installed table is a shared pointer swapped under a
 * mutex, and readers get their own copy of it, so a table being replaced lives until its last
 * reader lets go.
 */
#include "platform/net/socket/host_table.h"

#include <arpa/inet.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

#include "platform/foundation/text/text.h"

namespace plat {

namespace {

std::string normalisedName(std::string_view host) {
  std::string name = text::toLower(host);
  while (!name.empty() && name.back() == '.') name.pop_back();
  return name;
}

bool isDottedIPv4(const std::string& address) {
  in_addr parsed{};
  return inet_pton(AF_INET, address.c_str(), &parsed) == 1;
}

std::optional<uint16_t> portNumber(const std::string& digits) {
  // Five digits at most keep stoul from overflowing, and the digit test refuses signs and spaces.
  // "65536" passes here and fails the range check below; "00080" gives 80.
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const unsigned long value = std::stoul(digits);
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

std::mutex installedTableMutex;
// The reference is to shared state, so use it only with installedTableMutex held.
std::shared_ptr<const HostTable>& installedTable() {
  // Never destroyed: a loader thread may look a name up while the process exits.
  static auto* table = new std::shared_ptr<const HostTable>();
  return *table;
}

}  // namespace

std::optional<HostTable> HostTable::parse(std::string_view text, std::string& error) {
  HostTable table;
  std::istringstream lines{std::string(text)};
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    // Counted before blank and comment lines are skipped, so that errors give the line's place in
    // the file.
    ++number;
    // With no "#", find gives npos and substr keeps the whole line. A carriage return is
    // whitespace to the word reader and drops out.
    std::istringstream words(line.substr(0, line.find('#')));
    std::vector<std::string> fields;
    for (std::string word; words >> word;) fields.push_back(word);
    if (fields.empty()) continue;
    const std::string where = "line " + std::to_string(number) + ": ";
    if (fields.size() != 2) {
      error = where + "expected \"NAME ADDRESS[:PORT]\"";
      return std::nullopt;
    }
    HostTableEntry entry;
    entry.host = normalisedName(fields[0]);
    const size_t colon = fields[1].find(':');
    entry.address = fields[1].substr(0, colon);
    if (entry.host.empty()) {
      error = where + "no host name";
      return std::nullopt;
    }
    if (!isDottedIPv4(entry.address)) {
      error = where + "'" + fields[1] + "' is not a dotted IPv4 address";
      return std::nullopt;
    }
    if (colon != std::string::npos) {
      entry.port = portNumber(fields[1].substr(colon + 1));
      if (!entry.port) {
        error = where + "'" + fields[1].substr(colon + 1) + "' is not a port from 1 to 65535";
        return std::nullopt;
      }
    }
    // Compares normalised names, so "API.test" and "api.test." count as the same name.
    if (table.find(entry.host)) {
      error = where + entry.host + " is listed twice";
      return std::nullopt;
    }
    table.entries_.push_back(std::move(entry));
  }
  return table;
}

std::optional<HostTable> HostTable::load(const std::filesystem::path& file, std::string& error) {
  std::ifstream in(file, std::ios::binary);
  std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that can't be opened has failbit without eofbit and stops here. An empty file gives a
  // table without entries.
  if (!in && !in.eof()) {
    error = file.string() + ": cannot be read";
    return std::nullopt;
  }
  std::optional<HostTable> table = parse(contents, error);
  if (!table) error = file.string() + ": " + error;
  return table;
}

// The pointer leads into entries_, so it is valid only while the table lives; callers using
// installed() must hold on to the shared pointer.
const HostTableEntry* HostTable::find(std::string_view host) const {
  const std::string name = normalisedName(host);
  for (const HostTableEntry& entry : entries_) {
    if (entry.host == name) return &entry;
  }
  return nullptr;
}

std::shared_ptr<const HostTable> HostTable::installed() {
  std::lock_guard lock(installedTableMutex);
  return installedTable();
}

void HostTable::install(std::shared_ptr<const HostTable> table) {
  std::lock_guard lock(installedTableMutex);
  installedTable() = std::move(table);
}

}  // namespace plat
