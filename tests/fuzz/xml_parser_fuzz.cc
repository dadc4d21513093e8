// Feeds arbitrary bytes to the event-driven XML parser. Whatever the input,
// events come balanced (every end matches the start before it), nothing
// follows an error, and a failed parse reports exactly one error.
// The first byte decides whether the delegate aborts, and after which event.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/foundation/xml/xml_parser.h"

namespace {

class CheckingDelegate : public plat::XmlParserDelegate {
 public:
  explicit CheckingDelegate(int abortAfter) : abortAfter_(abortAfter) {}

  void didStartElement(plat::XmlParser& parser, const std::string& name,
                       const std::map<std::string, std::string>&) override {
    event(parser);
    open_.push_back(name);
  }
  void didEndElement(plat::XmlParser& parser, const std::string& name) override {
    event(parser);
    if (open_.empty() || open_.back() != name) std::abort();
    open_.pop_back();
  }
  void foundCharacters(plat::XmlParser& parser, const std::string& characters) override {
    event(parser);
    if (characters.empty()) std::abort();
  }
  void parseErrorOccurred(plat::XmlParser&, const plat::Error& error) override {
    if (errors_++ > 0 || error.domain != plat::kXmlParserErrorDomain) std::abort();
  }

  int errors() const { return errors_; }
  bool balanced() const { return open_.empty(); }

 private:
  void event(plat::XmlParser& parser) {
    if (errors_ > 0) std::abort();  // nothing after an error
    if (parser.lineNumber() < 1 || parser.columnNumber() < 1) std::abort();
    if (++events_ == abortAfter_) parser.abortParsing();
  }

  int abortAfter_;
  int events_ = 0;
  int errors_ = 0;
  std::vector<std::string> open_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // A first byte from 1 to 15 aborts after that many events; any other never does.
  CheckingDelegate delegate(data[0] < 16 ? data[0] : 0);
  plat::XmlParser parser(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  const bool parsed = parser.parse(delegate);
  if (parsed) {
    if (delegate.errors() != 0 || parser.parserError() || !delegate.balanced()) std::abort();
  } else {
    if (delegate.errors() != 1 || !parser.parserError()) std::abort();
  }
  return 0;
}
