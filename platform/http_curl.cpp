// The libcurl HTTP client.
//
// http_access: one fresh easy handle, connection and request per call; cookies live in memory in
// a share handle that every call of the client uses. http_read: one easy handle, opened by the
// first read and reused until the client goes away. Neither uses a proxy, a cache or a file.
//
// Redirects: followed up to HTTP_MAX_REDIRECTS, to http and https only. libcurl's own rule for the
// method is kept: a POST answered by 301, 302 or 303 goes on as a GET.
//
// Transfers run on a multi handle driven by its socket and timer callbacks, so that every wait on
// the network goes through the options' NetworkWait; libcurl's own time-outs apply as they would
// to a plain blocking transfer.
#include <curl/curl.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/http.h"

namespace ferrowick {
namespace {

constexpr const char* ALLOWED_PROTOCOLS = "http,https";

std::once_flag curl_global_once;

// Collects the body up to a limit: a longer body stops the transfer, and what arrived is kept.
struct BodySink {
  std::string bytes;
  std::size_t limit = 0;
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const std::size_t length = size * count;
  const std::size_t room = sink->limit - std::min(sink->limit, sink->bytes.size());
  sink->bytes.append(data, std::min(length, room));
  return length <= room ? length : 0;  // a short count ends the transfer
}

// Collects the header block of the last answer. Every status line that follows a finished block
// (a redirect, an interim 1xx answer) starts the block anew; lines after a finished block that
// open no new answer (trailers) are left out.
struct HeaderSink {
  std::string block;
  bool complete = false;
  bool too_long = false;

