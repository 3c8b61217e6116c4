// The libcurl client against loopback servers that record every byte they receive.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/http.h"
#include "recording_server.h"
#include "tests/support/scoped_env.h"

namespace ferrowick {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* LOOKUP_USER_AGENT =
    "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1; Quenx; .NET CLR 2.0.50727; .NET CLR "
    "3.0.04506.648; .NET CLR 3.5.21022)";
// "%u5F20" is not a valid percent escape, yet the tests expect it in the request line exactly as
// written here, neither encoded again nor refused.
constexpr const char* LOOKUP_TARGET = "/handler/TaobaoInfo.ashx?nickCode=%u5F20&_=1374664556906";

using test_support::TestServer;
using Reply = TestServer::Reply;
using End = TestServer::End;

// extra_headers goes in right after the status line and must consist of whole lines, each with its
// own "\r\n"; without that the next header would run into it. The length is taken from
// body.size(), so bodies with NUL bytes are announced correctly.
std::string answer(std::string_view status, std::string_view body,
                   std::string_view extra_headers = "") {
  return "HTTP/1.1 " + std::string(status) + "\r\n" + std::string(extra_headers) +
         "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
         std::string(body);
}

// A port on 127.0.0.1 on which nothing listens.
int unused_port() {
  // The zeroed address leaves the port at 0, which makes the kernel pick a free one; getsockname
  // can tell which only after bind. The socket never listens and is closed before the return, so a
  // connection to that port is refused.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// Lines are separated by "\r\n" with none after the last one. The Referer is the requested address
// itself, so the expected request in the first test repeats it.
std::string lookup_headers(const std::string& address) {
  return "Referer: " + address +
         "\r\nAccept: */*\r\nAccept-Language: zh-cn\r\nContent-Type: "
         "application/x-www-form-urlencoded";
}

HttpAnswer lookup(HttpClient& client, const std::string& address) {
  return client.http_access(address, "POST", lookup_headers(address), LOOKUP_USER_AGENT);
}

// For tests in which a server stalls, keeps its connection or breaks it off: with these limits a
// call that gets no end of its answer still finishes within seconds. Tests that check something
// else mostly keep the defaults.
HttpClientOptions short_timeouts() {
  HttpClientOptions options;
  options.connect_timeout = 2s;
  options.transfer_timeout = 1500ms;
  options.low_speed_time = 1s;
  return options;
}

// --- http_access -------------------------------------------------------------------------------

TEST(HttpAccess, SendsExactlyTheLookupRequest) {
  TestServer server({{answer("200 OK", "ok")}});
  const std::string address = server.base() + LOOKUP_TARGET;
  auto client = make_curl_http_client();
  const HttpAnswer result = lookup(*client, address);
  server.stop();

  EXPECT_EQ(result.body, "ok");
  // Content-Length: 0 is sent; no body, no Cookie, no Expect, no cache headers, no proxy form.
  const std::string expected = std::string("POST ") + LOOKUP_TARGET +
                               " HTTP/1.1\r\n"
                               "Host: " +
                               server.host() + "\r\nUser-Agent: " + LOOKUP_USER_AGENT +
                               "\r\nReferer: " + address +
                               "\r\nAccept: */*\r\nAccept-Language: zh-cn\r\n"
                               "Content-Type: application/x-www-form-urlencoded\r\n"
                               "Content-Length: 0\r\n\r\n";
  ASSERT_EQ(server.connections().size(), 1u);
  // The raw bytes are compared as a whole, so an added header, a changed order or a different line
  // ending fails here, not only a missing header.
  EXPECT_EQ(server.connections()[0], expected);
}

TEST(HttpAccess, SendsBackTheCookieThatAnEarlierAnswerSet) {
  // The replies are served in list order, one to each lookup below, and the first alone sets a
  // cookie. That order is what ties requests[0] to [2] to the first call, the second call and the
  // separate client.
  TestServer server({{answer("200 OK", "first", "Set-Cookie: sid=abc123; Path=/\r\n")},
                     {answer("200 OK", "second")},
                     {answer("200 OK", "third")}});
  const std::string address = server.base() + LOOKUP_TARGET;
  auto client = make_curl_http_client();
  EXPECT_EQ(lookup(*client, address).body, "first");
  EXPECT_EQ(lookup(*client, address).body, "second");
  // Another client has a store of its own.
  EXPECT_EQ(lookup(*make_curl_http_client(), address).body, "third");
  server.stop();

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].find("Cookie:"), std::string::npos);
  EXPECT_NE(requests[1].find("\r\nCookie: sid=abc123\r\n"), std::string::npos) << requests[1];
  EXPECT_EQ(requests[2].find("Cookie:"), std::string::npos);
}

