#pragma once
// The loopback stand-in (tests/standin/standin.py) as a child process of a test: started with
// python3 on 127.0.0.1 with its script and options, ready once it has printed the line with its
// ports, stopped by stop() or by the destructor at the latest. GUI-free, for every test binary.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace ferrowick::test_support {

class StandinProcess {
 public:
  struct Options {
    std::string directory;     // an existing folder: script.json, requests.jsonl, stderr.txt
    std::string script;        // the script, JSON text as it stands
    std::string cert_dir;      // holds server.pem and server.key: the https marketplace is on
    std::string pictures_dir;  // files served under /banner/ by the configuration role
    // Roles that must listen on the given port (the script asks for it); starting fails when one
    // listens elsewhere.
    std::vector<std::pair<std::string, int>> fixed_ports;
  };

  static constexpr std::chrono::milliseconds START_TIMEOUT{20000};
  static constexpr std::chrono::milliseconds STOP_TIMEOUT{10000};

  // Starts the stand-in and waits up to START_TIMEOUT for its ports line; it may also end at once
  // (a port in use), which counts as a failed start.
  explicit StandinProcess(const Options& options);
  ~StandinProcess();
  StandinProcess(const StandinProcess&) = delete;
  StandinProcess& operator=(const StandinProcess&) = delete;

  // Listening, on the fixed ports where some were asked for.
  bool started() const { return started_; }
  // Why it did not start (with what it wrote to its standard error).
  const std::string& failure() const { return failure_; }
  // The port of a role; 0 for a role that is off.
  int port(const std::string& role) const;
  // http://127.0.0.1:port of a plain-http role.
  std::string http_base(const std::string& role) const;

  // The request log: one JSON object a line, in the order of arrival.
  std::string log_path() const { return directory_ + "/requests.jsonl"; }
  std::string log() const;

  // The exit status once the process has ended by itself within `limit` (-1 for a signal); -2
  // while it still runs.
  int wait_for_exit(std::chrono::milliseconds limit);
  // SIGTERM, then SIGKILL after STOP_TIMEOUT. Gives the exit status (-1 when it was killed or
  // did not run); later calls give the same status.
  int stop();

 private:
  std::string directory_;
  pid_t pid_ = 0;
  int out_fd_ = -1;
  bool started_ = false;
  int exit_status_ = -1;
  std::string failure_;
  std::string ports_line_;
};

}  // namespace ferrowick::test_support
