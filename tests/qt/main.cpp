// The qt_tests main: prepares the environment that Qt and Qt WebEngine need before QApplication
// exists, then runs every test inside one QApplication. See qt_test_support.h.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTimer>

#include "platform/qt/qt_browser.h"
#include "tests/qt/qt_test_support.h"

namespace ferrowick::qt_test {

namespace {

std::string& run_directory() {
  static std::string directory;
  return directory;
}

CertificateFiles& run_ca() {
  static CertificateFiles files;
  return files;
}

// Runs a shell command with its output discarded (arguments here are paths of our own making).
bool run_quietly(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string make_run_directory() {
  std::error_code error;
  std::string pattern =
      (std::filesystem::temp_directory_path(error) / "ferrowick-qt-tests-XXXXXX").string();
  if (error || mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

}  // namespace

bool spin_until(const std::function<bool()>& done, int timeout_ms) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeout_ms) return done();
    spin_for(10);
  }
  return true;
}

void spin_for(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

std::string temporary_directory() {
  static std::atomic<int> counter{0};
  const std::filesystem::path path =
      std::filesystem::path(run_directory()) / ("dir-" + std::to_string(++counter));
  std::filesystem::create_directories(path);
  return path.string();
}

const CertificateFiles& trusted_test_ca() { return run_ca(); }

std::optional<CertificateFiles> make_certificate_authority(const std::string& common_name) {
  const std::string directory = temporary_directory();
  CertificateFiles files{directory + "/ca.pem", directory + "/ca.key"};
  const bool ok = run_quietly(
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
      " -keyout " +
      files.key_file + " -out " + files.certificate_file + " -subj '/CN=" + common_name +
      "' -addext 'basicConstraints=critical,CA:TRUE'"
      " -addext 'keyUsage=critical,keyCertSign,cRLSign'");
  if (!ok) return std::nullopt;
  return files;
}

std::optional<CertificateFiles> issue_server_certificate(const CertificateFiles& ca) {
  static std::atomic<int> serial{0};
  const std::string directory = temporary_directory();
  CertificateFiles files{directory + "/server.pem", directory + "/server.key"};
  const std::string request = directory + "/server.csr";
  const std::string extensions = directory + "/server.ext";
  std::ofstream(extensions) << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                               "keyUsage=critical,digitalSignature\n"
                               "extendedKeyUsage=serverAuth\n";
  const bool ok =
      run_quietly("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " +
                  files.key_file + " -out " + request + " -subj '/CN=127.0.0.1'") &&
      run_quietly("openssl x509 -req -in " + request + " -CA " + ca.certificate_file + " -CAkey " +
                  ca.key_file + " -set_serial " + std::to_string(++serial + 1000) +
                  " -days 2 -extfile " + extensions + " -out " + files.certificate_file);
  if (!ok) return std::nullopt;
  return files;
}

}  // namespace ferrowick::qt_test

int main(int argc, char** argv) {
  using namespace ferrowick::qt_test;
  bool listing = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]).starts_with("--gtest_list_tests")) listing = true;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

  std::vector<std::string> trusted;
  if (!listing) {
    run_directory() = make_run_directory();
    if (!run_directory().empty()) {
      const std::string runtime = run_directory() + "/runtime";
      if (mkdir(runtime.c_str(), 0700) == 0 && qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        qputenv("XDG_RUNTIME_DIR", runtime.c_str());
      }
      if (auto ca = make_certificate_authority("Ferrowick qt_tests CA")) {
        run_ca() = *ca;
        trusted.push_back(ca->certificate_file);
      }
    }
    if (const char* extra = std::getenv("FERROWICK_TEST_CA"); extra && *extra) {
      trusted.emplace_back(extra);
    }
  }
  ferrowick::prepare_webengine_environment(trusted);
  QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));

  ::testing::InitGoogleMock(&argc, argv);
  int result = 0;
  {
    QApplication app(argc, argv);
    result = RUN_ALL_TESTS();
  }
  if (!run_directory().empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(run_directory(), ignored);
  }
  return result;
}