  std::string result() const { return complete && !too_long ? block : std::string(); }
};

std::size_t write_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<HeaderSink*>(user);
  const std::size_t length = size * count;
  const std::string_view line(data, length);
  const bool status_line = line.starts_with("HTTP/");
  if (status_line && (sink->complete || sink->block.empty())) {
    sink->block.clear();
    sink->complete = false;
    sink->too_long = false;
  } else if (sink->complete) {
    return length;
  }
  if (line == "\r\n" || line == "\n") sink->complete = true;
  if (sink->too_long) return length;
  if (sink->block.size() + length > LOOKUP_HEADER_BUFFER) {
    sink->too_long = true;
    sink->block.clear();
    return length;
  }
  sink->block.append(line);
  return length;
}

// The header lines joined by CR LF, in order; empty lines dropped.
std::vector<std::string> split_header_lines(std::string_view headers) {
  std::vector<std::string> lines;
  while (!headers.empty()) {
    const std::size_t end = headers.find("\r\n");
    const std::string_view line = headers.substr(0, end);
    if (!line.empty()) lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    headers.remove_prefix(end + 2);
  }
  return lines;
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

Slist make_slist(const std::vector<std::string>& lines) {
  Slist list;
  for (const std::string& line : lines) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr) return nullptr;
    (void)list.release();
    list.reset(grown);
  }
  return list;
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

// True for an address that curl parses and whose scheme is http or https.
bool is_http_address(const std::string& address) {
  if (address.empty()) return false;
  CURLU* url = curl_url();
  if (url == nullptr) return false;
  bool ok = false;
  if (curl_url_set(url, CURLUPART_URL, address.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    if (curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme != nullptr) {
      ok = std::strcmp(scheme, "http") == 0 || std::strcmp(scheme, "https") == 0;
    }
    curl_free(scheme);
  }
  curl_url_cleanup(url);
  return ok;
}

std::vector<pollfd> poll_entries(const std::vector<SocketWatch>& sockets) {
  std::vector<pollfd> entries;
  for (const SocketWatch& w : sockets) {
    entries.push_back(
        {.fd = w.fd,
         .events = static_cast<short>((w.read ? POLLIN : 0) | (w.write ? POLLOUT : 0)),
         .revents = 0});
  }
  return entries;
}

struct MultiDeleter {
  void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
using Multi = std::unique_ptr<CURLM, MultiDeleter>;

using SteadyClock = std::chrono::steady_clock;

// What libcurl wants to wait for while one transfer runs: its sockets and its timer.
struct Waits {
  std::map<curl_socket_t, int> sockets;  // CURL_POLL_IN, _OUT or _INOUT
  bool timer_set = false;
  SteadyClock::time_point timer_due;
};

int on_socket(CURL*, curl_socket_t socket, int what, void* user, void*) {
  auto* waits = static_cast<Waits*>(user);
  if (waits == nullptr) return 0;  // between transfers (closing a cached connection)
  if (what == CURL_POLL_REMOVE) {
    waits->sockets.erase(socket);
  } else {
    waits->sockets[socket] = what;
  }
  return 0;
}

int on_timer(CURLM*, long timeout_ms, void* user) {
  auto* waits = static_cast<Waits*>(user);
  if (waits == nullptr) return 0;
  waits->timer_set = timeout_ms >= 0;
  if (waits->timer_set)
    waits->timer_due = SteadyClock::now() + std::chrono::milliseconds(timeout_ms);
  return 0;
}

// The longest single wait: a safety net should libcurl set no timer while it runs.
constexpr std::chrono::milliseconds LONGEST_WAIT{1000};

enum class TransferEnd { finished, deadline };

// Runs the easy handle's transfer on `multi` until it ends or `deadline` passes; every wait goes
// to `wait`. The handle is taken off `multi` again either way (a transfer cut off closes its
// connection).
TransferEnd run_transfer(CURLM* multi, CURL* easy, const NetworkWait& wait,
                         SteadyClock::time_point deadline) {
  Waits waits;
  curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &on_socket);
  curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, &waits);
  curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &on_timer);
  curl_multi_setopt(multi, CURLMOPT_TIMERDATA, &waits);
  TransferEnd end = TransferEnd::finished;
  if (curl_multi_add_handle(multi, easy) == CURLM_OK) {
    int running = 1;
    for (;;) {
      bool done = false;
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy) done = true;
      }
      if (done) break;
      const auto now = SteadyClock::now();
      if (now >= deadline) {
        end = TransferEnd::deadline;
        break;
      }
      if (waits.timer_set && waits.timer_due <= now) {
        waits.timer_set = false;
        curl_multi_socket_action(multi, CURL_SOCKET_TIMEOUT, 0, &running);
        continue;
      }
      auto until = std::min(deadline, now + LONGEST_WAIT);
      if (waits.timer_set) until = std::min(until, waits.timer_due);
      const auto timeout = std::chrono::ceil<std::chrono::milliseconds>(until - now);
      std::vector<SocketWatch> watched;
      for (const auto& [socket, what] : waits.sockets) {
        watched.push_back({.fd = static_cast<int>(socket),
                           .read = what == CURL_POLL_IN || what == CURL_POLL_INOUT,
                           .write = what == CURL_POLL_OUT || what == CURL_POLL_INOUT});
      }
      const int timeout_ms = static_cast<int>(std::clamp<int64_t>(timeout.count(), 0, INT_MAX));
      if (wait) {
        wait(watched, timeout_ms);
      } else {
        poll_sockets(watched, timeout_ms);
      }
      // Which sockets are ready now, told to libcurl one by one.
      std::vector<pollfd> ready = poll_entries(watched);
      if (!ready.empty() && poll(ready.data(), ready.size(), 0) <= 0) continue;
      for (const pollfd& entry : ready) {
        if (entry.revents == 0 || !waits.sockets.contains(entry.fd)) continue;
        int mask = 0;
        if (entry.revents & (POLLIN | POLLHUP)) mask |= CURL_CSELECT_IN;
        if (entry.revents & POLLOUT) mask |= CURL_CSELECT_OUT;
        if (entry.revents & (POLLERR | POLLNVAL)) mask |= CURL_CSELECT_ERR;
        curl_multi_socket_action(multi, entry.fd, mask, &running);
      }
    }
    curl_multi_remove_handle(multi, easy);
  }
  curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, nullptr);
  curl_multi_setopt(multi, CURLMOPT_TIMERDATA, nullptr);
  return end;
}

SteadyClock::time_point deadline_after(std::chrono::milliseconds limit) {
  const auto now = SteadyClock::now();
  if (limit >=
      std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::time_point::max() - now)) {
    return SteadyClock::time_point::max();
  }
  return now + limit;
}

