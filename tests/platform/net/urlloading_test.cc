/*
 * Exercises URL loading from request to completion: header storage, file and data URLs, error
 * codes, HTTP, completion queues, synchronous requests, virtual time and process exit. A typical
 * test scripts a fake server, sends a UrlRequest through loadAndWait on the shared loading system,
 * then compares the UrlLoadResult with the script and with the requests the server recorded.
 * Fixtures derived from InMemoryHttpTest hold an in-memory network for the whole test, so the
 * servers and refusing ports made in the body belong to it. The HttpLoadingOverLoopback tests have
 * no such member and use real sockets.
 */
#include "platform/net/urlloading/url_loading_system.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include "fakeservices/fake_http_server.h"
#include "load_helpers.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/dispatch_queue.h"
#include "platform/foundation/runloop/semaphore.h"
#include "platform/foundation/runloop/timer.h"
#include "platform/foundation/runloop/virtual_time_hold.h"
#include "platform/net/socket/in_memory_network.h"
#include "platform/net/urlloading/curl_driver.h"
#include "platform/net/urlloading/url_error.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace plat {
namespace {

using namespace testing_support;
using fakeservices::FakeHttpResponse;
using fakeservices::FakeHttpServer;

// Binary mode keeps bytes such as zero and 0xff unchanged. The stream closes when the function
// returns, so the contents are flushed before a load opens the file.
void writeFile(const std::filesystem::path& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary);
  out << contents;
}

// A port that refuses connections: in the installed in-memory network one
// that was closed, on loopback one bound but never listening.
class RefusingPort {
 public:
  // Picks its branch once, at construction, so an in-memory network has to be installed before the
  // object is made. That branch leaves fd_ at -1, because its descriptor is already closed.
  RefusingPort() {
    if (InMemoryNetwork::isInstalled()) {
      const InMemoryNetwork::Endpoint closed = InMemoryNetwork::listenStream();
      ::close(closed.fd);
      port_ = closed.port;
      return;
    }
    // This socket stays open for the object's lifetime: the bound port cannot be handed to another
    // process meanwhile, and since nothing listens on it, connections are refused.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroing leaves sin_port at 0, which asks the kernel for a free port. getsockname below then
    // reads back the one it chose.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
  }
  // Only the loopback branch leaves a descriptor to close.
  ~RefusingPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// HTTP loads whose servers are in an in-memory network, where what one side
// sends is there for the other when the send returns.
class InMemoryHttpTest : public ::testing::Test {
 protected:
  // As a fixture member it outlives the locals of the test body, so servers and ports made there
  // are gone before the network is.
  InMemoryNetwork network_;
};

// ---- requests and header names ----

TEST(UrlRequest, HeaderNamesCompareWithoutCase) {
  UrlRequest request = requestFor("http://127.0.0.1/");
  request.setValue("one", "X-Token");
  request.setValue("two", "x-token");
  // The second set differs only in case, so it replaces the value and no second field appears.
  EXPECT_EQ(request.headers.size(), 1u);
  EXPECT_EQ(request.valueForHTTPHeaderField("X-TOKEN"), "two");

  // Setting nullopt removes the field altogether, which is different from setting an empty string:
  // that one is still sent, as SendsMethodHeadersAndBody checks.
  request.setValue(std::nullopt, "X-token");
  EXPECT_EQ(request.valueForHTTPHeaderField("x-token"), std::nullopt);
  EXPECT_TRUE(request.headers.empty());

  HttpHeaders headers{{"Content-Type", "text/html"}};
  EXPECT_EQ(headers.count("content-type"), 1u);
  // A name that is only a prefix of a stored one must not match, so the comparison has to take in
  // the length as well as the letters.
  EXPECT_EQ(headers.count("content-typ"), 0u);
}

// Fields keep the order they were first set in, whatever their names; setting
// one again (under any case) replaces its value in its place, and removing
// one leaves the others in order.
TEST(UrlRequest, HeaderFieldsKeepTheOrderTheyWereSetIn) {
  UrlRequest request = requestFor("http://127.0.0.1/");
  for (const char* name : {"Zeta", "Msg-Type", "content-type", "Accept", "X-B"}) request.setValue("1", name);
  // Replacing a value keeps the spelling first used: the field stays "content-type" in third
  // place, now with the value 2.
  request.setValue("2", "CONTENT-TYPE");
  request.setValue(std::nullopt, "accept");
  // Indexing with a new name appends it, so X-A comes after X-B and does not take the place Accept
  // left.
  request.headers["X-A"] = "3";
  std::vector<std::pair<std::string, std::string>> fields(request.headers.begin(), request.headers.end());
  EXPECT_EQ(fields, (std::vector<std::pair<std::string, std::string>>{
                        {"Zeta", "1"}, {"Msg-Type", "1"}, {"content-type", "2"}, {"X-B", "1"}, {"X-A", "3"}}));
  // emplace keeps the first value, as a map's does.
  EXPECT_FALSE(request.headers.emplace("ZETA", "9").second);
  EXPECT_EQ(request.headers.at("zeta"), "1");
  // Unlike valueForHTTPHeaderField, which answers nullopt for a missing name, at() throws. The
  // cast to void marks the result as deliberately dropped.
  EXPECT_THROW((void)request.headers.at("missing"), std::out_of_range);
}

// ---- file URLs ----

TEST(FileLoading, AnswersTheFileWithTheTypeOfItsExtension) {
  struct Case {
    const char* name;
    const char* mimeType;
  };
  // The last three rows cover the edges: extensions match without regard to case, and an unknown
  // or absent extension falls back to application/octet-stream.
  const std::vector<Case> cases = {
      {"index.html", "text/html"},       {"old.htm", "text/html"},          {"app.js", "application/javascript"},
      {"site.css", "text/css"},          {"data.json", "application/json"}, {"logo.png", "image/png"},
      {"photo.jpg", "image/jpeg"},       {"photo.jpeg", "image/jpeg"},      {"anim.gif", "image/gif"},
      {"icon.svg", "image/svg+xml"},     {"notes.txt", "text/plain"},       {"feed.xml", "application/xml"},
      {"LOUD.HTML", "text/html"},        {"blob.bin", "application/octet-stream"},
      {"no-extension", "application/octet-stream"},
  };
  hbtest::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The explicit length 2 is needed because the literal starts with a zero byte, where a plain C
    // string would end. For index.html the contents are 12 + 10 + 2 = 24 bytes, and the expected
    // length must count the zero too.
    const std::string contents = std::string("contents of ") + c.name + std::string("\0\xff", 2);
    writeFile(dir / c.name, contents);
    UrlLoadResult result = loadAndWait(UrlRequest(Url::fileUrl(dir / c.name)));
    // This has to be a fatal check, as the lines below dereference the response.
    ASSERT_FALSE(result.error) << result.error->description();
    ASSERT_TRUE(result.response);
    EXPECT_EQ(result.response->mimeType, c.mimeType);
    // A load without HTTP has no status to report, so it answers 0 and isHttp() is false. Callers
    // cannot test for 200 to see whether a file loaded.
    EXPECT_EQ(result.response->statusCode, 0);
    EXPECT_FALSE(result.response->isHttp());
    EXPECT_EQ(result.response->expectedContentLength, static_cast<int64_t>(contents.size()));
    EXPECT_EQ(result.response->url, Url::fileUrl(dir / c.name));
    EXPECT_EQ(bodyText(result.data), contents);
  }
}

