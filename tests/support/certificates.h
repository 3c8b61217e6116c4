#pragma once
// Test certificates made with openssl, and a HOME whose NSS database trusts chosen authorities,
// for the browser (Chromium reads $HOME/.pki/nssdb) and the clients that a test points at
// loopback TLS servers. Nothing here is trusted by the system.

#include <optional>
#include <string>
#include <vector>

namespace ferrowick::test_support {

struct CertificateFiles {
  std::string certificate_file;  // PEM
  std::string key_file;          // PEM, unencrypted
};

// A new self-signed authority: `directory`/ca.pem and ca.key.
std::optional<CertificateFiles> make_certificate_authority(const std::string& directory,
                                                           const std::string& common_name);

// A server certificate for 127.0.0.1 issued by `ca`: `directory`/server.pem and server.key, the
// names the stand-in's --cert-dir wants.
std::optional<CertificateFiles> issue_server_certificate(const CertificateFiles& ca,
                                                         const std::string& directory);

// Makes `home`/.pki/nssdb, an NSS database in which each given CA certificate (PEM) is trusted
// for servers ("C,,"), and points HOME at `home`, so that a browser started afterwards trusts
// them. To be called before the browser's process starts (before QApplication in a Qt test).
// False when certutil failed; HOME is then unchanged.
bool make_certificate_home(const std::string& home, const std::vector<std::string>& ca_files);

}  // namespace ferrowick::test_support
