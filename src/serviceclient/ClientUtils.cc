/*
 * Small text, JSON, dictionary and random-number helpers, followed by the code that builds and
 * prints console lines. The static helpers keep nothing between calls; the one piece of state here
 * is the prefix in UtilsInstance, guarded by its mutex. The dictionary readers answer bad input
 * with fallback values, and the number checks trim the text, then move one index through it with
 * the small scanners. A log line runs from writeConsoleLine, which fetches the prefix, through
 * consoleLine, which builds the text, to standard output.
 */
#include "serviceclient/ClientUtils.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/foundation/bundle/bundle.h"
#include "platform/foundation/clock/random.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/text/text.h"
#include "platform/foundation/text/utf8.h"
#include "platform/foundation/url/url.h"
#include "serviceclient/BaseNStringEncoding.h"
#include "serviceclient/JsonParser.h"
#include "serviceclient/JsonWriter.h"
#include "serviceclient/ProtocolData.h"

namespace serviceclient {

namespace {

using plat::Value;

// The bytes one character takes in the encoding; nullopt when it has no form there.
std::optional<size_t> encodedSize(char32_t character, TextEncoding encoding) {
  // Counts one character in the target encoding, whatever it takes in the UTF-8 source: U+00E9 is
  // 2 bytes in UTF8, 1 in ISOLatin1, 2 in UTF16 and has no form in ASCII. Above U+FFFF, UTF16
  // needs a surrogate pair, hence 4.
  switch (encoding) {
    case TextEncoding::UTF8:
      if (character < 0x80) return 1;
      if (character < 0x800) return 2;
      return character < 0x10000 ? 3 : 4;
    case TextEncoding::ASCII: return character < 0x80 ? std::optional<size_t>(1) : std::nullopt;
    case TextEncoding::ISOLatin1: return character < 0x100 ? std::optional<size_t>(1) : std::nullopt;
    case TextEncoding::UTF16: return character < 0x10000 ? 2 : 4;
  }
  return std::nullopt;
}

// Scans an optional sign and digits from `i`; true when at least one digit was read.
bool scanDigits(std::string_view text, size_t& i) {
  // `i` is left on the first character that is not a digit, so a caller goes on from there or
  // compares it with the size.
  const size_t start = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  return i > start;
}

// Takes one sign at most; in "+-5" the second sign stays and the digit scan after it fails.
void skipSign(std::string_view text, size_t& i) {
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
}

// The text with the scanner's skipped characters removed at both ends, so
// that a scan that stops at its end is "at end".
std::string_view scannerCore(std::string_view text, std::string& storage) {
  // The returned view points into `storage`, so the caller has to keep that string alive and
  // unchanged while it scans.
  storage = UtilityFunctions::trimWhitespaceAndNewlines(text);
  return storage;
}

}  // namespace

std::optional<std::string> UtilsInstance::prefix() const {
  // The copy is made under the lock, so the caller's string stays valid when another thread
  // replaces the prefix.
  const std::lock_guard lock(mutex_);
  return prefix_;
}

void UtilsInstance::setPrefix(std::optional<std::string> prefix) {
  const std::lock_guard lock(mutex_);
  prefix_ = std::move(prefix);
}

std::optional<std::string> UtilityFunctions::JSONFragment(const Value& value) {
  JsonWriter writer;
  std::optional<std::string> text = writer.stringWithFragment(value);
  if (!text) plat::log("-JSONFragment failed. Error trace is: %@", writer.errorTraceDescription());
  return text;
}

std::optional<Value> UtilityFunctions::JSONValue(std::optional<std::string_view> text) {
  JsonParser parser;
  std::optional<Value> value = parser.objectWithString(text);
  if (!value) plat::log("-JSONValue failed. Error trace is: %@", parser.errorTraceDescription());
  return value;
}

std::string UtilityFunctions::getStringFromDictionary(const Value& dictionary, std::string_view key) {
  if (!dictionary.isDictionary() || key.empty()) return std::string();
  const Value& value = dictionary[key];
  if (value.isString()) return value.asString();
  // Without this case a missing or null value would fall through to the "%@" form below and come
  // out as text.
  if (value.isAbsent() || value.isNull()) return std::string();
  return plat::format("%@", value);
}

int64_t UtilityFunctions::getIntergerFromDictionary(const Value& dictionary, std::string_view key) {
  if (!dictionary.isDictionary() || key.empty()) return kAbsentInteger;
  const Value& value = dictionary[key];
  if (value.isNumber()) return value.integerValue();
  // The check comes first so that text such as "12abc" or "1.5" counts as absent instead of being
  // converted.
  if (value.isString() && isPureInt(value.asString())) return value.integerValue();
  return kAbsentInteger;
}

Value UtilityFunctions::getDictionaryFromDictionary(const Value& dictionary, std::string_view key) {
  if (dictionary.isDictionary() && !key.empty() && dictionary[key].isDictionary()) return dictionary[key];
  // An empty dictionary rather than an absent value lets a caller pass the result straight to
  // another of these readers.
  return Value::dictionary();
}

std::optional<std::string> UtilityFunctions::subString(std::string_view text, TextEncoding encoding,
                                                       size_t bytesLength) {
  if (text.empty()) return std::nullopt;
  if (bytesLength == 0 || !plat::text::isValidUtf8(text)) return std::string(text);
  // Measure each character once: where the budget runs out, and whether the
  // whole text can be written in the encoding at all.
  size_t total = 0;
  // An offset into the UTF-8 source, while `total` counts bytes of the target encoding. For "aé€"
  // with a budget of 4 in UTF8 the totals run 1, 3, 6, so the cut is at offset 3 and "aé" is
  // returned.
  std::optional<size_t> cut;
  for (size_t offset = 0; offset < text.size();) {
    const plat::text::Utf8Char character = plat::text::decodeUtf8At(text, offset);
    const std::optional<size_t> size = encodedSize(character.codePoint, encoding);
    // The loop goes on after the cut is found because a later character without a form in the
    // encoding still means the whole text is returned.
    if (!size) return std::string(text);
    total += *size;
    // Only the first overrun sets the cut. If that is the first character, the cut is 0 and the
    // result is an empty string, not nullopt.
    if (!cut && total > bytesLength) cut = offset;
    offset += character.byteLength;
  }
  if (!cut) return std::string(text);
  return std::string(text.substr(0, *cut));
}

bool UtilityFunctions::isPureInt(std::string_view text) {
  std::string storage;
  const std::string_view core = scannerCore(text, storage);
  size_t i = 0;
  skipSign(core, i);
  // Reaching the end is what rejects "4 2" or "42x". Only the form is checked, not the range, so a
  // run of digits too long for 64 bits passes too.
  return scanDigits(core, i) && i == core.size();
}

bool UtilityFunctions::isPureFloat(std::string_view text) {
  std::string storage;
  const std::string_view core = scannerCore(text, storage);
  size_t i = 0;
  skipSign(core, i);
  bool digits = scanDigits(core, i);
  if (i < core.size() && core[i] == '.') {
    ++i;
    // The scan has to stand on the left of `||`: with digits already read, the other order would
    // skip the call and leave `i` in front of the fraction. Digits on one side of the point are
    // enough, so "5." and ".5" pass and "." does not.
    digits = scanDigits(core, i) || digits;
  }
  if (!digits) return false;
  if (i < core.size() && (core[i] == 'e' || core[i] == 'E')) {
    ++i;
    skipSign(core, i);
    // An exponent mark needs digits after its optional sign: "1e+5" passes, "1e" and "1e+" do not.
    if (!scanDigits(core, i)) return false;
  }
  return i == core.size();
}

std::string UtilityFunctions::md5Value(std::string_view text) { return ProtocolData::md5Value(text); }

std::string UtilityFunctions::urlEncode(std::string_view text) {
  return plat::text::percentEscape(text, plat::text::EscapeSet::Unreserved);
}

std::optional<std::string> UtilityFunctions::urlDecode(std::string_view text) {
  return plat::text::percentDecode(text);
}

Value UtilityFunctions::dictionaryWithQueryString(std::string_view query) {
  Value::Dictionary result;
  size_t start = 0;
  // `<=` admits the empty piece after a final "&", which is then skipped for having no "=". After
  // the last piece `start` is size + 1, which ends the loop before substr could be given an offset
  // out of range.
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view piece = query.substr(start, end - start);
    start = end + 1;
    const size_t equals = piece.find('=');
    // "a=1&b&c=2=3&a=4" gives only a → "4": "b" has no "=", "c=2=3" has two, and the second "a"
    // replaces the first. "a=" is kept, with an empty value.
    if (equals == std::string_view::npos || piece.find('=', equals + 1) != std::string_view::npos) continue;
    std::optional<std::string> key = urlDecode(piece.substr(0, equals));
    std::optional<std::string> value = urlDecode(piece.substr(equals + 1));
    // A pair whose escapes do not decode has no key or value to give.
    if (!key || !value) continue;
    result.insert_or_assign(std::move(*key), Value(std::move(*value)));
  }
  return Value(std::move(result));
}

