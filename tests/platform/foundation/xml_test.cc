/*
 * Feeds XmlParser small documents, in memory and from files, and checks the callbacks it makes,
 * the positions it reports and the errors it ends with. A test builds a parser on a document,
 * hands parse a delegate, then judges the run by the return value, parserError and what the
 * delegate collected. RecordingDelegate flattens callbacks into lines of text, so a whole run
 * compares as one ordered list. Its subclasses act on the parser from inside a start event, by
 * aborting it or by parsing again, while ThrowingDelegate only counts events and throws.
 */
#include "platform/foundation/xml/xml_parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace plat {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Records every event as a line of text, optionally with its position.
class RecordingDelegate : public XmlParserDelegate {
 public:
  // Set this before parse: record reads it as each event arrives, so a later change leaves earlier
  // lines without positions.
  bool withPositions = false;
  std::vector<std::string> events;
  int errorCount = 0;

  void didStartElement(XmlParser& parser, const std::string& name,
                       const std::map<std::string, std::string>& attributes) override {
    std::string line = "start " + name;
    // The map iterates in key order, so the recorded line lists attributes sorted by name, not as
    // the document orders them. That is why xmlns:x, written first in the first test, is expected
    // last.
    for (const auto& [key, value] : attributes) line += " " + key + "=" + value;
    record(parser, line);
  }
  void didEndElement(XmlParser& parser, const std::string& name) override { record(parser, "end " + name); }
  void foundCharacters(XmlParser& parser, const std::string& text) override { record(parser, "text " + text); }
  void parseErrorOccurred(XmlParser& parser, const Error& error) override {
    ++errorCount;
    record(parser, "error " + std::to_string(error.code));
  }

  // Joins the content of all text events, so a check on it does not depend on how many callbacks
  // delivered the text. Events "text before" and "text after" give "beforeafter".
  std::string text() const {
    std::string all;
    for (const auto& event : events) {
      // Searching backwards from position 0 can match only at the start, which makes this a prefix
      // test. The prefix is five characters long, hence substr(5).
      if (event.rfind("text ", 0) == 0) all += event.substr(5);
    }
    return all;
  }

 private:
  void record(XmlParser& parser, std::string line) {
    // The position is read while the callback is running, so the line shows what a delegate would
    // see at that moment, as in "start b @2:2".
    if (withPositions) line += " @" + std::to_string(parser.lineNumber()) + ":" + std::to_string(parser.columnNumber());
    events.push_back(std::move(line));
  }
};

TEST(XmlParser, DeliversEventsInDocumentOrderWithAttributesAsWritten) {
  // The value &#x31;&#50; mixes a hexadecimal and a decimal reference and must arrive as "12". In
  // the name element, plain text, an entity and a CDATA section follow one another, yet they must
  // reach the delegate as a single text event.
  XmlParser parser(
      "<widget id=\"io.example\" version='1.0'>"
      "<x:preference xmlns:x=\"urn:x\" name=\"a&amp;b\" value=\"&#x31;&#50;\"/>"
      "<access origin=\"*\" />"
      "<name>Demo &amp; co<![CDATA[ <raw> & ]]>end</name>"
      "</widget>");
  RecordingDelegate delegate;
  ASSERT_TRUE(parser.parse(delegate));
  EXPECT_FALSE(parser.parserError().has_value());
  EXPECT_THAT(delegate.events, ElementsAre("start widget id=io.example version=1.0",
                                           "start x:preference name=a&b value=12 xmlns:x=urn:x",
                                           "end x:preference",
                                           "start access origin=*",
                                           "end access",
                                           "start name",
                                           "text Demo & co <raw> & end",
                                           "end name",
                                           "end widget"));
}

