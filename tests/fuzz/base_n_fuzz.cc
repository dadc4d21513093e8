// Feeds arbitrary text to the base-N decoders: the service clients' encoders
// (the ready-made ones, or an alphabet the input names, with padding and
// ignored characters it picks), the platform's strict base-64 and the page's
// lenient one. Whatever decodes must encode and decode back to the same bytes,
// and any bytes must survive encoding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/HBBase64.h"
#include "platform/foundation/text/text.h"
#include "serviceclient/BaseNStringEncoding.h"

namespace {

using serviceclient::BaseNStringEncoding;

// Whether the character decodes to bits (a character of the alphabet or a
// synonym): eight of them make whole bytes in every alphabet.
bool hasValue(const BaseNStringEncoding& encoding, char c) {
  const std::optional<plat::Data> decoded = encoding.decode(std::string(8, c));
  return decoded && !decoded->empty();
}

// The encoder the input asks for, and the rest of the input. The options
// never give a character that has a value another meaning: a caller who
// ignores or pads with a character of the alphabet asks for text that
// cannot decode.
std::optional<BaseNStringEncoding> encodingFor(std::string_view& text, uint8_t options) {
  const auto selector = static_cast<uint8_t>(text[0]);
  text.remove_prefix(1);
  std::optional<BaseNStringEncoding> encoding;
  switch (selector % 8) {
    case 0: encoding = BaseNStringEncoding::binaryStringEncoding(); break;
    case 1: encoding = BaseNStringEncoding::hexStringEncoding(); break;
    case 2: encoding = BaseNStringEncoding::rfc4648Base32StringEncoding(); break;
    case 3: encoding = BaseNStringEncoding::rfc4648Base32HexStringEncoding(); break;
    case 4: encoding = BaseNStringEncoding::crockfordBase32StringEncoding(); break;
    case 5: encoding = BaseNStringEncoding::rfc4648Base64StringEncoding(); break;
    case 6: encoding = BaseNStringEncoding::rfc4648Base64WebsafeStringEncoding(); break;
    default: {
      // "<alphabet>\n<synonyms>\n<ignored>\n" before the text.
      std::string_view fields[3];
      for (std::string_view& field : fields) {
        const size_t end = text.find('\n');
        if (end == std::string_view::npos) return std::nullopt;
        field = text.substr(0, end);
        text.remove_prefix(end + 1);
      }
      encoding = BaseNStringEncoding::stringEncodingWithString(fields[0]);
      if (!encoding) return std::nullopt;
      if (!encoding->addDecodeSynonyms(fields[1])) return std::nullopt;
      std::string ignored;
      for (char c : fields[2]) {
        if (!hasValue(*encoding, c)) ignored += c;
      }
      if (!encoding->ignoreCharacters(ignored)) return std::nullopt;
      break;
    }
  }
  encoding->setDoPad(options & 1);
  const char padding = static_cast<char>(options >> 1);  // ASCII
  if (!hasValue(*encoding, padding)) {
    if (!encoding->setPaddingChar(padding)) std::abort();  // every ASCII character may pad
  }
  return encoding;
}

void checkBaseN(std::string_view text, uint8_t options) {
  std::optional<BaseNStringEncoding> encoding = encodingFor(text, options);
  if (!encoding) return;
  (void)encoding->description();

  const plat::Data raw(text.begin(), text.end());
  if (encoding->decode(encoding->encode(raw)) != raw) std::abort();
  if (const std::optional<plat::Data> decoded = encoding->decode(text)) {
    if (encoding->decode(encoding->encode(*decoded)) != decoded) std::abort();
  }
  (void)encoding->stringByDecoding(text);
}

void checkBase64(std::string_view text) {
  if (const std::optional<plat::Data> decoded = plat::text::base64Decode(text)) {
    if (plat::text::base64Encode(*decoded) != text) std::abort();  // strict: one text per bytes
  }
  const plat::Data lenient = HBBase64Decode(text);
  if (HBBase64Decode(HBBase64Encode(lenient.data(), lenient.size())) != lenient) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  checkBaseN(text, data[0]);
  checkBase64(text.substr(1));
  return 0;
}
