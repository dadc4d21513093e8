/*
 * Checks the table that sends host names to chosen IPv4 addresses and ports: reading its text,
 * looking names up, loading it from a file, and its effect on name resolution and HTTP requests.
 * Parsing and lookup work on a HostTable value alone. Resolution and requests consult one table
 * installed for the whole process, so those tests install theirs through InstalledHostTable, whose
 * destructor takes it out again. Without that, a table would leak into whichever test runs next.
 * The last test sends real requests to a local fake server and looks at what arrived.
 */
#include "platform/net/socket/host_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "fakeservices/fake_http_server.h"
#include "load_helpers.h"
#include "platform/net/socket/host_resolver.h"
#include "platform/net/socket/in_memory_network.h"
#include "support/temp_dir.h"

namespace plat {
namespace {

using namespace testing_support;
using fakeservices::FakeHttpResponse;
using fakeservices::FakeHttpServer;

// The process's table for one test, removed after it.
class InstalledHostTable {
 public:
  // A constructor cannot use the ASSERT macros, which return from the function. Bad text is
  // therefore recorded as a failure and an empty table is installed, so value_or keeps the test
  // from dereferencing nothing.
  explicit InstalledHostTable(const std::string& text) {
    std::string error;
    std::optional<HostTable> table = HostTable::parse(text, error);
    EXPECT_TRUE(table) << error;
    HostTable::install(std::make_shared<const HostTable>(table.value_or(HostTable())));
  }
  ~InstalledHostTable() { HostTable::install(nullptr); }
};

std::string describe(const HostTable& table) {
  std::string text;
  for (const HostTableEntry& entry : table.entries()) {
    text += entry.host + "=" + entry.address + (entry.port ? ":" + std::to_string(*entry.port) : "") + ";";
  }
  return text;
}

TEST(HostTable, ReadsOneNameAndAddressALine) {
  struct Case {
    const char* name;
    const char* text;
    const char* entries;  // empty with `error` for a refusal
    const char* error = "";
  };
  // The line numbers in the messages count from 1 and include blank lines, as the "name alone" row
  // shows. Names are compared after normalising, which is why "A.invalid." counts as a repeat of
  // "a.invalid".
  const Case cases[] = {
      {"empty", "", ""},
      {"comments and blank lines", "# where things are\n\n   \t\n", ""},
      {"address only", "api.example.invalid 127.0.0.1\n", "api.example.invalid=127.0.0.1;"},
      {"address and port", "api.example.invalid\t127.0.0.1:47103", "api.example.invalid=127.0.0.1:47103;"},
      {"name lower-cased, trailing dot dropped, comment after",
       "API.Example.Invalid.  10.0.0.5:8080  # the API\nother.invalid 127.0.0.2\n",
       "api.example.invalid=10.0.0.5:8080;other.invalid=127.0.0.2;"},
      {"three fields", "a.invalid 127.0.0.1 extra\n", "", "line 1: expected \"NAME ADDRESS[:PORT]\""},
      {"name alone", "\na.invalid\n", "", "line 2: expected \"NAME ADDRESS[:PORT]\""},
      {"name of dots", ". 127.0.0.1\n", "", "line 1: no host name"},
      {"host name as address", "a.invalid localhost\n", "", "line 1: 'localhost' is not a dotted IPv4 address"},
      {"IPv6 address", "a.invalid ::1\n", "", "line 1: '::1' is not a dotted IPv4 address"},
      {"port zero", "a.invalid 127.0.0.1:0\n", "", "line 1: '0' is not a port from 1 to 65535"},
      {"port too large", "a.invalid 127.0.0.1:65536\n", "", "line 1: '65536' is not a port from 1 to 65535"},
      {"empty port", "a.invalid 127.0.0.1:\n", "", "line 1: '' is not a port from 1 to 65535"},
      {"signed port", "a.invalid 127.0.0.1:+80\n", "", "line 1: '+80' is not a port from 1 to 65535"},
      {"name twice", "a.invalid 127.0.0.1\nA.invalid. 127.0.0.2\n", "", "line 2: a.invalid is listed twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    std::optional<HostTable> table = HostTable::parse(c.text, error);
    // A row with a message expects a refusal with exactly that text; the others expect a table.
    if (*c.error) {
      EXPECT_FALSE(table);
      EXPECT_EQ(error, c.error);
    } else {
      ASSERT_TRUE(table) << error;
      EXPECT_EQ(describe(*table), c.entries);
    }
  }
}

TEST(HostTable, FindsANameWhateverItsCaseOrTrailingDot) {
  std::string error;
  std::optional<HostTable> table = HostTable::parse("svc.example.invalid 127.0.0.1:9\n", error);
  ASSERT_TRUE(table) << error;
  for (const char* name : {"svc.example.invalid", "SVC.Example.INVALID", "svc.example.invalid."}) {
    const HostTableEntry* entry = table->find(name);
    ASSERT_TRUE(entry) << name;
    EXPECT_EQ(entry->address, "127.0.0.1");
  }
  EXPECT_FALSE(table->find("other.example.invalid"));
  // Only whole names match: an entry for a host says nothing about its parent domain.
  EXPECT_FALSE(table->find("example.invalid"));
}

TEST(HostTable, ALoadErrorNamesTheFile) {
  hbtest::TempDir dir;
  std::string error;
  EXPECT_FALSE(HostTable::load(dir / "missing.hosts", error));
  // The message starts with the full path. For a file that was read but not understood, the
  // parser's own message with its line number follows the path.
  EXPECT_EQ(error, (dir / "missing.hosts").string() + ": cannot be read");

  // The first line is valid, yet the whole load fails: one bad line means no table at all, not a
  // shorter one.
  std::ofstream(dir / "bad.hosts") << "ok.invalid 127.0.0.1\nbad.invalid 300.0.0.1\n";
  EXPECT_FALSE(HostTable::load(dir / "bad.hosts", error));
  EXPECT_EQ(error, (dir / "bad.hosts").string() + ": line 2: '300.0.0.1' is not a dotted IPv4 address");

  std::ofstream(dir / "empty.hosts") << "";
  std::optional<HostTable> empty = HostTable::load(dir / "empty.hosts", error);
  // Success is judged by the returned table, since the error string is reused from the failing
  // loads above. A file without entries is a valid, empty table.
  ASSERT_TRUE(empty) << error;
  EXPECT_TRUE(empty->entries().empty());
}

// Names under "invalid" never reach the system's resolver; a listed one
// answers the table's address, and only while the table is installed.
TEST(HostTable, ResolutionAnswersTheInstalledTablesNames) {
  {
    // The block ends the table's life before the last check, which expects the same name to have
    // no address again.
    InstalledHostTable table("svc.example.invalid 127.0.0.1:47103\nremote.example.invalid 10.1.2.3\n");
    EXPECT_EQ(HostResolver::resolveIPv4Now("svc.example.invalid"), std::vector<std::string>{"127.0.0.1"});
    EXPECT_EQ(HostResolver::resolveIPv4Now("REMOTE.example.invalid."), std::vector<std::string>{"10.1.2.3"});
    EXPECT_TRUE(HostResolver::resolveIPv4Now("unlisted.example.invalid").empty());
    // A literal address is answered as it stands, although the table does not list it.
    EXPECT_EQ(HostResolver::resolveIPv4Now("192.0.2.7"), std::vector<std::string>{"192.0.2.7"});

    std::vector<std::string> answered;
    bool done = false;
    // The answer arrives through the main loop and the callback writes to these locals by
    // reference, so the loop is run here until it has fired, for kRealWait at most.
    HostResolver::resolveIPv4(RunLoop::main(), "svc.example.invalid", [&](std::vector<std::string> addresses) {
      answered = std::move(addresses);
      done = true;
    });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return done; }, kRealWait));
    EXPECT_EQ(answered, std::vector<std::string>{"127.0.0.1"});
  }
  EXPECT_TRUE(HostResolver::resolveIPv4Now("svc.example.invalid").empty());
}

