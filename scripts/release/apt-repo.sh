#!/usr/bin/env bash
# Adds packages to the signed apt repository in APT_DIR and writes its indexes anew:
#   pool/main/t/tovina-desktop/*.deb        every version published so far
#   dists/stable/main/binary-amd64/Packages(.gz)
#   dists/stable/Release, InRelease, Release.gpg     signed with SECRET_KEY
#   tovina-desktop-archive-keyring.gpg      the public key apt trusts for it
#   setup-repo.sh                           adds the repository to apt (run as root)
#
#   apt-repo.sh APT_DIR APT_URL SECRET_KEY DEB...
set -euo pipefail
apt_dir=$1 apt_url=$2 key=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd -P)
command -v apt-ftparchive >/dev/null ||
  { echo "make-release: apt-ftparchive is needed (Debian package apt-utils)" >&2; exit 2; }
source "$here/gpg-home.sh" "$key"

pool=$apt_dir/pool/main/t/tovina-desktop
dists=$apt_dir/dists/stable
mkdir -p "$pool" "$dists/main/binary-amd64"
cp -f "$@" "$pool/"

(cd "$apt_dir" && apt-ftparchive packages pool) > "$dists/main/binary-amd64/Packages"
gzip -9n < "$dists/main/binary-amd64/Packages" > "$dists/main/binary-amd64/Packages.gz"
rm -f "$dists/Release" "$dists/InRelease" "$dists/Release.gpg"
apt-ftparchive \
  -o APT::FTPArchive::Release::Origin=Tovina \
  -o APT::FTPArchive::Release::Label="Tovina Desktop" \
  -o APT::FTPArchive::Release::Suite=stable \
  -o APT::FTPArchive::Release::Codename=stable \
  -o APT::FTPArchive::Release::Architectures=amd64 \
  -o APT::FTPArchive::Release::Components=main \
  release "$dists" > "$dists/Release.new"
mv "$dists/Release.new" "$dists/Release"
sign() { gpg --homedir "$gpg_home" --quiet --yes --local-user "$fingerprint" --digest-algo SHA512 "$@"; }
sign --clearsign --output "$dists/InRelease" "$dists/Release"
sign --armor --detach-sign --output "$dists/Release.gpg" "$dists/Release"

keyring=$apt_dir/tovina-desktop-archive-keyring.gpg
gpg --homedir "$gpg_home" --quiet --export "$fingerprint" > "$keyring"

# The key travels inside the script, so it asks for no download tool and trusts nothing but
# the script's own source. Its entry is the one the package writes, so the two agree.
{
  cat <<'HEAD'
#!/bin/sh
# Adds the Tovina Desktop package repository to apt; then: apt install tovina-desktop
# Run as root: sudo sh setup-repo.sh
set -eu
if [ "$(id -u)" -ne 0 ]; then
  echo "setup-repo.sh: run it as root (sudo sh setup-repo.sh)" >&2
  exit 1
fi
mkdir -p /usr/share/keyrings /etc/apt/sources.list.d
base64 -d > /usr/share/keyrings/tovina-desktop-archive-keyring.gpg <<'KEYRING'
HEAD
  base64 -w 76 "$keyring"
  echo KEYRING
  echo "chmod 644 /usr/share/keyrings/tovina-desktop-archive-keyring.gpg"
  echo "cat > /etc/apt/sources.list.d/tovina-desktop.sources <<'SOURCES'"
  "$here/apt-source.sh" "$apt_url"
  echo SOURCES
  echo "apt-get update"
  echo 'echo "The Tovina Desktop repository is set up: apt install tovina-desktop"'
} > "$apt_dir/setup-repo.sh"
chmod 644 "$apt_dir/setup-repo.sh"
echo "$dists/InRelease"
echo "$apt_dir/setup-repo.sh"
