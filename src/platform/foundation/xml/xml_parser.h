#pragma once
// The platform's event-driven XML parser (over expat): start and end events
// with attribute dictionaries, characters, and errors with line and column.

#include <cstdint>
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
  // A run of text between two tags arrives in one call, with entities and
  // character references replaced; CDATA sections arrive here as text too.
  virtual void foundCharacters(XmlParser& parser, const std::string& characters) { (void)parser, (void)characters; }
  // Called once, when the document is malformed or the parse was aborted;
  // no event follows it.
  virtual void parseErrorOccurred(XmlParser& parser, const Error& error) { (void)parser, (void)error; }
};

inline constexpr const char* kXmlParserErrorDomain = "NSXMLParserErrorDomain";

// The platform's error codes, for the faults expat reports.
enum XmlParserErrorCode : int64_t {
  XmlParserInternalError = 1,
  XmlParserOutOfMemoryError = 2,
  XmlParserEmptyDocumentError = 4,
  XmlParserPrematureDocumentEndError = 5,
  XmlParserInvalidCharacterRefError = 8,
  XmlParserInvalidCharacterError = 9,
  XmlParserUndeclaredEntityError = 26,
  XmlParserUnparsedEntityError = 28,
  XmlParserEntityIsExternalError = 29,
  XmlParserEntityIsParameterError = 30,
  XmlParserUnknownEncodingError = 31,
  XmlParserAttributeRedefinedError = 42,
  XmlParserXMLDeclNotFinishedError = 57,
  XmlParserCDATANotFinishedError = 63,
  XmlParserMisplacedXMLDeclarationError = 64,
  XmlParserPublicIdentifierRequiredError = 71,
  XmlParserTagNameMismatchError = 76,
  XmlParserStandaloneValueError = 78,
  XmlParserInvalidEncodingError = 81,
  XmlParserNotWellBalancedError = 85,
  XmlParserExtraContentError = 86,
  XmlParserEntityRefLoopError = 89,
  XmlParserEntityBoundaryError = 90,
  XmlParserDelegateAbortedParseError = 512,
};

// User-info keys of a parse error, besides the localized description.
inline constexpr const char* kXmlParserErrorLineNumberKey = "NSXMLParserErrorLineNumber";
inline constexpr const char* kXmlParserErrorColumnKey = "NSXMLParserErrorColumn";
inline constexpr const char* kXmlParserErrorMessageKey = "NSXMLParserErrorMessage";

// One parser per document, used on one thread. The document's encoding comes
// from its byte-order mark or XML declaration (UTF-8 when it has neither).
// Nothing outside the document is ever read: external entities and DTDs are
// not loaded, and entity expansion is bounded (a document that expands far
// beyond its own size fails with XmlParserEntityRefLoopError).
class XmlParser {
 public:
  explicit XmlParser(std::string document);
  ~XmlParser();
  XmlParser(const XmlParser&) = delete;
  XmlParser& operator=(const XmlParser&) = delete;

  // nullptr when the file cannot be read.
  static std::unique_ptr<XmlParser> withContentsOfFile(const std::filesystem::path& path);

  // Runs the whole document through the delegate; false when it was malformed
  // or parsing was aborted (parserError() then says why). An exception thrown
  // by the delegate stops parsing and propagates out of parse().
  bool parse(XmlParserDelegate& delegate);
  // Stops parsing from inside a delegate call: no further event is delivered,
  // the delegate hears parseErrorOccurred with XmlParserDelegateAbortedParseError,
  // and parse() returns false. Outside parse() it does nothing.
  void abortParsing();

  // Position, 1-based, in characters (expat's 0-based column plus one):
  // during a delegate call, where the event begins in the document (the "<"
  // of a tag, the first character of a text run; the end of an empty element
  // such as <a/> is reported just after it); after a failed parse, where the
  // fault was found.
  long lineNumber() const { return line_; }
  long columnNumber() const { return column_; }
  const std::optional<Error>& parserError() const { return error_; }

 private:
  class Session;
  friend class Session;

  std::string document_;
  Session* session_ = nullptr;  // set while parse() runs
  long line_ = 0;
  long column_ = 0;
  std::optional<Error> error_;
};

}  // namespace plat
