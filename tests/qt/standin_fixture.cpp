#include "tests/qt/standin_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <QJsonDocument>
#include <QUrl>

#include "app/settings.h"
#include "platform/http.h"
#include "tests/qt/qt_test_support.h"

extern char** environ;

namespace ferrowick::qt_test {

namespace {

const std::string STANDIN_PROGRAM = std::string(FERROWICK_SOURCE_DIR) + "/tests/standin/standin.py";

int url_port(const std::string& url) { return QUrl(QString::fromStdString(url)).port(); }

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

Standin::Standin(const std::string& script, const StandinOptions& options) {
  directory_ = temporary_directory();

  QJsonParseError error{};
  QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(script), &error).object();
  if (error.error != QJsonParseError::NoError) {
    failure_ = "the script is no JSON object: " + error.errorString().toStdString();
    return;
  }
  QJsonObject ports;
  // The https role is off without a certificate; the stand-in then leaves its port alone.
  ports["marketplace_https"] = options.https ? url_port(LOGIN_PAGE_URL) : 0;
  ports["marketplace_http"] = 0;
  ports["rating"] = url_port(std::string("http://") + RATING_SERVICE_HOST);
  ports["config"] = url_port(CONFIG_PAGE_URL);
  object["ports"] = ports;
  if (!object.contains("lifetime_seconds")) object["lifetime_seconds"] = STANDIN_LIFETIME_SECONDS;
  const std::string script_file = directory_ + "/script.json";
  std::ofstream(script_file, std::ios::binary) << QJsonDocument(object).toJson().toStdString();

  std::vector<std::string> arguments = {"python3", STANDIN_PROGRAM, script_file, "--log",
                                        directory_ + "/requests.jsonl"};
  if (!options.pictures_dir.empty()) {
    arguments.insert(arguments.end(), {"--pictures-dir", options.pictures_dir});
  }
  if (options.https) {
    const std::optional<CertificateFiles> certificate =
        trusted_test_ca().certificate_file.empty() ? std::nullopt
                                                   : issue_server_certificate(trusted_test_ca());
    if (!certificate) {
      failure_ = "no server certificate from the run's test authority";
      return;
    }
    // The certificate's directory holds server.pem and server.key, as the stand-in wants them.
    arguments.insert(arguments.end(),
                     {"--cert-dir",
                      std::filesystem::path(certificate->certificate_file).parent_path().string()});
  }

  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) {
    failure_ = "no pipe";
    return;
  }
  const std::string errors = directory_ + "/stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  out_fd_ = pipe_fds[0];
  if (spawned != 0) {
    failure_ = "python3 could not be started";
    return;
  }
  pid_ = pid;

  // The ports line, within a bounded wait; the process may also end at once (a port in use).
  std::string line;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(STANDIN_START_TIMEOUT_MS);
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd entry{.fd = out_fd_, .events = POLLIN, .revents = 0};
    if (poll(&entry, 1, 100) <= 0) continue;
    char buffer[512];
    const ssize_t n = read(out_fd_, buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<size_t>(n));
  }
  if (line.find('\n') == std::string::npos) {
    stop();
    failure_ = "no ports line from the stand-in; its errors: " + read_file(errors);
    return;
  }
  ports_ = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
  for (const QString& role : ports.keys()) {
    const int wanted = ports[role].toInt();
    if (wanted != 0 && ports_[role].toInt() != wanted) {
      stop();
      failure_ = "the stand-in listens elsewhere than wanted: " + line;
      return;
    }
  }
  started_ = true;
}

Standin::~Standin() { stop(); }

int Standin::port(const std::string& role) const {
  return ports_.value(QString::fromStdString(role)).toInt();
}

int Standin::stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    bool ended = false;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(STANDIN_STOP_TIMEOUT_MS);
    while (std::chrono::steady_clock::now() < deadline) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        ended = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (ended) {
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    } else {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      exit_status_ = -1;
    }
    pid_ = 0;
  }
  if (out_fd_ >= 0) close(out_fd_);
  out_fd_ = -1;
  return exit_status_;
}

std::vector<StandinRequest> Standin::requests() const {
  std::vector<StandinRequest> requests;
  std::istringstream lines(read_file(directory_ + "/requests.jsonl"));
  for (std::string line; std::getline(lines, line);) {
    const QJsonObject entry = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    if (entry.isEmpty()) continue;
    StandinRequest request;
    request.time = entry["time"].toDouble();
    request.role = entry["role"].toString().toStdString();
    request.method = entry["method"].toString().toStdString();
    request.path = entry["path"].toString().toStdString();
    request.raw = entry["raw"].toString().toStdString();
    requests.push_back(std::move(request));
  }
  return requests;
}

QJsonObject Standin::state() const {
  const std::string answer = make_curl_http_client()->http_read(
      "http://127.0.0.1:" + std::to_string(port("marketplace_http")) + "/_control/state");
  return QJsonDocument::fromJson(QByteArray::fromStdString(answer)).object();
}

}  // namespace ferrowick::qt_test