// A listed name's requests reach the table's address and port, whatever port
// the URL names (or the URL's own when the entry gives none), and the request
// still names its host.
TEST(HostTable, ARoutedNamesRequestsReachTheServerTheTableNames) {
  InMemoryNetwork network;
  FakeHttpServer server;
  server.respond("/app_logs", FakeHttpResponse::withBody("reached"));
  // The port is known only once the server exists, so the table's text has to be put together
  // after it.
  const std::string port = std::to_string(server.port());
  InstalledHostTable table("alog.example.invalid 127.0.0.1:" + port + "\nplain.example.invalid 127.0.0.1\n");

  // The first two URLs lead to port 80 and 8080 by themselves, and reach the server only through
  // the port in the table. The third has an entry without a port, so its URL must name the
  // server's. The expected Host keeps the URL's spelling and port, not the table's lower-cased
  // name or address.
  const struct {
    std::string url;
    std::string host;
  } cases[] = {
      {"http://alog.example.invalid/app_logs", "alog.example.invalid"},
      {"http://ALOG.example.invalid:8080/app_logs", "ALOG.example.invalid:8080"},
      {"http://plain.example.invalid:" + port + "/app_logs", "plain.example.invalid:" + port},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // Counted before the load so that exactly one new request can be demanded; the last one
    // recorded is then the one this URL caused.
    const size_t before = server.requests().size();
    const UrlLoadResult result = loadAndWait(requestFor(c.url));
    ASSERT_FALSE(result.error) << result.error->description();
    EXPECT_EQ(bodyText(result.data), "reached");
    ASSERT_EQ(server.requests().size(), before + 1);
    EXPECT_EQ(server.requests().back().headers.at("Host"), c.host);
  }
}

}  // namespace
}  // namespace plat