// An empty file is a success: there is a response with a known length of 0, not an error or an
// unknown length.
TEST(FileLoading, AnEmptyFileAnswersAnEmptyBody) {
  hbtest::TempDir dir;
  writeFile(dir / "empty.txt", "");
  UrlLoadResult result = loadAndWait(UrlRequest(Url::fileUrl(dir / "empty.txt")));
  ASSERT_FALSE(result.error);
  ASSERT_TRUE(result.response);
  EXPECT_EQ(result.response->expectedContentLength, 0);
  EXPECT_TRUE(result.data.empty());
}

// ---- data URLs ----

TEST(DataLoading, DecodesPercentAndBase64Forms) {
  struct Case {
    const char* url;
    const char* mimeType;
    std::optional<std::string> charset;
    std::string body;
  };
  // The rows fix several rules. US-ASCII is assumed only when the URL names neither type nor
  // charset; an explicit text/plain leaves the charset unset. Media types are lowercased while
  // charsets keep their spelling. Percent escapes are undone before base64, so SGk%3D becomes SGk=
  // and then "Hi". A fragment is cut off, so "before#after" gives "before".
  const std::vector<Case> cases = {
      {"data:,Hello%2C%20World", "text/plain", "US-ASCII", "Hello, World"},
      {"data:text/html;base64,PGI+aGk8L2I+", "text/html", std::nullopt, "<b>hi</b>"},
      {"data:text/plain;charset=UTF-8,caf%C3%A9", "text/plain", "UTF-8", "caf\xc3\xa9"},
      {"data:;base64,SGk=", "text/plain", "US-ASCII", "Hi"},
      {"data:;charset=utf-8,x", "text/plain", "utf-8", "x"},
      {"data:Application/Octet-Stream;base64,AP8=", "application/octet-stream", std::nullopt, std::string("\0\xff", 2)},
      {"data:text/plain,%00%ff", "text/plain", std::nullopt, std::string("\0\xff", 2)},
      {"data:text/plain,50%25", "text/plain", std::nullopt, "50%"},
      {"data:text/plain,before#after", "text/plain", std::nullopt, "before"},
      {"data:text/plain;base64,SGk%3D", "text/plain", std::nullopt, "Hi"},
      {"data:text/plain,", "text/plain", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    UrlLoadResult result = loadAndWait(requestFor(c.url));
    ASSERT_FALSE(result.error) << result.error->description();
    ASSERT_TRUE(result.response);
    EXPECT_EQ(result.response->mimeType, c.mimeType);
    EXPECT_EQ(result.response->textEncodingName, c.charset);
    EXPECT_EQ(result.response->statusCode, 0);
    // The length counts decoded bytes, not characters of the URL: 50%25 is five characters there
    // but answers "50%", which is 3.
    EXPECT_EQ(result.response->expectedContentLength, static_cast<int64_t>(c.body.size()));
    EXPECT_EQ(bodyText(result.data), c.body);
  }
}

// ---- errors ----

class LoadErrors : public InMemoryHttpTest {};

TEST_F(LoadErrors, FailWithThePlatformsCodes) {
  hbtest::TempDir dir;
  std::filesystem::create_directory(dir / "folder");
  FakeHttpServer server;
  // The two scripted failures differ in what the client sees: silence can only end by the
  // request's timeout, whereas a closed connection is noticed without waiting for it.
  server.respond("/silent", FakeHttpResponse::neverAnswer());
  server.respond("/hangup", FakeHttpResponse::closeWithoutAnswer());
  RefusingPort refusing;

  struct Case {
    std::string name;
    std::string url;
    int64_t code;
    // Only the silent server overrides this, with 0.2 s, because its row has to run into the
    // timeout. In the other rows a timeout would be the wrong code.
    double timeout = 60.0;
  };
  const std::vector<Case> cases = {
      {"missing file", Url::fileUrl(dir / "missing.html").absoluteString(), kUrlErrorFileDoesNotExist},
      {"folder", Url::fileUrl(dir / "folder").absoluteString(), kUrlErrorFileIsDirectory},
      {"unsupported scheme", "gopher://127.0.0.1/x", kUrlErrorUnsupportedUrl},
      {"ftp is not built in", "ftp://127.0.0.1/file", kUrlErrorUnsupportedUrl},
      {"relative reference", "just/a/path", kUrlErrorUnsupportedUrl},
      {"data without comma", "data:text/plain", kUrlErrorBadUrl},
      {"data with bad base64", "data:;base64,@@@@", kUrlErrorBadUrl},
      {"refused port", refusing.url("/x"), kUrlErrorCannotConnectToHost},
      {"server never answers", server.url("/silent"), kUrlErrorTimedOut, 0.2},
      {"server hangs up", server.url("/hangup"), kUrlErrorNetworkConnectionLost},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UrlRequest request = requestFor(c.url);
    request.timeoutInterval = c.timeout;
    UrlLoadResult result = loadAndWait(request);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->domain, kUrlErrorDomain);
    EXPECT_EQ(result.error->code, c.code) << result.error->description();
    // The error carries the URL text exactly as the request gave it, even where it is no loadable
    // URL, such as "just/a/path".
    EXPECT_EQ(result.error->userInfo[detail::kErrorFailingUrlStringKey].stringValue(), c.url);
    EXPECT_TRUE(result.error->userInfo[kLocalizedDescriptionKey].isString());
    // A failed load leaves the response empty, so a caller can tell the two outcomes apart by
    // either field.
    EXPECT_FALSE(result.response);
  }
}

