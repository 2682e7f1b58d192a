#!/usr/bin/env bash
# Installs every Debian package the build, the shell and the tests need. Idempotent.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang-format clang-19 libclang-rt-19-dev lld
  clang-tidy-19
  # libraries
  libgtk-3-dev libwebkit2gtk-4.1-dev libicu-dev nlohmann-json3-dev libcurl4-openssl-dev
  libsodium-dev libarchive-dev libbrotli-dev brotli libsecret-1-dev libplist-dev
  # printed PDFs written again with subset fonts (poppler reads them, cairo writes)
  libpoppler-glib-dev
  # the desktop's proxy settings, which GIO's resolver reads (GNOME's schema, libproxy)
  glib-networking gsettings-desktop-schemas
  libgtest-dev libgmock-dev googletest
  # the catalogues of the shell's texts (msgfmt), and the test's German locale (localedef)
  gettext locales
  # test tools
  xvfb xauth xdotool x11-utils poppler-utils imagemagick dbus dbus-x11 gnome-keyring libsecret-tools libglib2.0-bin
  minisign openssl python3 python3-gi gir1.2-atspi-2.0 at-spi2-core
  gir1.2-gtk-3.0 gir1.2-webkit2-4.1 gir1.2-javascriptcoregtk-4.1 ca-certificates util-linux iproute2
  desktop-file-utils appstream binutils openbox e2fsprogs
  # releases: the .deb (dpkg-buildflags, dpkg-shlibdeps, lintian), the apt repository
  # (apt-ftparchive, gpg), and the package tests' Debian trees
  dpkg-dev apt-utils gnupg lintian debootstrap
  # spell checking in the shell (recommended to users; the tests check an English word)
  hunspell-en-us
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
