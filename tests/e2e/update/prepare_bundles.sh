#!/usr/bin/env bash
# What the update cases start from, made once per test run into WORK:
#   installed-0.1.0/   the shell of version 0.1.0 installed per user: this build installed
#                      with `cmake --install` (bin/ launcher, launcher entry, icons), its bundle folder
#                      lib/tovina-desktop/ holding the 0.1.0 bundle; its channel is
#                      https://localhost:38443
#   bundle-0.2.0/      the bundle folder of version 0.2.0
#   daily-0.1.0/       the 0.1.0 executable whose background update check runs after 3 s,
#                      then every 8 s (the cases put it into the installed bundle's copy)
#   pki/               a test CA and a certificate for localhost; ca-bundle.crt is the
#                      system's CA bundle plus the test CA, for the cases' mount namespace
# The two bundles are built with the rest of this build (update/CMakeLists.txt).
#
#   prepare_bundles.sh BUILD_DIR BUNDLE_0.1.0 BUNDLE_0.2.0 DAILY_0.1.0 WORK
set -euo pipefail
build=$1 bundle_old=$2 bundle_new=$3 daily=$4 work=$5
mkdir -p "$work"

installed="$work/installed-0.1.0"
rm -rf "$installed"
cmake --install "$build" --prefix "$installed" >/dev/null
rm -rf "$installed/lib/tovina-desktop"
cp -a "$bundle_old" "$installed/lib/tovina-desktop"
rm -rf "$work/bundle-0.2.0"
cp -a "$bundle_new" "$work/bundle-0.2.0"
rm -rf "$work/daily-0.1.0"
mkdir -p "$work/daily-0.1.0"
cp -a "$daily/tovina-desktop" "$work/daily-0.1.0/"
for v in 0.1.0 0.2.0; do
  [ "$v" = 0.1.0 ] && dir="$installed/lib/tovina-desktop" || dir="$work/bundle-0.2.0"
  reported=$("$dir/tovina-desktop" --version)
  if [ "$reported" != "Tovina Desktop $v" ]; then
    echo "the $v bundle reports '$reported'" >&2
    exit 1
  fi
done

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