TEST(HttpAccess, OpensAFreshConnectionForEveryCall) {
  // The server would keep each connection open for more requests.
  const std::string keep = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  TestServer server({{keep, End::keep_alive}, {keep, End::keep_alive}, {keep, End::keep_alive}});
  const std::string address = server.base() + LOOKUP_TARGET;
  auto client = make_curl_http_client(short_timeouts());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(lookup(*client, address).body, "ok");
  server.stop();

  const auto connections = server.connections();
  ASSERT_EQ(connections.size(), 3u);
  for (const std::string& raw : connections) {
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins
    // with". The next check searches from position 1 and so passes over this first request and
    // finds a second one if there is any.
    EXPECT_EQ(raw.rfind("POST ", 0), 0u);
    EXPECT_EQ(raw.find("POST ", 1), std::string::npos) << "two requests on one connection";
  }
}

TEST(HttpAccess, FollowsRedirectsToTheFinalAnswer) {
  // libcurl's rule: a POST answered by 301, 302 or 303 goes on as a GET; 307 and 308 keep POST.
  struct Case {
    const char* status;
    const char* next_method;
  };
  for (const Case& c : {Case{"301 Moved Permanently", "GET"}, Case{"302 Found", "GET"},
                        Case{"303 See Other", "GET"}, Case{"307 Temporary Redirect", "POST"},
                        Case{"308 Permanent Redirect", "POST"}}) {
    SCOPED_TRACE(c.status);
    TestServer server({{answer(c.status, "moved body", "Location: /final?x=1\r\n")},
                       {answer("200 OK", "final body", "X-Final: yes\r\n")}});
    const std::string address = server.base() + LOOKUP_TARGET;
    const HttpAnswer result = lookup(*make_curl_http_client(), address);
    server.stop();

    EXPECT_EQ(result.body, "final body");
    // The header must belong to the answer that the body came from. The check for Location below
    // shows that the redirect's own block was dropped and not merely followed by the final one.
    EXPECT_EQ(result.header.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << result.header;
    EXPECT_NE(result.header.find("X-Final: yes"), std::string::npos);
    EXPECT_EQ(result.header.find("Location:"), std::string::npos);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].rfind(std::string(c.next_method) + " /final?x=1 HTTP/1.1\r\n", 0), 0u)
        << requests[1];
  }
}

TEST(HttpAccess, RefusesRedirectsOutsideHttpAndStopsAfterFive) {
  // A followed ftp redirect would show as a connection to `elsewhere`.
  TestServer elsewhere({});
  for (const std::string& location : {"ftp://127.0.0.1:" + std::to_string(elsewhere.port()) + "/x",
                                      std::string("file:///etc/hostname")}) {
    SCOPED_TRACE(location);
    TestServer server({{answer("302 Found", "moved", "Location: " + location + "\r\n")}});
    const HttpAnswer result =
        lookup(*make_curl_http_client(short_timeouts()), server.base() + LOOKUP_TARGET);
    server.stop();
    // A redirect that is refused gives an empty body, not the "moved" that came with the 302
    // itself.
    EXPECT_EQ(result.body, "");
    EXPECT_EQ(server.requests().size(), 1u);
  }
  elsewhere.stop();
  EXPECT_TRUE(elsewhere.connections().empty());

  // Ten redirects to the same place are on offer, more than the client may follow, so that it is
  // the client's limit that ends the chain and not a lack of replies.
  std::vector<Reply> loop;
  for (int i = 0; i < 10; ++i) loop.push_back({answer("302 Found", "again", "Location: /a\r\n")});
  TestServer server(loop);
  lookup(*make_curl_http_client(), server.base() + LOOKUP_TARGET);
  server.stop();
  // The first request is not a redirect, hence the 1: with a limit of five the server sees six
  // requests.
  EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(1 + HTTP_MAX_REDIRECTS));
}

