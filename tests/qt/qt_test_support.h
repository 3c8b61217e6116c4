#pragma once
// Support for the Qt tests (the qt_tests executable), defined in tests/qt/main.cpp.
//
// Before QApplication exists, main prepares the run: QT_QPA_PLATFORM=offscreen unless it is set;
// a temporary directory for the run (removed at its end); a test certificate authority made for
// the run; a HOME inside the run's directory whose NSS database trusts that authority and, when
// the environment variable FERROWICK_TEST_CA names a PEM file, that one too
// (test_support::make_certificate_home); then Qt WebEngine's environment
// (prepare_webengine_environment). Then it runs every test inside one QApplication.
//
// What needs no Qt is in tests/support; these are the Qt tests' own helpers, and the
// certificate calls of tests/support bound to the run's authority and directory.

#include <functional>
#include <optional>
#include <string>

#include "tests/support/certificates.h"
#include "tests/support/scoped_env.h"

namespace ferrowick::qt_test {

using test_support::CertificateFiles;
using test_support::ScopedEnv;

// Runs the Qt event loop until `done` gives true or `timeout_ms` have passed; gives the last
// answer of `done`.
bool spin_until(const std::function<bool()>& done, int timeout_ms);
// Runs the Qt event loop for `ms` milliseconds.
void spin_for(int ms);

// A new empty directory inside the run's temporary directory.
std::string temporary_directory();

// The authority that the browsers of this run trust; empty paths when it could not be made.
const CertificateFiles& trusted_test_ca();
// A new self-signed authority, in a new temporary directory; trusted by nobody.
std::optional<CertificateFiles> make_certificate_authority(const std::string& common_name);
// A server certificate for 127.0.0.1 issued by `ca`, in a new temporary directory.
std::optional<CertificateFiles> issue_server_certificate(const CertificateFiles& ca);

}  // namespace ferrowick::qt_test