// A request goes only to the host and port its URL names (the ones a whitelist
// checks). URLs without a host, or whose text curl would read as another host,
// fail before anything connects.
TEST_F(LoadErrors, AUrlGoesToItsOwnHostOrNowhere) {
  // The server sits on the very port the refused URLs contain, so a URL read the wrong way would
  // show up as a recorded request.
  FakeHttpServer server;
  server.respond("/x", FakeHttpResponse::withBody("reached"));
  const std::string port = std::to_string(server.port());
  const std::vector<std::string> refused = {
      "http:127.0.0.2%2F@127.0.0.1:" + port + "/x",  // no host; curl would find 127.0.0.1
      "http:/.//127.0.0.1:" + port + "/x",           // no host; curl would find "."
      "http:127.0.0.1:" + port + "/x",
      "http:///x",
      "http://127.1:" + port + "/x",                 // curl would connect to 127.0.0.1
  };
  for (const std::string& text : refused) {
    SCOPED_TRACE(text);
    UrlLoadResult result = loadAndWait(requestFor(text));
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code, kUrlErrorBadUrl) << result.error->description();
    EXPECT_FALSE(result.response);
  }
  // The error code alone would not prove that nothing was sent; the empty record at the server
  // does.
  EXPECT_TRUE(server.requests().empty());

  // The same host written with an escape, in capitals or with a zero-led port is still that host.
  for (const std::string& text : {"http://127.0.0.%31:" + port + "/x", "HTTP://127.0.0.1:0" + port + "/x"}) {
    SCOPED_TRACE(text);
    UrlLoadResult result = loadAndWait(requestFor(text));
    ASSERT_TRUE(result.response) << (result.error ? result.error->description() : "");
    EXPECT_EQ(bodyText(result.data), "reached");
  }
}