// Writes each code unit with its low byte first: U+20AC becomes AC 20, and U+FEFF becomes FF FE,
// the little-endian byte order mark. ASCII characters bring a zero byte each, so the result must
// be handled by length and not as a C string.
std::string utf16LittleEndian(std::u16string_view text) {
  std::string bytes;
  for (char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

struct EncodingCase {
  const char* name;
  // A std::string and not a char pointer, because the UTF-16 case contains zero bytes.
  std::string document;
};

TEST(XmlParser, ReadsTheDocumentsEncodingFromItsMarkOrDeclaration) {
  // Text reaches the delegate as UTF-8 whatever the input encoding was: é is C3 A9 and € is E2 82
  // AC. Latin-1 has no euro sign, so that case has to write it as the reference &#8364;.
  const std::vector<std::string> expected = {"start r", "text caf\xC3\xA9 \xE2\x82\xAC", "end r"};
  const EncodingCase cases[] = {
      {"plain UTF-8", "<r>caf\xC3\xA9 \xE2\x82\xAC</r>"},
      {"UTF-8 mark and declaration",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>caf\xC3\xA9 \xE2\x82\xAC</r>"},
      {"character references", "<r>caf&#233; &#x20AC;</r>"},
      {"Latin-1 declaration", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>caf\xE9 &#8364;</r>"},
      {"UTF-16 little-endian with mark", utf16LittleEndian(u"\uFEFF<r>caf\u00E9 \u20AC</r>")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    XmlParser parser(c.document);
    RecordingDelegate delegate;
    // The streamed message is evaluated only when the expectation fails, so parserError is not
    // dereferenced after a successful parse.
    EXPECT_TRUE(parser.parse(delegate)) << parser.parserError()->description();
    EXPECT_THAT(delegate.events, ElementsAreArray(expected));
  }
}

TEST(XmlParser, PositionDuringCallbacksIsWhereTheEventBegins) {
  // Columns count characters, not bytes: "é" and "€" are one column each.
  XmlParser parser(
      "<?xml version=\"1.0\"?>\n<root>\n  <\xC3\xA9t\xC3\xA9 a=\"1\"/>\xE2\x82\xAC\xE2\x82\xAC<b/></root>");
  RecordingDelegate delegate;
  delegate.withPositions = true;
  ASSERT_TRUE(parser.parse(delegate));
  // An empty element's end is reported just after its tag.
  EXPECT_THAT(delegate.events, ElementsAre("start root @2:1",
                                           "text \n   @2:7",
                                           "start \xC3\xA9t\xC3\xA9 a=1 @3:3",
                                           "end \xC3\xA9t\xC3\xA9 @3:15",
                                           "text \xE2\x82\xAC\xE2\x82\xAC @3:15",
                                           "start b @3:17",
                                           "end b @3:21",
                                           "end root @3:21"));
}

struct MalformedCase {
  const char* name;
  std::string document;
  int64_t code;
  long line;
  long column;
};

TEST(XmlParser, MalformedDocumentsFailWithCodeAndPosition) {
  // The column points at the offending token, or at the end of the input when something is
  // missing. In "  <b>text</c>" the name in the closing tag is at column 12; in the repeated
  // attribute case the second x is at 10. The unclosed CDATA section swallows </a> as content, so
  // the error falls after all 17 characters, at column 18.
  const MalformedCase cases[] = {
      {"mismatched tag", "<a>\n  <b>text</c>\n</a>", XmlParserTagNameMismatchError, 2, 12},
      {"empty document", "", XmlParserEmptyDocumentError, 1, 1},
      {"only a declaration", "<?xml version=\"1.0\"?>\n", XmlParserEmptyDocumentError, 2, 1},
      {"unclosed root", "<a>\n<b/>", XmlParserPrematureDocumentEndError, 2, 5},
      {"junk after the root", "<a/>\n<b/>", XmlParserExtraContentError, 2, 1},
      {"undeclared entity", "<a>&nope;</a>", XmlParserUndeclaredEntityError, 1, 4},
      {"attribute twice", "<a x=\"1\" x=\"2\"/>", XmlParserAttributeRedefinedError, 1, 10},
      {"reference to a forbidden character", "<a>&#0;</a>", XmlParserInvalidCharacterRefError, 1, 4},
      {"invalid UTF-8", "<a>\xFF</a>", XmlParserInvalidCharacterError, 1, 4},
      {"unclosed CDATA", "<a><![CDATA[x</a>", XmlParserCDATANotFinishedError, 1, 18},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    XmlParser parser(c.document);
    RecordingDelegate delegate;
    EXPECT_FALSE(parser.parse(delegate));
    // Has to be fatal, because the next line dereferences the optional.
    ASSERT_TRUE(parser.parserError().has_value());
    const Error& error = *parser.parserError();
    EXPECT_EQ(error.domain, kXmlParserErrorDomain);
    EXPECT_EQ(error.code, c.code);
    // The parser keeps its position after parse has returned, and it must agree with the copy
    // stored in the error's userInfo below.
    EXPECT_EQ(parser.lineNumber(), c.line);
    EXPECT_EQ(parser.columnNumber(), c.column);
    EXPECT_EQ(error.userInfo[kXmlParserErrorLineNumberKey], Value(c.line));
    EXPECT_EQ(error.userInfo[kXmlParserErrorColumnKey], Value(c.column));
    EXPECT_NE(error.localizedDescription().find("line " + std::to_string(c.line)), std::string::npos)
        << error.localizedDescription();
    // The error is the last event, and it comes once.
    EXPECT_EQ(delegate.errorCount, 1);
    // Calling back() on an empty vector is undefined, so the test stops here if nothing was
    // recorded.
    ASSERT_FALSE(delegate.events.empty());
    EXPECT_EQ(delegate.events.back(), "error " + std::to_string(c.code));
  }
}

TEST(XmlParser, ErrorDescriptionCarriesExpatsMessage) {
  XmlParser parser("<a>\n  <b>text</c>\n</a>");
  RecordingDelegate delegate;
  ASSERT_FALSE(parser.parse(delegate));
  EXPECT_EQ(parser.parserError()->userInfo[kXmlParserErrorMessageKey], Value("mismatched tag"));
  // The description is the bare message from userInfo with the position appended.
  EXPECT_EQ(parser.parserError()->localizedDescription(), "mismatched tag at line 2, column 12");
}

// Aborts when it sees the named element start.
class AbortingDelegate : public RecordingDelegate {
 public:
  explicit AbortingDelegate(std::string at) : at_(std::move(at)) {}
  void didStartElement(XmlParser& parser, const std::string& name,
                       const std::map<std::string, std::string>& attributes) override {
    // Recording comes before the abort, so the start event of the element that triggers it still
    // appears in the list.
    RecordingDelegate::didStartElement(parser, name, attributes);
    if (name == at_) parser.abortParsing();
  }

 private:
  std::string at_;
};

TEST(XmlParser, AbortingFromTheDelegateStopsEveryFurtherEvent) {
  XmlParser parser("<a>\n <b>one</b>\n <stop/>\n <c>two</c>\n</a>");
  AbortingDelegate delegate("stop");
  delegate.withPositions = true;
  // An abort counts as a failed parse: it returns false and is reported through one error event.
  // That event carries the position of the element whose callback aborted, here 3:2.
  EXPECT_FALSE(parser.parse(delegate));
  // expat would still report the end of the empty <stop/>; it must not reach the delegate.
  EXPECT_THAT(delegate.events, ElementsAre("start a @1:1", "text \n  @1:4", "start b @2:2", "text one @2:5",
                                           "end b @2:8", "text \n  @2:12", "start stop @3:2", "error 512 @3:2"));
  ASSERT_TRUE(parser.parserError().has_value());
  EXPECT_EQ(parser.parserError()->domain, kXmlParserErrorDomain);
  EXPECT_EQ(parser.parserError()->code, XmlParserDelegateAbortedParseError);
  EXPECT_EQ(delegate.errorCount, 1);
}

TEST(XmlParser, AbortOutsideParseDoesNothingAndParsingCanRunAgain) {
  XmlParser parser("<a><b/></a>");
  parser.abortParsing();
  AbortingDelegate aborting("b");
  // The same parser object runs twice. After the aborted run, the second one must start again at
  // the root, deliver every event and leave no error behind from the first.
  EXPECT_FALSE(parser.parse(aborting));

  RecordingDelegate delegate;
  EXPECT_TRUE(parser.parse(delegate));
  EXPECT_FALSE(parser.parserError().has_value());
  EXPECT_THAT(delegate.events, ElementsAre("start a", "start b", "end b", "end a"));
}

class ReentrantDelegate : public RecordingDelegate {
 public:
  // Starts as true so that the test also fails if the callback never runs and leaves the value
  // untouched.
  bool nestedResult = true;
  void didStartElement(XmlParser& parser, const std::string&, const std::map<std::string, std::string>&) override {
    // The nested call gets its own delegate, so nothing it might report would mix with the outer
    // run.
    RecordingDelegate inner;
    nestedResult = parser.parse(inner);
  }
};

TEST(XmlParser, ParsingAgainFromInsideACallbackIsRefused) {
  XmlParser parser("<a/>");
  ReentrantDelegate delegate;
  // Refusing the nested call must not disturb the outer parse, which still runs to its end and
  // succeeds.
  EXPECT_TRUE(parser.parse(delegate));
  EXPECT_FALSE(delegate.nestedResult);
}

class ThrowingDelegate : public XmlParserDelegate {
 public:
  int events = 0;
  void didStartElement(XmlParser&, const std::string& name, const std::map<std::string, std::string>&) override {
    // Counted before the throw, so the event that throws is included in the total.
    ++events;
    if (name == "bad") throw std::runtime_error("delegate failed");
  }
  void didEndElement(XmlParser&, const std::string&) override { ++events; }
  void parseErrorOccurred(XmlParser&, const Error&) override { ++events; }
};

TEST(XmlParser, AnExceptionFromTheDelegateLeavesParseWithoutFurtherEvents) {
  XmlParser parser("<a><bad/><c/></a>");
  ThrowingDelegate delegate;
  EXPECT_THROW(parser.parse(delegate), std::runtime_error);
  // The two events are the starts of a and bad. A third would mean that the end of bad, a later
  // element or an error callback was still delivered after the throw.
  EXPECT_EQ(delegate.events, 2);
}

TEST(XmlParser, EntityExpansionIsBounded) {
  // Ten levels of tenfold expansion: a billion copies of "lol" from a few hundred bytes.
  std::string document = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n<!ENTITY lol0 \"lol\">\n";
  for (int level = 1; level <= 10; ++level) {
    // Each level refers ten times to the level below, so lol1 stands for ten copies, lol2 for a
    // hundred, and so on upwards. The document itself grows by only one short declaration per
    // level.
    std::string previous = "&lol" + std::to_string(level - 1) + ";";
    std::string repeated;
    for (int i = 0; i < 10; ++i) repeated += previous;
    document += "<!ENTITY lol" + std::to_string(level) + " \"" + repeated + "\">\n";
  }
  document += "]>\n<lolz>&lol10;</lolz>";

  XmlParser parser(document);
  RecordingDelegate delegate;
  EXPECT_FALSE(parser.parse(delegate));
  ASSERT_TRUE(parser.parserError().has_value());
  // No entity here refers to itself; hitting the expansion limit is reported under the same code
  // as a reference loop.
  EXPECT_EQ(parser.parserError()->code, XmlParserEntityRefLoopError);
  EXPECT_EQ(delegate.errorCount, 1);
  // Whatever text arrived before the limit, it is nowhere near the full expansion.
  EXPECT_LT(delegate.text().size(), 64u << 20);
}

TEST(XmlParser, ModestInternalEntitiesStillExpand) {
  // The entity greet itself contains a reference to who, so the text needs two rounds of
  // expansion, while the attribute needs one. The limit on expansion must not get in the way of
  // either.
  XmlParser parser("<!DOCTYPE r [<!ENTITY who \"world\"><!ENTITY greet \"hello &who;\">]><r a=\"&who;\">&greet;!</r>");
  RecordingDelegate delegate;
  ASSERT_TRUE(parser.parse(delegate));
  EXPECT_THAT(delegate.events, ElementsAre("start r a=world", "text hello world!", "end r"));
}

TEST(XmlParser, ExternalEntitiesAndDtdsAreNeverLoaded) {
  hbtest::TempDir dir;
  // The temporary stream is destroyed at the end of the statement, which closes the file, so its
  // content is on disk before any document is parsed. The files really exist, so a parser that
  // followed the references would have something to load.
  std::ofstream(dir / "secret.txt") << "SECRET";
  std::ofstream(dir / "external.dtd") << "<!ENTITY fromDtd \"SECRET\">";
  const std::string secret = (dir / "secret.txt").string();
  const std::string dtd = (dir / "external.dtd").string();

  // Four routes to outside content: a general entity given as a file URL, the same as a plain
  // path, an external DTD, and a parameter entity that pulls in a DTD.
  const std::string documents[] = {
      "<!DOCTYPE r [<!ENTITY ext SYSTEM \"file://" + secret + "\">]><r>before&ext;after</r>",
      "<!DOCTYPE r [<!ENTITY ext SYSTEM \"" + secret + "\">]><r>before&ext;after</r>",
      "<!DOCTYPE r SYSTEM \"file://" + dtd + "\"><r>before&fromDtd;after</r>",
      "<!DOCTYPE r [<!ENTITY % p SYSTEM \"file://" + dtd + "\"> %p;]><r>before&fromDtd;after</r>",
  };
  for (const auto& document : documents) {
    SCOPED_TRACE(document);
    XmlParser parser(document);
    RecordingDelegate delegate;
    // The references are skipped and do not fail the parse. This differs from the undeclared
    // &nope; case above: with an external subset or parameter entity left unread, the parser
    // cannot tell whether fromDtd was declared, so it is not an error.
    EXPECT_TRUE(parser.parse(delegate));
    EXPECT_EQ(delegate.text(), "beforeafter");
  }
}

TEST(XmlParser, ReadsAFile) {
  hbtest::TempDir dir;
  std::ofstream(dir / "config.xml")
      << "<?xml version='1.0' encoding='utf-8'?>\n<widget><content src=\"index.html\"/></widget>\n";
  auto parser = XmlParser::withContentsOfFile(dir / "config.xml");
  ASSERT_NE(parser, nullptr);
  RecordingDelegate delegate;
  EXPECT_TRUE(parser->parse(delegate));
  // The line breaks after the declaration and after the root element lie outside the root, so they
  // produce no text events.
  EXPECT_THAT(delegate.events,
              ElementsAre("start widget", "start content src=index.html", "end content", "end widget"));

  // A file that cannot be read gives a null pointer and no parser at all, and a directory counts
  // as such a file. Callers must check before calling parse.
  EXPECT_EQ(XmlParser::withContentsOfFile(dir / "missing.xml"), nullptr);
  EXPECT_EQ(XmlParser::withContentsOfFile(dir.path()), nullptr);
}

}  // namespace
}  // namespace plat
