#include "platform/foundation/xml/xml_parser.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <iterator>
#include <utility>

// The entity-amplification limits are declared only for a DTD-capable expat,
// which Debian's is.
#define XML_DTD 1
#include <expat.h>

namespace plat {
namespace {

// expat's own defaults, set explicitly so that the protection does not depend
// on how the library was configured: once a document has produced 8 MiB, it
// may not expand to more than 100 times its own size.
constexpr float kMaximumAmplification = 100.0f;
constexpr unsigned long long kAmplificationActivationBytes = 8ull << 20;

// expat takes lengths as int; larger documents go in pieces.
constexpr size_t kChunkBytes = 1u << 30;

int64_t platformCode(XML_Error error, bool sawElement) {
  switch (error) {
    case XML_ERROR_NO_MEMORY: return XmlParserOutOfMemoryError;
    // expat says "no element found" both for an empty document and for one
    // that ends inside its root element.
    case XML_ERROR_NO_ELEMENTS:
      return sawElement ? XmlParserPrematureDocumentEndError : XmlParserEmptyDocumentError;
    case XML_ERROR_UNCLOSED_TOKEN: return XmlParserPrematureDocumentEndError;
    case XML_ERROR_SYNTAX: return XmlParserNotWellBalancedError;
    case XML_ERROR_INVALID_TOKEN:
    case XML_ERROR_PARTIAL_CHAR: return XmlParserInvalidCharacterError;
    case XML_ERROR_TAG_MISMATCH: return XmlParserTagNameMismatchError;
    case XML_ERROR_DUPLICATE_ATTRIBUTE: return XmlParserAttributeRedefinedError;
    case XML_ERROR_JUNK_AFTER_DOC_ELEMENT: return XmlParserExtraContentError;
    case XML_ERROR_PARAM_ENTITY_REF: return XmlParserEntityIsParameterError;
    case XML_ERROR_UNDEFINED_ENTITY: return XmlParserUndeclaredEntityError;
    case XML_ERROR_RECURSIVE_ENTITY_REF:
    case XML_ERROR_AMPLIFICATION_LIMIT_BREACH: return XmlParserEntityRefLoopError;
    case XML_ERROR_ASYNC_ENTITY: return XmlParserEntityBoundaryError;
    case XML_ERROR_BAD_CHAR_REF: return XmlParserInvalidCharacterRefError;
    case XML_ERROR_BINARY_ENTITY_REF: return XmlParserUnparsedEntityError;
    case XML_ERROR_ATTRIBUTE_EXTERNAL_ENTITY_REF:
    case XML_ERROR_EXTERNAL_ENTITY_HANDLING: return XmlParserEntityIsExternalError;
    case XML_ERROR_MISPLACED_XML_PI: return XmlParserMisplacedXMLDeclarationError;
    case XML_ERROR_UNKNOWN_ENCODING: return XmlParserUnknownEncodingError;
    case XML_ERROR_INCORRECT_ENCODING: return XmlParserInvalidEncodingError;
    case XML_ERROR_UNCLOSED_CDATA_SECTION: return XmlParserCDATANotFinishedError;
    case XML_ERROR_NOT_STANDALONE: return XmlParserStandaloneValueError;
    case XML_ERROR_XML_DECL:
    case XML_ERROR_TEXT_DECL: return XmlParserXMLDeclNotFinishedError;
    case XML_ERROR_PUBLICID: return XmlParserPublicIdentifierRequiredError;
    default: return XmlParserInternalError;
  }
}

Error makeError(int64_t code, const std::string& message, long line, long column) {
  Value info = Value::dictionary({
      {kLocalizedDescriptionKey,
       Value(message + " at line " + std::to_string(line) + ", column " + std::to_string(column))},
      {kXmlParserErrorMessageKey, Value(message)},
      {kXmlParserErrorLineNumberKey, Value(line)},
      {kXmlParserErrorColumnKey, Value(column)},
  });
  return Error{kXmlParserErrorDomain, code, std::move(info)};
}

}  // namespace

// One run of expat over the document: owns the expat parser, turns its
// callbacks into delegate events and keeps the parser's position current.
class XmlParser::Session {
 public:
  Session(XmlParser& owner, XmlParserDelegate& delegate) : owner_(owner), delegate_(delegate) {}
  ~Session() {
    if (expat_) XML_ParserFree(expat_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool run() {
    if (!start()) return fail(XmlParserInternalError, "the parser could not be set up");
    const std::string& document = owner_.document_;
    size_t offset = 0;
    do {
      size_t length = std::min(kChunkBytes, document.size() - offset);
      bool last = offset + length == document.size();
      XML_Status status = XML_Parse(expat_, document.data() + offset, static_cast<int>(length), last);
      if (exception_) std::rethrow_exception(exception_);
      if (status != XML_STATUS_OK) return failFromExpat();
      offset += length;
    } while (offset < document.size());
    flushText();
    if (exception_) std::rethrow_exception(exception_);
    if (aborted_) return reportAbort();
    return true;
  }

  void abort() {
    if (stopped_) return;
    stopped_ = true;
    aborted_ = true;
    pendingText_.clear();
    XML_StopParser(expat_, XML_FALSE);
  }

 private:
  bool start() {
    expat_ = XML_ParserCreate(nullptr);
    if (!expat_) return false;
    XML_SetUserData(expat_, this);
    XML_SetElementHandler(expat_, &Session::onStart, &Session::onEnd);
    XML_SetCharacterDataHandler(expat_, &Session::onCharacters);
    // No external entity handler is installed, so expat never reads anything
    // outside the document; parameter entities stay unparsed as well.
    if (!XML_SetParamEntityParsing(expat_, XML_PARAM_ENTITY_PARSING_NEVER)) return false;
    if (!XML_SetBillionLaughsAttackProtectionMaximumAmplification(expat_, kMaximumAmplification)) return false;
    return XML_SetBillionLaughsAttackProtectionActivationThreshold(expat_, kAmplificationActivationBytes);
  }

  void updatePosition() {
    owner_.line_ = static_cast<long>(XML_GetCurrentLineNumber(expat_));
    owner_.column_ = static_cast<long>(XML_GetCurrentColumnNumber(expat_)) + 1;
  }

  // Runs a delegate call; an exception is kept for parse() to rethrow, since
  // it must not unwind through expat.
  template <typename Call>
  void deliver(Call&& call) {
    try {
      call();
    } catch (...) {
      exception_ = std::current_exception();
      abort();
    }
  }

  void flushText() {
    if (pendingText_.empty() || stopped_) return;
    std::string text = std::move(pendingText_);
    pendingText_.clear();
    owner_.line_ = textLine_;
    owner_.column_ = textColumn_;
    deliver([&] { delegate_.foundCharacters(owner_, text); });
  }

  static void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto& self = *static_cast<Session*>(data);
    self.sawElement_ = true;
    self.flushText();
    if (self.stopped_) return;
    std::map<std::string, std::string> attributeMap;
    for (const XML_Char** pair = attributes; pair[0]; pair += 2) attributeMap[pair[0]] = pair[1];
    self.updatePosition();
    std::string elementName(name);
    self.deliver([&] { self.delegate_.didStartElement(self.owner_, elementName, attributeMap); });
  }

  static void XMLCALL onEnd(void* data, const XML_Char* name) {
    auto& self = *static_cast<Session*>(data);
    self.flushText();
    if (self.stopped_) return;
    self.updatePosition();
    std::string elementName(name);
    self.deliver([&] { self.delegate_.didEndElement(self.owner_, elementName); });
  }

  static void XMLCALL onCharacters(void* data, const XML_Char* text, int length) {
    auto& self = *static_cast<Session*>(data);
    if (self.stopped_) return;
    if (self.pendingText_.empty()) {
      self.textLine_ = static_cast<long>(XML_GetCurrentLineNumber(self.expat_));
      self.textColumn_ = static_cast<long>(XML_GetCurrentColumnNumber(self.expat_)) + 1;
    }
    self.pendingText_.append(text, static_cast<size_t>(length));
  }

  bool failFromExpat() {
    if (aborted_) return reportAbort();
    XML_Error code = XML_GetErrorCode(expat_);
    updatePosition();
    return report(makeError(platformCode(code, sawElement_), XML_ErrorString(code), owner_.line_, owner_.column_));
  }

  // The position stays that of the event whose delegate call aborted.
  bool reportAbort() {
    return report(makeError(XmlParserDelegateAbortedParseError, "parsing was aborted by the delegate",
                            owner_.line_, owner_.column_));
  }

  bool fail(int64_t code, const std::string& message) {
    return report(makeError(code, message, owner_.line_, owner_.column_));
  }

  bool report(Error error) {
    stopped_ = true;
    owner_.error_ = error;
    deliver([&] { delegate_.parseErrorOccurred(owner_, error); });
    if (exception_) std::rethrow_exception(exception_);
    return false;
  }

  XmlParser& owner_;
  XmlParserDelegate& delegate_;
  XML_Parser expat_ = nullptr;
  std::string pendingText_;
  long textLine_ = 0;
  long textColumn_ = 0;
  bool sawElement_ = false;
  bool stopped_ = false;
  bool aborted_ = false;
  std::exception_ptr exception_;
};

XmlParser::XmlParser(std::string document) : document_(std::move(document)) {}

XmlParser::~XmlParser() = default;

std::unique_ptr<XmlParser> XmlParser::withContentsOfFile(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return nullptr;
  std::ifstream file(path, std::ios::binary);
  if (!file) return nullptr;
  std::string contents((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return nullptr;
  return std::make_unique<XmlParser>(std::move(contents));
}

bool XmlParser::parse(XmlParserDelegate& delegate) {
  // A delegate that starts the same parser again would pull the document out
  // from under the running expat.
  if (session_) return false;
  error_.reset();
  line_ = 0;
  column_ = 0;
  Session session(*this, delegate);
  session_ = &session;
  struct Reset {
    Session*& slot;
    ~Reset() { slot = nullptr; }
  } reset{session_};
  return session.run();
}

void XmlParser::abortParsing() {
  if (session_) session_->abort();
}

}  // namespace plat