// Calls the mapping function directly, which covers curl codes that would be hard to provoke
// through a server. Three different curl codes share kUrlErrorNetworkConnectionLost, and running
// out of memory comes out as kUrlErrorUnknown.
TEST_F(LoadErrors, CurlFailuresMapToThePlatformsCodes) {
  struct Case {
    CURLcode curl;
    int64_t code;
  };
  const std::vector<Case> cases = {
      {CURLE_COULDNT_RESOLVE_HOST, kUrlErrorCannotFindHost},
      {CURLE_COULDNT_CONNECT, kUrlErrorCannotConnectToHost},
      {CURLE_OPERATION_TIMEDOUT, kUrlErrorTimedOut},
      {CURLE_UNSUPPORTED_PROTOCOL, kUrlErrorUnsupportedUrl},
      {CURLE_URL_MALFORMAT, kUrlErrorBadUrl},
      {CURLE_GOT_NOTHING, kUrlErrorNetworkConnectionLost},
      {CURLE_RECV_ERROR, kUrlErrorNetworkConnectionLost},
      {CURLE_PARTIAL_FILE, kUrlErrorNetworkConnectionLost},
      {CURLE_TOO_MANY_REDIRECTS, kUrlErrorHttpTooManyRedirects},
      {CURLE_WEIRD_SERVER_REPLY, kUrlErrorBadServerResponse},
      {CURLE_PEER_FAILED_VERIFICATION, kUrlErrorSecureConnectionFailed},
      {CURLE_OUT_OF_MEMORY, kUrlErrorUnknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detail::urlErrorCodeForCurl(c.curl), c.code) << curl_easy_strerror(c.curl);
  }
}

// ---- http ----

class HttpLoading : public InMemoryHttpTest {};

TEST_F(HttpLoading, AnswersStatusHeadersVersionTypeAndBody) {
  FakeHttpServer server;
  // Scripted under the path alone: the query in /page?x=1 plays no part in choosing the answer but
  // still appears in the recorded target.
  server.respond("/page", FakeHttpResponse(200,
                                           {{"Content-Type", "text/html; charset=ISO-8859-1"},
                                            {"X-Served-By", "fake"},
                                            {"Set-Cookie", "a=1"},
                                            {"Set-Cookie", "b=2"}},
                                           "<p>hello</p>"));
  UrlLoadResult result = loadAndWait(requestFor(server.url("/page?x=1")));
  ASSERT_FALSE(result.error) << result.error->description();
  ASSERT_TRUE(result.response);
  const UrlResponse& response = *result.response;
  EXPECT_EQ(response.statusCode, 200);
  EXPECT_TRUE(response.isHttp());
  EXPECT_EQ(response.httpVersion, "HTTP/1.1");
  // The Content-Type header is split in two: the media type goes here and its charset parameter
  // into textEncodingName.
  EXPECT_EQ(response.mimeType, "text/html");
  EXPECT_EQ(response.textEncodingName, "ISO-8859-1");
  // "<p>hello</p>" is 3 + 5 + 4 = 12 bytes.
  EXPECT_EQ(response.expectedContentLength, 12);
  EXPECT_EQ(response.url.absoluteString(), server.url("/page?x=1"));
  ASSERT_TRUE(response.headerFields.count("x-served-by"));
  EXPECT_EQ(response.headerFields.at("X-SERVED-BY"), "fake");
  // Repeated fields are joined with a comma and a space in the order received, so both cookies
  // survive under one name.
  EXPECT_EQ(response.headerFields.at("set-cookie"), "a=1, b=2");
  EXPECT_EQ(bodyText(result.data), "<p>hello</p>");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/page?x=1");
  EXPECT_EQ(requests[0].path, "/page");
}

// Error is reserved for loads that got no usable answer. A 404 arrives with its type and body like
// any other response, so callers have to look at statusCode themselves.
TEST_F(HttpLoading, AnErrorStatusIsAResponseNotAFailure) {
  FakeHttpServer server;
  UrlLoadResult result = loadAndWait(requestFor(server.url("/nobody-scripted-this")));
  ASSERT_FALSE(result.error);
  ASSERT_TRUE(result.response);
  EXPECT_EQ(result.response->statusCode, 404);
  EXPECT_EQ(result.response->mimeType, "text/plain");
  // A text/plain answer without a charset stays without one here, unlike a data URL that names no
  // type and gets US-ASCII.
  EXPECT_EQ(result.response->textEncodingName, std::nullopt);
  EXPECT_EQ(bodyText(result.data), "not found");
}

