// The qt_tests main: prepares the environment that Qt and Qt WebEngine need before QApplication
// exists, then runs every test inside one QApplication. See qt_test_support.h.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTimer>

#include "platform/qt/qt_browser.h"
#include "tests/qt/qt_test_support.h"
#include "tests/support/certificates.h"
#include "tests/support/process.h"

namespace ferrowick::qt_test {

namespace {

// Empty until main fills it, and it stays empty when tests are only listed or the directory could
// not be made; main tests for that before using or removing it.
std::string& run_directory() {
  static std::string directory;
  return directory;
}

CertificateFiles& run_ca() {
  static CertificateFiles files;
  return files;
}

}  // namespace

// The condition is checked before any waiting, so one that already holds returns true without
// running the event loop. Time is checked only between 10 ms slices: with a timeout of 0 and a
// false condition, at least one slice still runs.
bool spin_until(const std::function<bool()>& done, int timeout_ms) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    // One last look, so that a condition met during the final slice still counts as success.
    if (clock.elapsed() > timeout_ms) return done();
    spin_for(10);
  }
  return true;
}

// A nested event loop keeps timers, posted events and sockets served while the caller waits; a
// plain sleep would stall them.
void spin_for(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// The counter is raised before use, so the first call gives dir-1, the next dir-2. Callers need
// not delete them: main removes the whole tree at the end.
std::string temporary_directory() {
  static std::atomic<int> counter{0};
  const std::filesystem::path path =
      std::filesystem::path(run_directory()) / ("dir-" + std::to_string(++counter));
  std::filesystem::create_directories(path);
  return path.string();
}

const CertificateFiles& trusted_test_ca() { return run_ca(); }

std::optional<CertificateFiles> make_certificate_authority(const std::string& common_name) {
  return test_support::make_certificate_authority(temporary_directory(), common_name);
}

std::optional<CertificateFiles> issue_server_certificate(const CertificateFiles& ca) {
  return test_support::issue_server_certificate(ca, temporary_directory());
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
    run_directory() = ferrowick::test_support::make_temporary_directory("ferrowick-qt-tests");
    if (!run_directory().empty()) {
      const std::string runtime = run_directory() + "/runtime";
      // mkdir comes first in the condition, so the directory is made even when the variable is
      // already set. Mode 0700 because a runtime directory must belong to its user alone.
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
    // The browser reads its trust from HOME's NSS database when it starts: before QApplication.
    if (!trusted.empty() && !run_directory().empty()) {
      ferrowick::test_support::make_certificate_home(run_directory() + "/home", trusted);
    }
  }
  ferrowick::prepare_webengine_environment();
  QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));

  ::testing::InitGoogleMock(&argc, argv);
  int result = 0;
  {
    // The inner block destroys the application before the run directory is removed below.
    QApplication app(argc, argv);
    result = RUN_ALL_TESTS();
  }
  if (!run_directory().empty()) {
    std::error_code ignored;
    // The error_code overload does not throw on a failed removal, so the tests' result is still
    // returned.
    std::filesystem::remove_all(run_directory(), ignored);
  }
  return result;
}
