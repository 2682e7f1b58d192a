#!/usr/bin/env bash
# What the update cases start from, built once per test run into WORK:
#   installed-0.1.0/   the shell of version 0.1.0 installed with `cmake --install` (bin/ link,
#                      bundle in lib/tovina-desktop/), its channel on https://localhost:38443
#   bundle-0.2.0/      the bundle folder of the same sources built as version 0.2.0
#   pki/               a test CA and a certificate for localhost; ca-bundle.crt is the
#                      system's CA bundle plus the test CA, for the cases' mount namespace
# Both versions come from one build tree: the second configure changes the version only, so
# the second build recompiles the unit that holds it and relinks. The tree is configured as a
# release is (Debian's hardening flags), so the package tests can make .debs of both bundles.
#
#   build_bundles.sh SOURCE_DIR WORK BUILD_TYPE
set -euo pipefail
src=$1 work=$2 build_type=$3
key_pub="$src/tests/data/update/e2e.pub"
tree="$work/tree"
mkdir -p "$work"

configure() {
  "$src/scripts/release/configure.sh" "$tree" -DCMAKE_BUILD_TYPE="$build_type" -DTOVINA_TESTS=OFF \
    -DTOVINA_VERSION="$1" \
    -DTOVINA_UPDATE_ENDPOINT=https://localhost:38443/releases/desktop/latest.json \
    -DTOVINA_UPDATE_PUBKEY="$(base64 -w0 "$key_pub")" >/dev/null
}

configure 0.1.0
cmake --build "$tree" -j "$(nproc)"
rm -rf "$work/installed-0.1.0"
cmake --install "$tree" --prefix "$work/installed-0.1.0" >/dev/null

configure 0.2.0
cmake --build "$tree" -j "$(nproc)"
rm -rf "$work/bundle-0.2.0"
cp -a "$tree/bundle" "$work/bundle-0.2.0"

pki="$work/pki"
rm -rf "$pki"
mkdir -p "$pki"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$pki/ca.key" -out "$pki/ca.pem" -days 2 \
  -subj "/CN=Tovina Update Test CA" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' \
  > "$pki/localhost.ext"
openssl req -newkey rsa:2048 -nodes -keyout "$pki/localhost.key" -out "$pki/localhost.csr" \
  -subj "/CN=localhost" 2>/dev/null
openssl x509 -req -in "$pki/localhost.csr" -CA "$pki/ca.pem" -CAkey "$pki/ca.key" \
  -CAcreateserial -out "$pki/localhost.pem" -days 2 -extfile "$pki/localhost.ext" 2>/dev/null
cat /etc/ssl/certs/ca-certificates.crt "$pki/ca.pem" > "$pki/ca-bundle.crt"
echo "update bundles ready in $work"