TEST_F(HttpLoading, SendsMethodHeadersAndBody) {
  struct Case {
    std::string method;
    std::string body;
    std::string bodySeen;  // GET and HEAD carry no body
  };
  const std::vector<Case> cases = {
      {"GET", "", ""},
      {"GET", "ignored", ""},
      {"POST", "a=1&b=2", "a=1&b=2"},
      {"POST", "", ""},
      {"PUT", "{\"k\":true}", "{\"k\":true}"},
      {"DELETE", "", ""},
      {"PATCH", "patch", "patch"},
      {"HEAD", "", ""},
  };
  FakeHttpServer server;
  // Echoing method and body lets the response show what reached the server, independently of the
  // request record checked further down.
  server.handle("/echo", [](const fakeservices::FakeHttpRequest& request) {
    return FakeHttpResponse(200, {{"Content-Type", "text/plain"}}, request.method + ":" + request.body);
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.body);
    // The server lives through all cases and its record keeps growing, so the check is for exactly
    // one more request than before.
    const size_t before = server.requests().size();
    UrlRequest request = requestFor(server.url("/echo"));
    request.httpMethod = c.method;
    request.body = Data(c.body.begin(), c.body.end());
    request.setValue("yes", "X-Custom");
    // libcurl gives a POST body a form content type of its own by default, so this value has to
    // replace it.
    request.setValue("application/x-test", "Content-Type");
    request.setValue("", "X-Empty");
    UrlLoadResult result = loadAndWait(request);
    ASSERT_FALSE(result.error) << result.error->description();
    ASSERT_TRUE(result.response);
    EXPECT_EQ(result.response->statusCode, 200);
    // The handler returns "HEAD:" for HEAD as well, but an answer to HEAD carries no body, so the
    // client must see nothing.
    EXPECT_EQ(bodyText(result.data), c.method == "HEAD" ? "" : c.method + ":" + c.bodySeen);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), before + 1);
    const fakeservices::FakeHttpRequest& seen = requests.back();
    EXPECT_EQ(seen.method, c.method);
    EXPECT_EQ(seen.body, c.bodySeen);
    // Testing count() first makes an absent field fail as "(missing)" instead of throwing out of
    // the test.
    EXPECT_EQ(seen.headers.count("x-custom") ? seen.headers.at("x-custom") : "(missing)", "yes");
    // libcurl drops a field written as a name, a colon and nothing else, so an empty value needs
    // its special form to be sent at all.
    EXPECT_EQ(seen.headers.count("X-Empty") ? seen.headers.at("X-Empty") : "(missing)", "");
    EXPECT_EQ(seen.headers.count("Content-Type") ? seen.headers.at("Content-Type") : "(missing)",
              "application/x-test");
    // libcurl may add Expect: 100-continue to uploads by itself and then pause for the server's
    // go-ahead; requests have to go out without it.
    EXPECT_EQ(seen.headers.count("Expect"), 0u);
  }
}

TEST_F(HttpLoading, RefusesHeaderFieldsThatWouldSplitTheRequest) {
  FakeHttpServer server;
  server.respond("/", FakeHttpResponse::withBody("ok"));
  UrlRequest request = requestFor(server.url("/"));
  // A line break in a value or in a name would end the field early and start another. Such a field
  // is dropped whole, not trimmed, and the load goes on without it.
  request.setValue("x\r\nX-Injected: 1", "X-Value");
  request.setValue("1", "X-Bad\r\nX-Injected");
  // A caller's Content-Length could disagree with the body really sent, so this field is withheld
  // too.
  request.setValue("999", "Content-Length");
  request.setValue("kept", "X-Fine");
  // Has to exist before the load starts, since the message about the dropped field is logged while
  // the request is handled.
  LogCapture log;
  UrlLoadResult result = loadAndWait(request);
  ASSERT_FALSE(result.error);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].headers.count("X-Injected"), 0u);
  EXPECT_EQ(requests[0].headers.count("X-Value"), 0u);
  EXPECT_EQ(requests[0].headers.count("Content-Length"), 0u);
  EXPECT_EQ(requests[0].headers.at("X-Fine"), "kept");
  EXPECT_TRUE(log.contains("header field \"X-Value\" not sent"));
}

TEST_F(HttpLoading, FollowsRedirectsAndAnswersTheLastResponse) {
  FakeHttpServer server;
  server.respond("/old", FakeHttpResponse(302, {{"Location", "/middle"}}, "moved"));
  server.respond("/middle", FakeHttpResponse(301, {{"Location", "/new"}, {"X-Hop", "1"}}));
  server.respond("/new", FakeHttpResponse(200, {{"Content-Type", "application/json"}}, "{}"));
  UrlLoadResult result = loadAndWait(requestFor(server.url("/old")));
  ASSERT_FALSE(result.error) << result.error->description();
  ASSERT_TRUE(result.response);
  EXPECT_EQ(result.response->statusCode, 200);
  EXPECT_EQ(result.response->url.absoluteString(), server.url("/new"));
  EXPECT_EQ(result.response->mimeType, "application/json");
  // Headers of earlier hops must not pile up: X-Hop came with the 301 from /middle and is gone
  // from the final response, whose url is also that of the last hop.
  EXPECT_EQ(result.response->headerFields.count("X-Hop"), 0u);
  EXPECT_EQ(bodyText(result.data), "{}");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].path, "/new");
}

