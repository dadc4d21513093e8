#pragma once
// The platform's event-driven XML parser (over expat): start and end events
// with attribute dictionaries, characters, and errors with line and column.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/value/error.h"

namespace plat {

class XmlParser;

class XmlParserDelegate {
 public:
  virtual ~XmlParserDelegate() = default;
  // `elementName` is the name as written (with any prefix): namespaces are not processed.
  virtual void didStartElement(XmlParser& parser, const std::string& elementName,
                               const std::map<std::string, std::string>& attributes) {
    (void)parser, (void)elementName, (void)attributes;
  }
  virtual void didEndElement(XmlParser& parser, const std::string& elementName) { (void)parser, (void)elementName; }
  virtual void foundCharacters(XmlParser& parser, const std::string& characters) { (void)parser, (void)characters; }
  // Called once, when the document is malformed; parsing stops after it.
  virtual void parseErrorOccurred(XmlParser& parser, const Error& error) { (void)parser, (void)error; }
};

inline constexpr const char* kXmlParserErrorDomain = "NSXMLParserErrorDomain";

class XmlParser {
 public:
  explicit XmlParser(std::string document);
  // nullptr when the file cannot be read.
  static std::unique_ptr<XmlParser> withContentsOfFile(const std::filesystem::path& path);

  // Runs the whole document through the delegate; false when it was malformed
  // or parsing was aborted.
  bool parse(XmlParserDelegate& delegate);
  // Stops parsing from inside a delegate call.
  void abortParsing();

  // Position of the event being delivered (or of the error), 1-based.
  long lineNumber() const { return line_; }
  long columnNumber() const { return column_; }
  const std::optional<Error>& parserError() const { return error_; }

 private:
  struct Impl;
  friend struct Impl;
  std::string document_;
  long line_ = 0;
  long column_ = 0;
  bool aborted_ = false;
  void* expat_ = nullptr;
  std::optional<Error> error_;
};

}  // namespace plat
