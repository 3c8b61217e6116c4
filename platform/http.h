#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ferrowick {

// Size of the buffer into which the lookup reads the raw answer headers: a longer header block
// counts as holding nothing.
inline constexpr std::size_t LOOKUP_HEADER_BUFFER = 5000;
// User-Agent of every request made by `http_read`.
inline constexpr const char* HTTP_READ_USER_AGENT =
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

// The client's own finite limits. No caller sets a time-out, so these stand in for the platform's
// defaults; a stalled server never holds the calling thread for longer than the transfer time-out.
inline constexpr std::chrono::milliseconds HTTP_CONNECT_TIMEOUT{10'000};
inline constexpr std::chrono::milliseconds HTTP_TRANSFER_TIMEOUT{30'000};
// A transfer slower than HTTP_LOW_SPEED_BYTES per second for HTTP_LOW_SPEED_TIME is aborted.
inline constexpr long HTTP_LOW_SPEED_BYTES = 1;
inline constexpr std::chrono::seconds HTTP_LOW_SPEED_TIME{15};
// Redirects followed per request, http and https only.
inline constexpr long HTTP_MAX_REDIRECTS = 5;
// Bodies are kept up to these sizes; reading stops beyond them and what arrived is kept.
inline constexpr std::size_t HTTP_ACCESS_BODY_LIMIT = 1 << 20;  // rating answers
inline constexpr std::size_t HTTP_READ_BODY_LIMIT = 8 << 20;    // pages and pictures

// The answer of the rating service's request, as the lookup reads it.
struct HttpAnswer {
  std::string body;    // read to its end whatever the status; what arrived when reading broke off
  std::string header;  // the raw status line and header lines of the final answer, as received
                       // (CR LF kept, the closing empty line included); empty when longer than
                       // LOOKUP_HEADER_BUFFER or when no complete header block arrived
};

// No time limit of the caller's: only the client's own limits apply.
inline constexpr std::chrono::milliseconds HTTP_NO_TIME_LIMIT = std::chrono::milliseconds::max();

// A socket that a transfer waits on, and for what.
struct SocketWatch {
  int fd = -1;
  bool read = false;
  bool write = false;
};

// How a client waits on the network: returns once one of the sockets may be ready as asked, or
// once timeout_ms (>= 0) have passed; returning earlier is harmless. A backend hands in one that
// keeps its windows alive meanwhile; it must run nothing of the program.
using NetworkWait = std::function<void(const std::vector<SocketWatch>& sockets, int timeout_ms)>;

// The plain wait: poll(2) on the sockets, nothing else.
void poll_sockets(const std::vector<SocketWatch>& sockets, int timeout_ms);

// Limits of a client. The program uses the defaults; tests shorten them.
struct HttpClientOptions {
  std::chrono::milliseconds connect_timeout = HTTP_CONNECT_TIMEOUT;
  std::chrono::milliseconds transfer_timeout = HTTP_TRANSFER_TIMEOUT;
  long low_speed_bytes = HTTP_LOW_SPEED_BYTES;
  std::chrono::seconds low_speed_time = HTTP_LOW_SPEED_TIME;
  std::size_t access_body_limit = HTTP_ACCESS_BODY_LIMIT;
  std::size_t read_body_limit = HTTP_READ_BODY_LIMIT;
  // A CA bundle trusted instead of the system's store (a test's own CA); empty: the system's.
  // Certificates are verified either way.
  std::string ca_file;
  // Every wait on the network goes here; empty: poll_sockets.
  NetworkWait wait;
};

// The program's HTTP client. Blocking: the calling thread returns only when the call is done, and
// no program event is dispatched meanwhile (the options' wait may let a backend paint and take in
// native events while the client waits on the network). One thread at a time.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // The rating-service request: POST, HTTP/1.1, no body, the given headers in order, no proxy, a
  // fresh connection each time, cookies kept in memory for later calls, nothing from a cache.
  // `headers` are header lines joined by CR LF (none after the last). Redirects are followed (a
  // POST answered by 301, 302 or 303 goes on as a GET). Empty when nothing could be sent.
  virtual HttpAnswer http_access(const std::string& address, const std::string& method,
                                 const std::string& headers, const std::string& user_agent) = 0;
  // A plain GET with HTTP/1.0, HTTP_READ_USER_AGENT and "Accept: */*"; the body whatever the
  // status, or what arrived when reading broke off. No bytes, and nothing sent, for an empty,
  // unparsable or non-http(s) address.
  // `time_limit` bounds the whole read beside the client's own limits: a read that has not ended
  // within it is given up and gives no bytes; a limit of zero or less sends nothing.
  virtual std::string http_read(const std::string& address,
                                std::chrono::milliseconds time_limit) = 0;
  std::string http_read(const std::string& address) {
    return http_read(address, HTTP_NO_TIME_LIMIT);
  }
};

// The libcurl client that the real program uses.
std::unique_ptr<HttpClient> make_curl_http_client(const HttpClientOptions& options = {});

}  // namespace ferrowick