// A loopback listener that answers its first connection with plain HTTP at
// once, whatever it is sent: a client expecting TLS gets a broken handshake
// instead of waiting for one.
class PlainTextListener {
 public:
  // Binds and listens before the thread starts, so a client can connect as soon as the constructor
  // returns, even if accept has not been reached. The thread reads fd_, which is not changed after
  // that.
  PlainTextListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    EXPECT_EQ(::listen(fd_, 1), 0);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      const int connection = ::accept(fd_, nullptr, nullptr);
      if (connection < 0) return;  // woken by the destructor
      static constexpr char kAnswer[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
      // The size minus one leaves out the literal's closing zero byte. MSG_NOSIGNAL turns a send
      // to a client that has already gone into an error instead of a SIGPIPE that would end the
      // process.
      EXPECT_GT(::send(connection, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL), 0);
      ::shutdown(connection, SHUT_WR);
      char discard[4096];
      // Reads until the client closes. Closing with unread bytes would make TCP reset the
      // connection, and the client could lose the answer before reading it.
      while (::recv(connection, discard, sizeof discard, 0) > 0) {
      }
      ::close(connection);
    });
  }
  ~PlainTextListener() {
    ::shutdown(fd_, SHUT_RDWR);  // ends an accept that nobody answered
    // The join comes before the close, so the descriptor number cannot be reused while the thread
    // may still be in accept.
    thread_.join();
    ::close(fd_);
  }
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

// The system's TCP on the loopback interface, in real time: a load answered
// and a connection refused.
TEST(HttpLoadingOverLoopback, AnswersAndRefusals) {
  // With no in-memory network in this test, the server listens on real loopback, and the
  // RefusingPort below takes its bound but not listening branch.
  FakeHttpServer server;
  server.respond("/page", FakeHttpResponse(200, {{"Content-Type", "text/plain"}}, "over tcp"));
  UrlLoadResult answered = loadAndWait(requestFor(server.url("/page")));
  ASSERT_FALSE(answered.error) << answered.error->description();
  EXPECT_EQ(answered.response->statusCode, 200);
  EXPECT_EQ(bodyText(answered.data), "over tcp");

  RefusingPort refusing;
  EXPECT_EQ(errorCode(loadAndWait(requestFor(refusing.url("/x")))), kUrlErrorCannotConnectToHost);
}

TEST(HttpLoadingOverLoopback, HttpsIsSpokenOverTlsAndAFailedHandshakeIsReported) {
  PlainTextListener listener;
  UrlLoadResult result =
      loadAndWait(requestFor("https://127.0.0.1:" + std::to_string(listener.port()) + "/secure"));
  // The listener sends a valid plain 200, so a client that spoke HTTP without TLS would get a
  // response here. Having none shows that a handshake was tried.
  EXPECT_FALSE(result.response);
  EXPECT_EQ(errorCode(result), kUrlErrorSecureConnectionFailed)
      << (result.error ? result.error->description() : "no error");
}

TEST_F(HttpLoading, ARedirectLoopFails) {
  FakeHttpServer server;
  // The location points back to itself, so only a limit on the number of redirects can end this
  // load.
  server.respond("/loop", FakeHttpResponse(302, {{"Location", "/loop"}}));
  UrlLoadResult result = loadAndWait(requestFor(server.url("/loop")));
  EXPECT_EQ(errorCode(result), kUrlErrorHttpTooManyRedirects);
}

TEST_F(HttpLoading, IgnoresProxiesFromTheEnvironment) {
  FakeHttpServer server;
  server.respond("/direct", FakeHttpResponse::withBody("direct"));
  // Nothing answers at this port, so a load that followed the variables would fail to connect
  // instead of passing unnoticed.
  RefusingPort proxy;
  const std::string proxyUrl = proxy.url("");
  // The first name is in lower case because curl ignores HTTP_PROXY in capitals.
  const char* names[] = {"http_proxy", "HTTPS_PROXY", "ALL_PROXY"};
  for (const char* name : names) ::setenv(name, proxyUrl.c_str(), 1);
  UrlLoadResult result = loadAndWait(requestFor(server.url("/direct")));
  // Cleared before the fatal check below, which would otherwise return early and leave the
  // variables set for later tests.
  for (const char* name : names) ::unsetenv(name);
  ASSERT_FALSE(result.error) << result.error->description();
  EXPECT_EQ(bodyText(result.data), "direct");
}

