#include "tests/qt/standin_fixture.h"

#include <filesystem>
#include <sstream>

#include <QJsonDocument>
#include <QUrl>

#include "app/settings.h"
#include "platform/http.h"
#include "tests/qt/qt_test_support.h"

namespace ferrowick::qt_test {

namespace {

// QUrl gives -1 when the URL names no port, so the addresses passed here must spell theirs out.
int url_port(const std::string& url) { return QUrl(QString::fromStdString(url)).port(); }

}  // namespace

Standin::Standin(const std::string& script, const StandinOptions& options) {
  QJsonParseError error{};
  QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(script), &error).object();
  if (error.error != QJsonParseError::NoError) {
    failure_ = "the script is no JSON object: " + error.errorString().toStdString();
    return;
  }
  test_support::StandinProcess::Options launch;
  launch.directory = temporary_directory();
  launch.pictures_dir = options.pictures_dir;
  // The https role is off without a certificate; the stand-in then leaves its port alone.
  launch.fixed_ports = {{"marketplace_https", options.https ? url_port(LOGIN_PAGE_URL) : 0},
                        {"marketplace_http", 0},
                        {"rating", url_port(std::string("http://") + RATING_SERVICE_HOST)},
                        {"config", url_port(CONFIG_PAGE_URL)}};
  // Replaces any "ports" the script brought, so the script and launch.fixed_ports carry the same
  // numbers.
  QJsonObject ports;
  for (const auto& [role, port] : launch.fixed_ports) ports[QString::fromStdString(role)] = port;
  object["ports"] = ports;
  if (!object.contains("lifetime_seconds")) object["lifetime_seconds"] = STANDIN_LIFETIME_SECONDS;
  launch.script = QJsonDocument(object).toJson().toStdString();

  // Without an authority no certificate is requested; that case and a failed issue both end here,
  // before any process exists.
  if (options.https) {
    const std::optional<CertificateFiles> certificate =
        trusted_test_ca().certificate_file.empty() ? std::nullopt
                                                   : issue_server_certificate(trusted_test_ca());
    if (!certificate) {
      failure_ = "no server certificate from the run's test authority";
      return;
    }
    // The certificate's directory holds server.pem and server.key, as the stand-in wants them.
    launch.cert_dir = std::filesystem::path(certificate->certificate_file).parent_path().string();
  }

  // The process object is kept even when the start fails, so started() asks it and failure_ takes
  // over its reason.
  process_ = std::make_unique<test_support::StandinProcess>(launch);
  if (!process_->started()) failure_ = process_->failure();
}

int Standin::port(const std::string& role) const { return process_ ? process_->port(role) : 0; }

int Standin::stop() { return process_ ? process_->stop() : -1; }

std::vector<StandinRequest> Standin::requests() const {
  std::vector<StandinRequest> requests;
  if (!process_) return requests;
  std::istringstream lines(process_->log());
  for (std::string line; std::getline(lines, line);) {
    const QJsonObject entry = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    // A line that does not parse as a JSON object, such as a blank or cut-off one, comes out empty
    // and is skipped.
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
  // The plain-http role takes a free port, so its address has to come from the running process.
  if (!process_) return {};
  const std::string answer = make_curl_http_client()->http_read(
      process_->http_base("marketplace_http") + "/_control/state");
  return QJsonDocument::fromJson(QByteArray::fromStdString(answer)).object();
}

}  // namespace ferrowick::qt_test
