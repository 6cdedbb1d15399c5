#!/usr/bin/env bash
# Makes, in DIR, the certificates of the TLS tests:
#   ca.pem                              the authority that signs the test server's certificate
#   server-cert.pem, server-key.pem     the server's, naming 127.0.0.1 and localhost
#   other-ca.pem                        an authority that signed nothing the server shows
# Elliptic-curve keys: quick to make, and every TLS version the server speaks takes them.
set -euo pipefail
dir=${1:?usage: make_test_certs.sh DIR}
mkdir -p "$dir"
cd "$dir"
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out "$1" 2>/dev/null; }
authority() { # KEY CERT NAME
  key "$1"
  openssl req -x509 -new -key "$1" -days 3650 -subj "/CN=$3" -out "$2"
}
authority ca-key.pem ca.pem "Station test authority"
authority other-ca-key.pem other-ca.pem "Some other authority"
key server-key.pem
openssl req -new -key server-key.pem -subj "/CN=127.0.0.1" -out server.csr
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n' >server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca-key.pem -CAcreateserial -days 3650 \
  -extfile server.ext -out server-cert.pem 2>/dev/null
rm -f server.csr server.ext ca.srl
