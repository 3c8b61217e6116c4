#pragma once
// A scripted HTTP server on 127.0.0.1 that records every byte it receives, for the tests of the
// HTTP client and of the requests that the program builds.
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
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ferrowick::test_support {

// A scripted HTTP server on 127.0.0.1. Each request that arrives takes the next reply of the
// script, on whatever connection it came; the raw bytes of every connection are recorded. The
// accept loop takes at most MAX_CONNECTIONS connections, every wait polls a stop flag, and the
// server stops (joining its threads) when stopped or destroyed.
class TestServer {
 public:
  enum class End {
    close,       // half-close after the reply, read what else comes, then close
    keep_alive,  // wait for the next request on the same connection
    reset,       // abort the connection (RST) after the reply
    hold,        // send the reply, then stay silent until the peer closes or the server stops
  };
  struct Reply {
    std::string bytes;
    End end = End::close;
    std::chrono::milliseconds pause_before_end{0};
  };

  static constexpr int MAX_CONNECTIONS = 16;

  explicit TestServer(std::vector<Reply> replies) : replies_(std::move(replies)) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_GE(listen_fd_, 0);
    const int on = 1;
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    EXPECT_EQ(bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(listen_fd_, 8), 0);
    socklen_t length = sizeof address;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    accept_thread_ = std::thread([this] { accept_loop(); });
  }

  ~TestServer() { stop(); }
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

  void stop() {
    stopping_ = true;
    if (accept_thread_.joinable()) accept_thread_.join();
    for (std::thread& thread : connection_threads_) {
      if (thread.joinable()) thread.join();
    }
    if (listen_fd_ >= 0) close(listen_fd_);
    listen_fd_ = -1;
  }

  // Raw bytes received on each connection, in the order of acceptance. Read after stop().
  std::vector<std::string> connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
  }
  // Each request (head and the body its Content-Length announced), in order of arrival.
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void accept_loop() {
    int accepted = 0;
    while (!stopping_ && accepted < MAX_CONNECTIONS) {
      pollfd entry{.fd = listen_fd_, .events = POLLIN, .revents = 0};
      if (poll(&entry, 1, 20) <= 0) continue;
      const int fd = accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) continue;
      std::size_t index = 0;
      {
        std::lock_guard lock(mutex_);
        index = connections_.size();
        connections_.emplace_back();
      }
      ++accepted;
      connection_threads_.emplace_back([this, fd, index] { serve(fd, index); });
    }
  }

  // Waits up to `limit` for bytes; >0 bytes read, 0 at the peer's end, -1 on error, stop or
  // time-out.
  ssize_t receive(int fd, std::size_t index, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (stopping_) return drain(fd, index);
      pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
      if (poll(&entry, 1, 20) <= 0) continue;
      char buffer[4096];
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        std::lock_guard lock(mutex_);
        connections_[index].append(buffer, static_cast<std::size_t>(n));
      }
      return n;
    }
    return -1;
  }

  // Records what is already waiting on the socket, without blocking.
  ssize_t drain(int fd, std::size_t index) {
    char buffer[4096];
    for (int round = 0; round < 64; ++round) {
      const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) break;
      std::lock_guard lock(mutex_);
      connections_[index].append(buffer, static_cast<std::size_t>(n));
    }
    return -1;
  }

  std::string received(std::size_t index) const {
    std::lock_guard lock(mutex_);
    return connections_[index];
  }

  static std::size_t content_length(const std::string& head) {
    std::string lower = head;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos) return 0;
    return static_cast<std::size_t>(std::strtoul(lower.c_str() + at + 17, nullptr, 10));
  }

  void serve(int fd, std::size_t index) {
    std::size_t consumed = 0;  // bytes of this connection that earlier requests took
    for (;;) {
      // One request: up to the empty line, then the body that Content-Length announces.
      std::size_t head_end = std::string::npos;
      while ((head_end = received(index).find("\r\n\r\n", consumed)) == std::string::npos) {
        if (receive(fd, index, std::chrono::seconds(5)) <= 0) return finish(fd);
      }
      const std::string head = received(index).substr(consumed, head_end + 4 - consumed);
      const std::size_t request_end = head_end + 4 + content_length(head);
      while (received(index).size() < request_end) {
        if (receive(fd, index, std::chrono::seconds(5)) <= 0) return finish(fd);
      }
      Reply reply;
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(connections_[index].substr(consumed, request_end - consumed));
        const std::size_t number = requests_.size() - 1;
        reply = number < replies_.size()
                    ? replies_[number]
                    : Reply{"HTTP/1.1 500 Unscripted\r\nContent-Length: 0\r\n\r\n"};
      }
      consumed = request_end;
      send_all(fd, reply.bytes);
      pause(reply.pause_before_end);
      switch (reply.end) {
        case End::keep_alive:
          continue;
        case End::reset: {
          const linger abort{.l_onoff = 1, .l_linger = 0};
          setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
          close(fd);
          return;
        }
        case End::hold:
          while (receive(fd, index, std::chrono::seconds(60)) > 0) {
          }
          return finish(fd);
        case End::close:
          shutdown(fd, SHUT_WR);
          while (receive(fd, index, std::chrono::seconds(2)) > 0) {
          }
          return finish(fd);
      }
    }
  }

  void pause(std::chrono::milliseconds amount) const {
    const auto deadline = std::chrono::steady_clock::now() + amount;
    while (!stopping_ && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  static void send_all(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }

  static void finish(int fd) { close(fd); }

  std::vector<Reply> replies_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread accept_thread_;
  std::vector<std::thread> connection_threads_;
  mutable std::mutex mutex_;
  std::vector<std::string> connections_;
  std::vector<std::string> requests_;
};

}  // namespace ferrowick::test_support