TEST_F(HttpLoading, CarriesLargeBodiesBothWays) {
  FakeHttpServer server;
  // That is 3145745 bytes, the odd 17 making the size no multiple of a power-of-two buffer. The
  // letters repeat every 26 bytes, so a lost or swapped buffer would break the pattern.
  std::string big(3 * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  server.handle("/big",
                [](const fakeservices::FakeHttpRequest& request) { return FakeHttpResponse::withBody(request.body); });
  UrlRequest request = requestFor(server.url("/big"));
  request.httpMethod = "POST";
  request.body = Data(big.begin(), big.end());
  UrlLoadResult result = loadAndWait(request);
  ASSERT_FALSE(result.error) << result.error->description();
  EXPECT_EQ(result.data.size(), big.size());
  // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of text.
  EXPECT_TRUE(bodyText(result.data) == big);
}

TEST_F(HttpLoading, ManyLoadsAtOnceAllComplete) {
  FakeHttpServer server;
  // Returns what follows the equals sign, so /n?i=7 answers "7" and each load can be matched to
  // its own answer.
  server.handle("/n", [](const fakeservices::FakeHttpRequest& request) {
    return FakeHttpResponse::withBody(request.target.substr(request.target.find('=') + 1));
  });
  std::vector<std::shared_ptr<LoadOutcome>> outcomes;
  // Every load is started before the main loop is run to wait for them, so they overlap.
  for (int i = 0; i < 24; ++i) outcomes.push_back(startLoad(requestFor(server.url("/n?i=" + std::to_string(i)))));
  ASSERT_TRUE(RunLoop::main().runUntil(
      [&] { return std::all_of(outcomes.begin(), outcomes.end(), [](auto& o) { return o->completions > 0; }); },
      kRealWait));
  for (int i = 0; i < 24; ++i) {
    ASSERT_TRUE(outcomes[i]->result);
    EXPECT_EQ(bodyText(outcomes[i]->result->data), std::to_string(i));
  }
}

// ---- where completions run ----

TEST(LoadCompletion, RunsAsATaskOfTheGivenQueue) {
  auto serial = DispatchQueue::createSerial("completion-test");
  struct Case {
    const char* name;
    DispatchQueue* queue;
  };
  const std::vector<Case> cases = {
      {"main", &DispatchQueue::main()}, {"global", &DispatchQueue::global()}, {"serial", serial.get()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // -1 means not yet run, and 0 or 1 is the verdict. It is atomic because the completion may run
    // on another thread, and shared so that a completion arriving after a timed-out wait still has
    // somewhere to write.
    auto ranOnQueue = std::make_shared<std::atomic<int>>(-1);
    UrlLoadingSystem::shared().load(
        requestFor("data:,x"),
        [ranOnQueue, queue = c.queue](UrlLoadResult) {
          *ranOnQueue = queue->isCurrent() ? 1 : 0;
          RunLoop::main().post([] {});  // wakes the waiting test
        },
        *c.queue);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return ranOnQueue->load() >= 0; }, kRealWait));
    EXPECT_EQ(ranOnQueue->load(), 1);
  }
}

// ---- synchronous requests ----

class SynchronousHttpRequest : public InMemoryHttpTest {};

TEST_F(SynchronousHttpRequest, WaitsOnTheMainThreadWithoutRunningItsLoop) {
  ASSERT_TRUE(RunLoop::isMainThread());
  FakeHttpServer server;
  server.respond("/sync", FakeHttpResponse(201, {}, "made"));
  bool mainLoopRan = false;
  // A probe: it runs as soon as anything turns the main loop, so it would expose a synchronous
  // request that waits by running the loop inside itself.
  RunLoop::main().post([&] { mainLoopRan = true; });

  UrlLoadResult http = UrlLoadingSystem::shared().sendSynchronousRequest(requestFor(server.url("/sync")));
  ASSERT_FALSE(http.error);
  EXPECT_EQ(http.response->statusCode, 201);
  EXPECT_EQ(bodyText(http.data), "made");

  UrlLoadResult missing = UrlLoadingSystem::shared().sendSynchronousRequest(requestFor("file:///no/such/file.txt"));
  EXPECT_EQ(errorCode(missing), kUrlErrorFileDoesNotExist);
  EXPECT_FALSE(mainLoopRan);
  // Shows the probe was still queued, so the false result above came from the loop not running and
  // not from a lost task.
  RunLoop::main().runUntilIdle();
  EXPECT_TRUE(mainLoopRan);
}

TEST_F(SynchronousHttpRequest, WorksFromOtherThreadsAtOnce) {
  FakeHttpServer server;
  server.respond("/t", FakeHttpResponse::withBody("t"));
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&] {
      UrlLoadResult result = UrlLoadingSystem::shared().sendSynchronousRequest(requestFor(server.url("/t")));
      // The threads only count successes and the test thread does the checking, so a failure shows
      // up as a total below 6.
      if (!result.error && bodyText(result.data) == "t") ++good;
    });
  }
  // The threads use the server and the counter by reference, so they must all be done before
  // either is read for the last time or destroyed.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(good.load(), 6);
}

// ---- virtual time ----

class LoadsInVirtualTime : public InMemoryHttpTest {
 protected:
  // Arms a 30 s timer on the main loop.
  void armTimer() {
    // Remembers when the timer was armed, so a test can tell exactly how much virtual time has
    // passed since.
    start_ = env_.clock()->monotonicNow();
    timer_.start(30s, [this] { fired_ = true; });
  }

  // Declared before the timer, so it is destroyed after it and the timer never outlives the
  // environment it runs in.
  hbtest::TestEnvironment env_;
  MonotonicTime start_;
  Timer timer_;
  bool fired_ = false;
};

