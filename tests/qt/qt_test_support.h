#pragma once
// Support for the Qt tests (the qt_tests executable), defined in tests/qt/main.cpp.
//
// Before QApplication exists, main prepares the run: QT_QPA_PLATFORM=offscreen unless it is set;
// a temporary directory for the run (removed at its end); a test certificate authority made for
// the run; a temporary HOME whose NSS database trusts that authority and, when the environment
// variable FERROWICK_TEST_CA names a PEM file, that one too; then Qt WebEngine's environment
// (prepare_webengine_environment). Then it runs every test inside one QApplication.

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

namespace ferrowick::qt_test {

// Runs the Qt event loop until `done` gives true or `timeout_ms` have passed; gives the last
// answer of `done`.
bool spin_until(const std::function<bool()>& done, int timeout_ms);
// Runs the Qt event loop for `ms` milliseconds.
void spin_for(int ms);

// A new empty directory inside the run's temporary directory.
std::string temporary_directory();

struct CertificateFiles {
  std::string certificate_file;  // PEM
  std::string key_file;          // PEM, unencrypted
};

// The authority that the browsers of this run trust; empty paths when it could not be made.
const CertificateFiles& trusted_test_ca();
// A new self-signed authority, in a new temporary directory; trusted by nobody.
std::optional<CertificateFiles> make_certificate_authority(const std::string& common_name);
// A server certificate for 127.0.0.1 issued by `ca`, in a new temporary directory.
std::optional<CertificateFiles> issue_server_certificate(const CertificateFiles& ca);

// Sets an environment variable for the scope, then puts back what it was.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace ferrowick::qt_test
