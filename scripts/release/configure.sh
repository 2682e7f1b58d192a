#!/usr/bin/env bash
# Configures a build of the shell for release with Debian's build flags (dpkg-buildflags, every
# hardening feature: stack protector, fortified functions, read-only relocations bound at load
# time, position-independent executables), so that the .deb made from it is hardened.
#
#   scripts/release/configure.sh BUILD_DIR [cmake arguments...]
#
# e.g. scripts/release/configure.sh build-release -DTOVINA_VERSION=0.2.0
set -euo pipefail
build=${1:?usage: configure.sh BUILD_DIR [cmake arguments...]}
shift
src=$(cd "$(dirname "$0")/../.." && pwd -P)
command -v dpkg-buildflags >/dev/null || {
  echo "configure.sh: dpkg-buildflags is needed (Debian package dpkg-dev)" >&2
  exit 2
}
# From the source folder: the flags map its path to "." in the debug data.
flag() { (cd "$src" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"); }
cppflags=$(flag CPPFLAGS)
ldflags=$(flag LDFLAGS)
exec cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="$cppflags $(flag CFLAGS)" -DCMAKE_CXX_FLAGS="$cppflags $(flag CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
  -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" "$@"
