#pragma once
// Property lists, XML and binary, read and written: Info.plist files, settings
// files and archives, mapped to and from plat::Value.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/foundation/value/error.h"
#include "platform/foundation/value/value.h"

namespace plat::plist {

enum class Format { Xml, Binary };

inline constexpr const char* kErrorDomain = "NSCocoaErrorDomain";
inline constexpr int64_t kErrorCodeRead = 3840;   // malformed property list
inline constexpr int64_t kErrorCodeWrite = 3851;  // value cannot be written in the format
// A sentence on what exactly was wrong, in the error's user info.
inline constexpr const char* kDebugDescriptionKey = "NSDebugDescription";

// Containers nested deeper than this are refused on reading and writing.
inline constexpr int kMaxNestingDepth = 512;

// Reads either format, told apart by the bytes ("bplist00" begins a binary
// list; anything else is read as XML, in any encoding XML allows).
// Integers become Int, except values above the Int range (unsigned 64-bit
// integers), which become Double; reals Double, booleans Bool, dates Date,
// data Data. A keyed archive's object reference becomes a dictionary
// {"CF$UID": n}, as it is written in XML. nullopt and an error (kErrorDomain,
// kErrorCodeRead) on malformed input, including values that do not parse
// (an integer "12abc", a date "yesterday"), binary strings that are not
// text (an ASCII string with a byte above 127, a UTF-16 string with half a
// surrogate pair) and binary lists whose objects refer to each other in a
// cycle or expand beyond a reasonable size. Binary lists of any size read,
// with offsets and references of any width from one to eight bytes.
[[nodiscard]] std::optional<Value> read(const Data& bytes, Error* error = nullptr);
// As read(); the file error (see files::fileError) when it cannot be read.
[[nodiscard]] std::optional<Value> readFile(const std::filesystem::path& path, Error* error = nullptr);

// What a lenient read of a list that may be damaged recovered.
struct Salvage {
  std::optional<Value> value;  // nullopt when nothing could be read
  bool complete = false;       // the whole list was read
  Error error;                 // unless complete: the first fault met
};
// As read(), but a binary list whose containers hold objects that cannot be
// read keeps the rest: an array without the elements that cannot be read, a
// dictionary without the entries whose key or value cannot. A fault in the
// list's trailer or top object, objects expanding beyond a reasonable size,
// and any fault in XML leave nothing.
[[nodiscard]] Salvage readSalvaging(const Data& bytes);

// What a lenient read of a dictionary the system stored in a file (a cache,
// settings, a pasteboard) found.
struct StoredDictionary {
  bool exists = false;                          // there is a file
  std::optional<Value::Dictionary> dictionary;  // what could be read; nullopt when nothing
  std::optional<std::string> fault;             // why not all of it could: set when the
                                                // file cannot be read, or only in part
                                                // (see readSalvaging), or holds no dictionary
};
// Reads the dictionary, as much of it as can be read, and leaves the file
// where it is.
[[nodiscard]] StoredDictionary salvageStoredDictionary(const std::filesystem::path& path);
// The same, but a file that is not wholly readable is never removed: it is
// moved aside (files::moveUnreadableAside) with the fault, and what could be
// read of it is returned. nullopt when there is no file or nothing of it could
// be read. (Should the move fail, as it does only where no file can be
// written, the file stays where it is.)
[[nodiscard]] std::optional<Value::Dictionary> readStoredDictionary(const std::filesystem::path& path);

// Writes a value. Absent, the null object, strings that are not UTF-8, and
// non-finite or far-off dates cannot be written: nullopt and an error
// (kErrorDomain, kErrorCodeWrite). XML keeps dates to the whole second
// (rounded down) between the years 1 and 9999, escapes U+0000 (see
// xml_plist_writer.cc) and refuses strings with other control characters XML
// cannot carry; binary keeps every string as it is, and dates within 2^31
// seconds of 2001-01-01 (1933-12-13 to 2069-01-19), and a binary list
// holding a date outside that span is not read.
[[nodiscard]] std::optional<Data> write(const Value& value, Format format, Error* error = nullptr);
// Writes atomically (files::writeAtomically): the bytes go to a temporary
// file beside the target, which is synced to disk and then renamed over it.
// A failed write returns false with the error and leaves any previous file
// intact.
[[nodiscard]] bool writeFile(const std::filesystem::path& path, const Value& value, Format format,
                             Error* error = nullptr);

}  // namespace plat::plist
