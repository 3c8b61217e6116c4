// The libcurl HTTP client.
//
// http_access: one fresh easy handle, connection and request per call; cookies live in memory in
// a share handle that every call of the client uses. http_read: one easy handle, opened by the
// first read and reused until the client goes away. Neither uses a proxy, a cache or a file.
//
// Redirects: followed up to HTTP_MAX_REDIRECTS, to http and https only. libcurl's own rule for the
// method is kept: a POST answered by 301, 302 or 303 goes on as a GET.
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cstring>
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
    (void)curl_easy_perform(h);
    return HttpAnswer{.body = std::move(body.bytes), .header = header.result()};
  }

  std::string http_read(const std::string& address) override {
    if (!is_http_address(address)) return {};
    if (!read_handle_) {
      read_handle_.reset(curl_easy_init());
      if (!read_handle_) return {};
      CURL* h = read_handle_.get();
      set_common_options(h);
      curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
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
    (void)curl_easy_perform(h);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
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

std::unique_ptr<HttpClient> make_curl_http_client(const HttpClientOptions& options) {
  std::call_once(curl_global_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  return std::make_unique<CurlHttpClient>(options);
}

}  // namespace ferrowick
