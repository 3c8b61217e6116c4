#!/usr/bin/env bash
# Makes a test CA and a server certificate for 127.0.0.1 and localhost, signed by it, in DIR:
#   ca.pem ca.key       the test CA (trust ca.pem, and nothing else of it, in a test's client)
#   server.pem server.key   the stand-in's certificate and key
# Usage: make_cert.sh DIR. Certificates still valid for a day are kept, so a browser that was
# told to trust ca.pem goes on trusting the stand-in; give --force to make new ones.
set -euo pipefail
force=0
if [ "${1:-}" = "--force" ]; then force=1; shift; fi
dir="${1:?usage: make_cert.sh [--force] DIR}"
mkdir -p "$dir"
cd "$dir"

if [ "$force" -eq 0 ] && [ -s ca.pem ] && [ -s server.pem ] && [ -s server.key ] &&
   openssl x509 -in server.pem -noout -checkend 86400 >/dev/null 2>&1 &&
   openssl verify -CAfile ca.pem server.pem >/dev/null 2>&1; then
  exit 0
fi

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 825 \
  -keyout "$tmp/ca.key" -out "$tmp/ca.pem" -subj "/CN=Ferrowick Test CA" \
  -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -addext "subjectKeyIdentifier=hash" 2>/dev/null

openssl req -newkey rsa:2048 -nodes -sha256 \
  -keyout "$tmp/server.key" -out "$tmp/server.csr" -subj "/CN=127.0.0.1" 2>/dev/null

cat > "$tmp/server.ext" <<'EXT'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=IP:127.0.0.1,DNS:localhost
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid,issuer
EXT
openssl x509 -req -in "$tmp/server.csr" -CA "$tmp/ca.pem" -CAkey "$tmp/ca.key" \
  -CAcreateserial -days 365 -sha256 -extfile "$tmp/server.ext" -out "$tmp/server.pem" 2>/dev/null

chmod 600 "$tmp/ca.key" "$tmp/server.key"
mv "$tmp/ca.key" "$tmp/ca.pem" "$tmp/server.key" "$tmp/server.pem" .