// A header block of exactly `size` bytes: status line, padding header, length, empty line.
std::string header_block_of(std::size_t size) {
  const std::string status = "HTTP/1.1 200 OK\r\n";
  const std::string tail = "Content-Length: 4\r\n\r\n";
  const std::string pad_name = "X-Pad: ";
  // Takes off the fixed parts and the 2 bytes that end the padding line. They come to 17 + 21 + 7
  // + 2 = 47 bytes, so a size of 20000 gives 19953 bytes of padding. The size must be at least 47,
  // or the unsigned subtraction wraps round to a huge number.
  const std::size_t pad = size - status.size() - tail.size() - pad_name.size() - 2;
  return status + pad_name + std::string(pad, 'p') + "\r\n" + tail;
}

TEST(HttpAccess, ReportsTheHeaderBlockUpToTheBufferSize) {
  struct Case {
    std::string block;
    bool kept;
  };
  const std::string small =
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=UTF-8\r\n"
      "Content-Length: 4\r\n\r\n";
  // The limit is tested on both sides: a block of exactly LOOKUP_HEADER_BUFFER bytes is reported
  // whole, and one byte more gives an empty header, not one cut to fit. The body arrives in either
  // case.
  for (const Case& c : {Case{small, true}, Case{header_block_of(LOOKUP_HEADER_BUFFER), true},
                        Case{header_block_of(LOOKUP_HEADER_BUFFER + 1), false},
                        Case{header_block_of(20000), false}}) {
    SCOPED_TRACE(c.block.size());
    // Each of the blocks announces Content-Length: 4, which is the length of "body"; the two have
    // to be changed together.
    TestServer server({{c.block + "body"}});
    const HttpAnswer result = lookup(*make_curl_http_client(), server.base() + LOOKUP_TARGET);
    server.stop();
    EXPECT_EQ(result.body, "body");
    EXPECT_EQ(result.header, c.kept ? c.block : "");
  }
}

TEST(HttpAccess, KeepsOnlyTheFinalAnswersHeaderAfterAnInterimAnswer) {
  // Two header blocks arrive for one request. The reported header has to start with the second
  // status line, so what was gathered from the interim answer must be discarded when the final one
  // begins.
  TestServer server({{"HTTP/1.1 100 Continue\r\n\r\n" + answer("200 OK", "x", "X-Last: 1\r\n")}});
  const HttpAnswer result = lookup(*make_curl_http_client(), server.base() + LOOKUP_TARGET);
  server.stop();
  EXPECT_EQ(result.body, "x");
  EXPECT_EQ(result.header.rfind("HTTP/1.1 200 OK\r\nX-Last: 1\r\n", 0), 0u) << result.header;
}

TEST(HttpAccess, BodyIsBoundedAndRefusedPortGivesNothing) {
  HttpClientOptions options;
  options.access_body_limit = 100;
  TestServer server({{answer("200 OK", std::string(1000, 'b'))}});
  // Reaching the limit is not a failure: the first 100 of the 1000 bytes are returned.
  EXPECT_EQ(lookup(*make_curl_http_client(options), server.base() + LOOKUP_TARGET).body,
            std::string(100, 'b'));
  server.stop();

  const std::string refused = "http://127.0.0.1:" + std::to_string(unused_port()) + LOOKUP_TARGET;
  const HttpAnswer result = lookup(*make_curl_http_client(short_timeouts()), refused);
  EXPECT_EQ(result.body, "");
  EXPECT_EQ(result.header, "");
}

TEST(HttpAccess, GoesDirectlyWhateverTheProxyEnvironmentSays) {
  TestServer proxy({{answer("200 OK", "from proxy")}, {answer("200 OK", "from proxy")}});
  TestServer target({{answer("200 OK", "direct")}, {answer("200 OK", "direct")}});
  std::string access_body;
  std::string read_body;
  {
    // A deque builds each ScopedEnv in place and doesn't move the earlier ones as it grows, as a
    // vector would. The client is both made and used inside the block, while these objects are
    // alive, because libcurl looks at the proxy variables when a transfer is made.
    std::deque<test_support::ScopedEnv> environment;
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) {
      environment.emplace_back(name, proxy.base());
    }
    environment.emplace_back("no_proxy", std::nullopt);
    environment.emplace_back("NO_PROXY", std::nullopt);
    auto client = make_curl_http_client(short_timeouts());
    access_body = lookup(*client, target.base() + LOOKUP_TARGET).body;
    read_body = client->http_read(target.base() + "/page");
  }
  proxy.stop();
  target.stop();
  EXPECT_EQ(access_body, "direct");
  EXPECT_EQ(read_body, "direct");
  EXPECT_TRUE(proxy.connections().empty());
}