std::string UtilityFunctions::queryStringWithDictionary(const Value& dictionary) {
  if (!dictionary.isDictionary()) return std::string();
  std::string query;
  for (const auto& [key, value] : dictionary.asDictionary()) {
    // Each pair adds at least its "=", so the query is empty only before the first pair.
    if (!query.empty()) query += '&';
    const std::string text = value.isString() ? value.asString() : plat::format("%@", value);
    query += plat::format("%@=%@", key, urlEncode(text));
  }
  return query;
}

std::string UtilityFunctions::base64Encode(std::string_view text) {
  return BaseNStringEncoding::rfc4648Base64StringEncoding().encodeString(text);
}

std::string UtilityFunctions::base64EncodeData(const plat::Data& data) {
  return BaseNStringEncoding::rfc4648Base64StringEncoding().encode(data);
}

int32_t UtilityFunctions::getRand(int32_t min, int32_t max) {
  if (max < min) return min;
  // Up to 2^32 values: the range needs 64 bits.
  const int64_t range = static_cast<int64_t>(max) - min + 1;
  const auto random = static_cast<uint32_t>(plat::Random::shared().next());
  // The check at the top keeps `range` at 1 or more, so the remainder is defined. It is made
  // signed before `min` is added, as a negative `min` would otherwise turn into a huge unsigned
  // number. For -5 to 5 the range is 11, and a random 23 leaves 1 and gives -4.
  return static_cast<int32_t>(min + static_cast<int64_t>(random % static_cast<uint64_t>(range)));
}

