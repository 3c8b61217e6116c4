#pragma once
// The loopback stand-in (tests/standin/standin.py) for the Qt tests, on the ports that the
// program's stand-in build is pointed at: the https marketplace of LOGIN_PAGE_URL, the rating
// service of RATING_SERVICE_HOST and the configuration page of CONFIG_PAGE_URL. Its plain-http
// marketplace, which carries the control pages, takes any free port. The https marketplace
// shows a certificate issued by the run's test authority (trusted_test_ca()), which the browsers
// of the run trust.
//
// One stand-in at a time: the ports are fixed. The process is test_support::StandinProcess: it
// is stopped by the destructor at the latest, and it ends by itself after
// STANDIN_LIFETIME_SECONDS should the test process die first.

#include <memory>
#include <string>
#include <vector>

#include <QJsonObject>

#include "tests/support/standin_process.h"

namespace ferrowick::qt_test {

inline constexpr int STANDIN_LIFETIME_SECONDS = 180;

// One request of the stand-in's log, in the order of arrival.
struct StandinRequest {
  double time = 0;   // seconds since the epoch, when the stand-in took the request
  std::string role;  // marketplace_https, marketplace_http, rating or config
  std::string method;
  std::string path;  // the request target, as sent
  std::string raw;   // the request line and header lines as received (each byte one character)
};

struct StandinOptions {
  bool https = true;         // the marketplace over TLS as well
  std::string pictures_dir;  // files served under /banner/ by the configuration role
};

class Standin {
 public:
  // Writes the script (JSON text; its "ports" are set here, and "lifetime_seconds" unless it
  // gives one) into a new temporary directory, starts the stand-in and waits up to
  // StandinProcess::START_TIMEOUT for the line with its ports.
  explicit Standin(const std::string& script, const StandinOptions& options = {});
  Standin(const Standin&) = delete;
  Standin& operator=(const Standin&) = delete;

  // Listening on the wanted ports.
  bool started() const { return process_ && process_->started(); }
  // Why it did not start (what it wrote to its standard error, among other things).
  const std::string& failure() const { return failure_; }
  // The port of a role; 0 for a role that is off.
  int port(const std::string& role) const;

  // SIGTERM, then SIGKILL after StandinProcess::STOP_TIMEOUT. Gives the exit status (-1 when it
  // was killed or did not run). Later calls give the same status.
  int stop();

  // Every request logged so far.
  std::vector<StandinRequest> requests() const;
  // GET /_control/state of the plain-http marketplace; empty when it gives no JSON.
  QJsonObject state() const;

 private:
  std::string failure_;
  std::unique_ptr<test_support::StandinProcess> process_;
};

}  // namespace ferrowick::qt_test