TEST_F(LoadsInVirtualTime, ALoadInFlightHoldsTimeStill) {
  FakeHttpServer server;
  server.respond("/slowish", FakeHttpResponse::withBody("answered"));
  armTimer();
  auto outcome = startLoad(requestFor(server.url("/slowish")));
  // The limit of 60 s is longer than the timer's 30 s on purpose: if the load did not hold time,
  // the idle loop could jump ahead and fire the timer first.
  ASSERT_TRUE(env_.runUntil([&] { return outcome->completions > 0; }, 60s));
  EXPECT_FALSE(fired_);
  // Exact equality is possible because virtual time must not move at all while the load is in
  // flight.
  EXPECT_EQ(env_.clock()->monotonicNow(), start_);
  ASSERT_TRUE(outcome->result);
  EXPECT_EQ(bodyText(outcome->result->data), "answered");
}

TEST_F(LoadsInVirtualTime, TimePassesAgainOnceTheLoadEnded) {
  FakeHttpServer server;
  server.respond("/ok", FakeHttpResponse::withBody("ok"));
  server.respond("/silent", FakeHttpResponse::neverAnswer());
  RefusingPort refusing;
  struct Case {
    std::string name;
    std::string url;
    bool cancel = false;
  };
  const std::vector<Case> cases = {
      {"answered", server.url("/ok")},
      {"failed", refusing.url("/")},
      {"local", "data:,x"},
      {"cancelled", server.url("/silent"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture is shared by all the rows, so the flag from the previous one has to be cleared
    // before the timer is armed again.
    fired_ = false;
    armTimer();
    std::shared_ptr<UrlLoadTask> task;
    auto outcome = startLoad(requestFor(c.url), &task);
    // The server never answers this one, so the completion awaited next can only come from the
    // cancellation. A cancelled load still completes and has to give up its hold on time.
    if (c.cancel) task->cancel();
    ASSERT_TRUE(env_.runUntil([&] { return outcome->completions > 0; }, 60s));
    EXPECT_FALSE(fired_);
    // Nothing holds time any more: the timer's 30 s pass at once.
    ASSERT_TRUE(env_.runUntil([&] { return fired_; }, 31s));
    // Exactly 30 s, so the load itself added no virtual time. A hold left behind by any of these
    // endings would have kept the timer from firing at all.
    EXPECT_EQ(env_.clock()->monotonicNow() - start_, Duration(30s));
  }
}

TEST_F(LoadsInVirtualTime, AHoldKeepsTimeStillUntilReleased) {
  armTimer();
  VirtualTimeHold hold;
  EXPECT_TRUE(hold.isHeld());
  // The answer comes from a thread the loops cannot see, once the main loop
  // waits: only the hold keeps the timer from firing first.
  bool answered = false;
  std::thread worker;
  // The outer task starts the worker from inside the main loop, and the worker posts the answer
  // back. Since both tasks run on the main loop, worker is assigned before answered turns true,
  // which makes the join below valid.
  RunLoop::main().post([&] { worker = std::thread([&] { RunLoop::main().post([&] { answered = true; }); }); });
  ASSERT_TRUE(env_.runUntil([&] { return answered; }, 60s));
  worker.join();
  EXPECT_FALSE(fired_);

  hold.release();
  EXPECT_FALSE(hold.isHeld());
  // After the release only the timer is left to wait for; 31 s is just enough for its 30 s.
  ASSERT_TRUE(env_.runUntil([&] { return fired_; }, 31s));
}


// ---- exit ----

// Whether a thread named `name` runs in this process.
bool threadRuns(const std::string& name) {
  // Linux lists each thread of the process here, with its name in comm. The kernel cuts names to
  // 15 characters, so a longer name would never match; "url-loader" has 10. A thread that ends
  // during the walk has no readable name and is skipped.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string threadName;
    if (std::getline(comm, threadName) && threadName == name) return true;
  }
  return false;
}

// At exit the loader thread ends before static objects are destroyed, and a
// load begun during their destruction is cancelled instead of waiting forever.
TEST(UrlLoadingExit, TheLoaderThreadEndsBeforeStaticDestruction) {
  // This style starts the test binary again for the child instead of continuing from a fork, which
  // would not carry over the other threads of this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, its loader not yet started
  // The child's exit code names the step that failed: 2 for the first load or a loader thread that
  // is not running, 3 for a loader still alive during static destruction, 4 for a late load that
  // was not cancelled. Only 0 passes.
  EXPECT_EXIT(
      {
        struct AtStaticDestruction {
          ~AtStaticDestruction() {
            // _Exit ends the process at once without running further exit handlers, so the code
            // chosen here is the one the parent sees.
            if (threadRuns("url-loader")) std::_Exit(3);
            UrlLoadResult late = UrlLoadingSystem::shared().sendSynchronousRequest(requestFor("data:,late"));
            // The same kind of URL loaded without trouble earlier in the child, so the
            // cancellation comes from the shutdown and not from the request.
            std::_Exit(late.error && late.error->code == kUrlErrorCancelled ? 0 : 4);
          }
        };
        // Made before the loading system, so destroyed after its exit handler ran.
        static AtStaticDestruction probe;
        UrlLoadResult early = UrlLoadingSystem::shared().sendSynchronousRequest(requestFor("data:,early"));
        if (early.error || !threadRuns("url-loader")) std::_Exit(2);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace plat