std::optional<std::filesystem::path> UtilityFunctions::getBundleRes(std::optional<std::string_view> resourceName,
                                                                     std::string_view bundleName) {
  if (!resourceName) return std::nullopt;
  // Two lookups: the bundle's folder is found in the main bundle first, then the resource inside
  // that folder.
  const std::optional<std::filesystem::path> bundlePath =
      plat::Bundle::mainBundle()->pathForResource(bundleName, "bundle");
  if (!bundlePath) return std::nullopt;
  const plat::Bundle bundle(*bundlePath);
  return bundle.pathForResource(*resourceName, "");
}

bool UtilityFunctions::isWhitespaceOrNewline(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string UtilityFunctions::trimWhitespaceAndNewlines(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    const plat::text::Utf8Char character = plat::text::decodeUtf8At(text, begin);
    // A byte sequence that is not valid UTF-8 counts as text to keep, so trimming stops there.
    if (!character.valid || !isWhitespaceOrNewline(character.codePoint)) break;
    begin += character.byteLength;
  }
  // Walk forward remembering where the last character that stays ends.
  size_t end = begin;
  for (size_t offset = begin; offset < text.size();) {
    const plat::text::Utf8Char character = plat::text::decodeUtf8At(text, offset);
    offset += character.byteLength;
    // `end` moves only past characters that stay, so inner white space is kept once text follows
    // it. "\t a b \n" has begin 2 and end 5, giving "a b"; text of white space alone leaves `end`
    // at `begin` and gives "".
    if (!character.valid || !isWhitespaceOrNewline(character.codePoint)) end = offset;
  }
  return std::string(text.substr(begin, end - begin));
}

std::string UtilityFunctions::consoleLine(const std::optional<std::string>& prefix,
                                          const std::optional<std::string>& message) {
  std::string line = plat::format("[%s(%5d)] - ", ProtocolData::timeMSString(), static_cast<int32_t>(::gettid()));
  // A missing message leaves the prefix out too.
  if (!message) return line + "nil\n";
  std::string text = prefix && !prefix->empty() ? plat::format("%@ %@", *prefix, *message) : *message;
  // Every pair of percent signs comes out doubled.
  std::string doubled;
  for (size_t i = 0; i < text.size();) {
    // Pairs are taken from the left, so "%%%" becomes five signs and a lone "%" stays single. At
    // the last character compare sees just one character, which cannot match.
    if (text.compare(i, 2, "%%") == 0) {
      doubled += "%%%%";
      i += 2;
    } else {
      doubled += text[i++];
    }
  }
  return line + doubled + " \n";
}

void UtilityFunctions::writeConsoleLine(const UtilsInstance& instance, const std::optional<std::string>& message) {
  // prefix() returns a copy, so the instance's lock is already released while the line is built
  // and written.
  const std::string line = consoleLine(instance.prefix(), message);
  // One write per line, so that lines of several threads do not interleave.
  std::fwrite(line.data(), 1, line.size(), stdout);
  // Pushes the line out at once, even when standard output is buffered.
  std::fflush(stdout);
}

}  // namespace serviceclient
