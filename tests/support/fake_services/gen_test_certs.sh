#!/bin/sh
# Makes the test certificate authority, the server certificates the fake
# services present and the test service account's keys. Everything here is
# throw-away material for loopback tests; nothing is ever trusted outside them.
#   gen_test_certs.sh <openssl> <output folder>
set -eu
openssl=$1
out=$2
mkdir -p "$out"
cd "$out"

key() { "$openssl" genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }

authority() {  # name, subject
  key "$1-key.pem"
  "$openssl" req -x509 -new -key "$1-key.pem" -out "$1.pem" -days 3650 -subj "$2" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign"
}

server() {  # name, issuing authority, subjectAltName
  key "$1-key.pem"
  "$openssl" req -new -key "$1-key.pem" -out "$1.csr" -subj "/CN=localhost"
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n' \
    "$3" > "$1.ext"
  "$openssl" x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2-key.pem" -CAcreateserial \
    -out "$1.pem" -days 3650 -extfile "$1.ext" 2>/dev/null
  rm -f "$1.csr" "$1.ext"
}

authority test-ca "/CN=Tarvo Test CA"
authority stranger-ca "/CN=Stranger Test CA"
# What the fake services normally present: trusted through test-ca.pem.
server server test-ca "IP:127.0.0.1,DNS:localhost"
# Same names, but issued by an authority nobody trusts.
server stranger-server stranger-ca "IP:127.0.0.1,DNS:localhost"
# Issued by the trusted authority, for a name that is not 127.0.0.1.
server wrong-name-server test-ca "DNS:wrong-name.invalid"

# Service account keys in the form Google hands out (PKCS#8 RSA). The second
# one is unknown to the fake token endpoint.
"$openssl" genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out service-account-key.pem 2>/dev/null
"$openssl" genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out stranger-service-account-key.pem 2>/dev/null
rm -f ./*.srl
touch stamp