class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(const HttpClientOptions& options) : options_(options) {
    share_ = curl_share_init();
    if (share_ != nullptr) {
      curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CurlHttpClient::lock);
      curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CurlHttpClient::unlock);
      curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
      curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    }
  }

  ~CurlHttpClient() override {
    read_handle_.reset();
    if (share_ != nullptr) curl_share_cleanup(share_);
  }

  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  HttpAnswer http_access(const std::string& address, const std::string& method,
                         const std::string& headers, const std::string& user_agent) override {
    Easy handle(curl_easy_init());
    if (!handle) return {};
    CURL* h = handle.get();
    set_common_options(h);
    curl_easy_setopt(h, CURLOPT_URL, address.c_str());
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    if (share_ != nullptr) curl_easy_setopt(h, CURLOPT_SHARE, share_);
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");  // the cookie engine, in memory only

    if (method.empty() || method == "GET") {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (method == "POST") {
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, 0L);
    } else {
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    if (!user_agent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent.c_str());

    // The caller's headers replace curl's own Accept and Content-Type; "Expect:" keeps curl from
    // asking for a 100-continue.
    std::vector<std::string> lines = split_header_lines(headers);
    lines.emplace_back("Expect:");
    Slist header_list = make_slist(lines);
    if (!header_list) return {};
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());

    BodySink body{.bytes = {}, .limit = options_.access_body_limit};
    HeaderSink header;
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &write_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &write_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &header);

    // A failed transfer is not reported: what arrived is the answer.
    Multi multi(curl_multi_init());
    if (!multi) return {};
    run_transfer(multi.get(), h, options_.wait, SteadyClock::time_point::max());
    return HttpAnswer{.body = std::move(body.bytes), .header = header.result()};
  }

  std::string http_read(const std::string& address, std::chrono::milliseconds time_limit) override {
    if (time_limit <= std::chrono::milliseconds::zero() || !is_http_address(address)) return {};
    const SteadyClock::time_point deadline = deadline_after(time_limit);
    if (!read_handle_) {
      read_handle_.reset(curl_easy_init());
      if (!read_handle_) return {};
      CURL* h = read_handle_.get();
      set_common_options(h);
      curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
      // An HTTP/1.0 request without keep-alive ends its connection: the server may close it at any
      // moment after the answer, even when it answers as HTTP/1.1 and says nothing of it. A later
      // read sent down that connection would be lost, so every read has a connection of its own.
      curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
      curl_easy_setopt(h, CURLOPT_USERAGENT, HTTP_READ_USER_AGENT);
      read_headers_ = make_slist({"Accept: */*"});
      if (!read_headers_) {
        read_handle_.reset();
        return {};
      }
      curl_easy_setopt(h, CURLOPT_HTTPHEADER, read_headers_.get());
      curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &write_body);
    }
    CURL* h = read_handle_.get();
    BodySink body{.bytes = {}, .limit = options_.read_body_limit};
    curl_easy_setopt(h, CURLOPT_URL, address.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    Multi multi(curl_multi_init());
    if (!multi) return {};
    const TransferEnd end = run_transfer(multi.get(), h, options_.wait, deadline);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
    // What has not arrived by the caller's deadline counts as nothing.
    if (end == TransferEnd::deadline) return {};
    return std::move(body.bytes);
  }

 private:
  // What both kinds of request share: protocols, redirects, no proxy, time-outs, verification.
  void set_common_options(CURL* h) const {
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, ALLOWED_PROTOCOLS);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, ALLOWED_PROTOCOLS);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, HTTP_MAX_REDIRECTS);
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options_.connect_timeout.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.transfer_timeout.count()));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, options_.low_speed_bytes);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options_.low_speed_time.count()));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options_.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options_.ca_file.c_str());
  }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<CurlHttpClient*>(user)->mutex_for(data).lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<CurlHttpClient*>(user)->mutex_for(data).unlock();
  }
  std::mutex& mutex_for(curl_lock_data data) {
    const auto index = static_cast<std::size_t>(data);
    return share_locks_[index < share_locks_.size() ? index : 0];
  }

  HttpClientOptions options_;
  CURLSH* share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks_;
  Easy read_handle_;
  Slist read_headers_;
};

}  // namespace

void poll_sockets(const std::vector<SocketWatch>& sockets, int timeout_ms) {
  std::vector<pollfd> entries = poll_entries(sockets);
  (void)poll(entries.data(), entries.size(), std::max(timeout_ms, 0));
}

std::unique_ptr<HttpClient> make_curl_http_client(const HttpClientOptions& options) {
  std::call_once(curl_global_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  return std::make_unique<CurlHttpClient>(options);
}

}  // namespace ferrowick
