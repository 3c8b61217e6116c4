/*
 * Drives the openssl and certutil programs to make throwaway certificates and a trust database. An
 * authority comes first, since its two files sign the server certificate and its PEM goes into the
 * database. Each step runs with its output discarded and counts as done only on exit status 0; the
 * first failure ends the sequence. File names within a directory are fixed, so a second call with
 * the same directory replaces the earlier files.
 */
#include "tests/support/certificates.h"

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "tests/support/process.h"

namespace ferrowick::test_support {

namespace {

bool run_quietly(const std::vector<std::string>& argv) {
  return run_program(argv, Output::Discarded) == 0;
}

}  // namespace

std::optional<CertificateFiles> make_certificate_authority(const std::string& directory,
                                                           const std::string& common_name) {
  // The names are fixed before openssl runs and are returned only on success, so a caller holding
  // a value can rely on openssl having reported both files written.
  CertificateFiles files{directory + "/ca.pem", directory + "/ca.key"};
  const bool ok = run_quietly({"openssl",
                               "req",
                               "-x509",
                               "-newkey",
                               "ec",
                               "-pkeyopt",
                               "ec_paramgen_curve:prime256v1",
                               "-nodes",
                               "-days",
                               "2",
                               "-keyout",
                               files.key_file,
                               "-out",
                               files.certificate_file,
                               "-subj",
                               "/CN=" + common_name,
                               "-addext",
                               "basicConstraints=critical,CA:TRUE",
                               "-addext",
                               "keyUsage=critical,keyCertSign,cRLSign"});
  if (!ok) return std::nullopt;
  return files;
}

std::optional<CertificateFiles> issue_server_certificate(const CertificateFiles& ca,
                                                         const std::string& directory) {
  // Serials differ within the run, so that no client mistakes one certificate for another.
  static std::atomic<int> serial{0};
  CertificateFiles files{directory + "/server.pem", directory + "/server.key"};
  const std::string request = directory + "/server.csr";
  const std::string extensions = directory + "/server.ext";
  // The temporary stream is closed at the end of this statement, so the extensions are on disk
  // before openssl reads them. Clients match an IP address against subjectAltName, so the CN alone
  // would not do.
  std::ofstream(extensions) << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                               "keyUsage=critical,digitalSignature\n"
                               "extendedKeyUsage=serverAuth\n";
  // The request must succeed before the signing starts. Signing does not take extensions from the
  // request by default, hence the separate file. The first serial in a process is 1001.
  const bool ok =
      run_quietly({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                   "-nodes", "-keyout", files.key_file, "-out", request, "-subj",
                   "/CN=127.0.0.1"}) &&
      run_quietly({"openssl", "x509", "-req", "-in", request, "-CA", ca.certificate_file, "-CAkey",
                   ca.key_file, "-set_serial", std::to_string(++serial + 1000), "-days", "2",
                   "-extfile", extensions, "-out", files.certificate_file});
  if (!ok) return std::nullopt;
  return files;
}

bool make_certificate_home(const std::string& home, const std::vector<std::string>& ca_files) {
  namespace fs = std::filesystem;
  const fs::path pki = fs::path(home) / ".pki";
  std::error_code error;
  fs::create_directories(pki / "nssdb", error);
  const std::string location = "sql:" + (pki / "nssdb").string();
  // A folder error skips certutil altogether, and the loop below then adds nothing.
  bool ok = !error && run_quietly({"certutil", "-N", "-d", location, "--empty-password"});
  for (size_t i = 0; ok && i < ca_files.size(); ++i) {
    ok =
        run_quietly({"certutil", "-A", "-d", location, "-n",
                     "ferrowick-test-ca-" + std::to_string(i + 1), "-t", "C,,", "-i", ca_files[i]});
  }
  // A half-filled database is removed with the whole .pki folder.
  if (!ok) {
    fs::remove_all(pki, error);
    return false;
  }
  // HOME changes last, after every import has succeeded; programs started later inherit it through
  // the environment.
  setenv("HOME", home.c_str(), 1);
  return true;
}

}  // namespace ferrowick::test_support