// --- bodies, through both functions ------------------------------------------------------------

struct BodyCase {
  const char* name;
  std::vector<Reply> replies;
  std::string expected;
};

// The same cases run through http_access and http_read, and again with a wait supplied by the
// test. They fix what counts as a body: an error status keeps its page, chunks are joined ("abc"
// and "de" give "abcde"), and a connection reset after 10 of 1000 announced bytes still gives
// those 10.
std::vector<BodyCase> body_cases() {
  // The length is passed because a string built from the literal alone would end at the first NUL;
  // 3 + 1 + 3 + 1 makes 8 bytes, the last of them a NUL too.
  const std::string nul_body("abc\0def\0", 8);
  return {
      {"error status", {{answer("500 Internal Server Error", "error page")}}, "error page"},
      {"not found", {{answer("404 Not Found", "missing")}}, "missing"},
      {"nul bytes kept", {{answer("200 OK", nul_body)}}, nul_body},
      {"no length, ends at close",
       {{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nuntil close"}},
       "until close"},
      {"chunked",
       {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"}},
       "abcde"},
      {"reset in mid-body",
       {{"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nfirst part", End::reset, 300ms}},
       "first part"},
      {"redirect followed",
       {{answer("302 Found", "moved", "Location: /elsewhere\r\n")}, {answer("200 OK", "there")}},
       "there"},
  };
}

TEST(HttpBodies, HttpAccessReadsEveryBodyToItsEnd) {
  for (const BodyCase& c : body_cases()) {
    SCOPED_TRACE(c.name);
    TestServer server(c.replies);
    // A new client for each case, so nothing carries over from one to the next; the http_read test
    // below does the opposite on purpose.
    const HttpAnswer result =
        lookup(*make_curl_http_client(short_timeouts()), server.base() + LOOKUP_TARGET);
    server.stop();
    EXPECT_EQ(result.body, c.expected);
  }
}

TEST(HttpBodies, HttpReadReadsEveryBodyToItsEnd) {
  auto client = make_curl_http_client(short_timeouts());  // one client: its handle is reused
  for (const BodyCase& c : body_cases()) {
    SCOPED_TRACE(c.name);
    TestServer server(c.replies);
    EXPECT_EQ(client->http_read(server.base() + "/page"), c.expected);
    server.stop();
  }
}

TEST(HttpBodies, StalledServerEndsTheCallWithWhatArrived) {
  struct Case {
    const char* name;
    std::string sent;
    std::string expected;
  };
  // When the client's own time-outs end a call, the part that arrived is kept: 7 of the 100
  // announced bytes give "partial". A time limit passed to http_read behaves differently and gives
  // nothing, as TimeLimitGivesNothingForAReadThatHasNotEnded checks.
  for (const Case& c : {Case{"silent", "", ""},
                        Case{"stalls in mid-body",
                             "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial", "partial"}}) {
    SCOPED_TRACE(c.name);
    // One reply for lookup and one for http_read, which are both sent to this server.
    TestServer server({{c.sent, End::hold}, {c.sent, End::hold}});
    auto client = make_curl_http_client(short_timeouts());
    const auto start = Clock::now();
    EXPECT_EQ(lookup(*client, server.base() + LOOKUP_TARGET).body, c.expected);
    EXPECT_EQ(client->http_read(server.base() + "/page"), c.expected);
    // Both calls gave up on the client's own time-outs, far below the 30-second default.
    EXPECT_LT(Clock::now() - start, 20s);
    server.stop();
  }
}

// --- http_read ---------------------------------------------------------------------------------

TEST(HttpRead, SendsAPlainHttp10GetWithItsTwoHeaders) {
  TestServer server({{answer("200 OK", "page")}});
  auto client = make_curl_http_client();
  EXPECT_EQ(client->http_read(server.base() + "/config.html"), "page");
  server.stop();
  ASSERT_EQ(server.connections().size(), 1u);
  EXPECT_EQ(server.connections()[0], "GET /config.html HTTP/1.0\r\nHost: " + server.host() +
                                         "\r\nUser-Agent: " + HTTP_READ_USER_AGENT +
                                         "\r\nAccept: */*\r\n\r\n");
}

TEST(HttpRead, SendsNothingForAnEmptyUnparsableOrNonHttpAddress) {
  TestServer server({});
  const std::string port = std::to_string(server.port());
  auto client = make_curl_http_client(short_timeouts());
  // The ftp and gopher addresses and the one with a space all name this server's port, so an
  // attempt to reach any of them would be recorded as a connection. An empty result alone would
  // not tell a refused address from a failed transfer.
  for (const std::string& address :
       {std::string(), std::string("not a url"), "ftp://127.0.0.1:" + port + "/x",
        std::string("file:///etc/hostname"), "gopher://127.0.0.1:" + port + "/",
        std::string("http://"), "http://127.0.0.1:" + port + "/a b"}) {
    SCOPED_TRACE(address);
    EXPECT_EQ(client->http_read(address), "");
  }
  server.stop();
  EXPECT_TRUE(server.connections().empty());
}

TEST(HttpRead, ReusedHandleKeepsReadingAfterSuccessAndFailure) {
  TestServer server({{"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\none", End::keep_alive},
                     {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\ntwo", End::keep_alive},
                     {answer("200 OK", "three")}});
  auto client = make_curl_http_client(short_timeouts());
  EXPECT_EQ(client->http_read(server.base() + "/1"), "one");
  EXPECT_EQ(client->http_read(server.base() + "/2"), "two");
  // Two different failures come between the good reads: a refused connection and an address that
  // can't be parsed. Neither may leave anything in the handle that spoils the read after them, and
  // neither reaches the server, so it counts three requests.
  EXPECT_EQ(client->http_read("http://127.0.0.1:" + std::to_string(unused_port()) + "/"), "");
  EXPECT_EQ(client->http_read("not a url"), "");
  EXPECT_EQ(client->http_read(server.base() + "/3"), "three");
  server.stop();
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].rfind("GET /3 HTTP/1.0\r\n", 0), 0u);
}

// A server that answers an HTTP/1.0 read as HTTP/1.1, says nothing of the connection, and then
// neither closes it nor reads from it: a read sent down that connection again would never be
// answered.
TEST(HttpRead, EachReadHasAConnectionOfItsOwn) {
  TestServer server({{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirst", End::hold},
                     {answer("200 OK", "second")}});
  auto client = make_curl_http_client();
  // The 5-second limit is there for the failing case: if the second read went down the held
  // connection, it would end empty at the limit instead of hanging on the long defaults.
  EXPECT_EQ(client->http_read(server.base() + "/1", 5s), "first");
  EXPECT_EQ(client->http_read(server.base() + "/2", 5s), "second");
  server.stop();
  EXPECT_EQ(server.connections().size(), 2u);
}

TEST(HttpRead, RefusesRedirectsOutsideHttpAndBoundsTheBody) {
  TestServer elsewhere({});
  for (const std::string& location : {"ftp://127.0.0.1:" + std::to_string(elsewhere.port()) + "/x",
                                      std::string("file:///etc/hostname")}) {
    SCOPED_TRACE(location);
    TestServer server({{answer("302 Found", "moved", "Location: " + location + "\r\n")}});
    EXPECT_EQ(make_curl_http_client(short_timeouts())->http_read(server.base() + "/"), "");
    server.stop();
  }
  elsewhere.stop();
  EXPECT_TRUE(elsewhere.connections().empty());

  HttpClientOptions options;
  options.read_body_limit = 10;
  TestServer large({{answer("200 OK", "0123456789abcdef")}});
  EXPECT_EQ(make_curl_http_client(options)->http_read(large.base() + "/"), "0123456789");
  large.stop();
}

// --- waiting on the network --------------------------------------------------------------------

// A wait that records what it was handed, and when; `block` chooses whether it waits at all.
struct RecordedWaits {
  struct Call {
    std::vector<SocketWatch> sockets;
    int timeout_ms = 0;
    std::size_t requests_at_server = 0;  // what the server had received when the wait began
  };
  std::vector<Call> calls;
  const TestServer* server = nullptr;
  bool block = true;

  // The returned function holds a pointer to this object, so the object must outlive each client
  // that was given the function and must stay where it is.
  NetworkWait wait() {
    return [this](const std::vector<SocketWatch>& sockets, int timeout_ms) {
      // Recorded before the wait blocks, so requests_at_server tells what had arrived when the
      // wait began, not what came during it. Without a server it stays 0.
      calls.push_back({sockets, timeout_ms, server ? server->requests().size() : 0});
      if (block) poll_sockets(sockets, timeout_ms);
    };
  }
};

TEST(HttpWait, BodiesAreTheSameWhenEveryWaitGoesThroughTheGivenOne) {
  // A wait that returns at once is allowed too: the client then looks for itself.
  for (const bool block : {true, false}) {
    SCOPED_TRACE(block ? "a wait that polls" : "a wait that returns at once");
    for (const BodyCase& c : body_cases()) {
      SCOPED_TRACE(c.name);
      RecordedWaits waits;
      waits.block = block;
      HttpClientOptions options = short_timeouts();
      options.wait = waits.wait();
      // Each call has a server of its own, since the replies of a case are meant for one call: the
      // redirect case already uses two of them.
      TestServer access_server(c.replies);
      EXPECT_EQ(lookup(*make_curl_http_client(options), access_server.base() + LOOKUP_TARGET).body,
                c.expected);
      access_server.stop();
      TestServer read_server(c.replies);
      EXPECT_EQ(make_curl_http_client(options)->http_read(read_server.base() + "/page"),
                c.expected);
      read_server.stop();
      // Equal bodies would prove little if the client had waited in some other way; this shows
      // that the supplied wait was called.
      EXPECT_FALSE(waits.calls.empty());
    }
  }
}

TEST(HttpWait, ASilentServersAnswerIsAwaitedInTheGivenWait) {
  for (const bool read : {false, true}) {
    SCOPED_TRACE(read ? "http_read" : "http_access");
    TestServer server({{"", End::hold}});
    RecordedWaits waits;
    waits.server = &server;
    HttpClientOptions options = short_timeouts();
    options.wait = waits.wait();
    auto client = make_curl_http_client(options);
    const std::string body = read ? client->http_read(server.base() + "/page")
                                  : lookup(*client, server.base() + LOOKUP_TARGET).body;
    server.stop();
    EXPECT_EQ(body, "");
    // After the request had arrived, the client kept waiting for the answer, and each time in
    // the wait, on its socket for reading.
    int after_request = 0;
    for (const RecordedWaits::Call& call : waits.calls) {
      // Waits from before the request arrived belong to connecting and sending, where the client
      // may watch for something other than an answer, so they are passed over.
      if (call.requests_at_server == 0) continue;
      ++after_request;
      ASSERT_EQ(call.sockets.size(), 1u);
      EXPECT_TRUE(call.sockets[0].read);
      // For poll, a negative time-out means waiting without an end, and then the client's own
      // limits could not take effect.
      EXPECT_GE(call.timeout_ms, 0);
    }
    // Without this the test would pass if the loop had skipped all the recorded waits and checked
    // none of them.
    EXPECT_GE(after_request, 1);
  }
}

TEST(HttpRead, TimeLimitGivesNothingForAReadThatHasNotEnded) {
  struct Case {
    const char* name;
    std::string sent;
    End end;
    std::chrono::milliseconds limit;
    std::string expected;
    bool connects;
  };
  // The partial body is dropped when the time limit ends the read: a caller gets the complete page
  // or an empty string. With a limit of 0 the client must not even connect, although the server
  // has a page ready.
  const std::vector<Case> cases = {
      {"silent server", "", End::hold, 300ms, "", true},
      {"stalls in mid-body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial", End::hold,
       300ms, "", true},
      {"ends in time", answer("200 OK", "page"), End::close, 5s, "page", true},
      {"no time left", answer("200 OK", "page"), End::close, 0ms, "", false},
  };
  // The client's own limits are the long defaults: what ends a call here is its time limit. One
  // client throughout: its handle goes on reading after a read that was given up.
  auto client = make_curl_http_client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server({{c.sent, c.end}});
    const auto start = Clock::now();
    EXPECT_EQ(client->http_read(server.base() + "/page", c.limit), c.expected);
    // Far below the default time-outs, so a read that ignored its 300 ms limit would be noticed
    // here even if it came back empty in the end.
    EXPECT_LT(Clock::now() - start, 5s);
    server.stop();
    EXPECT_EQ(server.connections().size(), c.connects ? 1u : 0u);
  }
}

}  // namespace
}  // namespace ferrowick
