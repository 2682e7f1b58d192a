#!/usr/bin/env bash
# Prints the path of a minimal Debian tree (debootstrap --variant=minbase) for SUITE, made
# once and kept in the cache folder, so that tests can start what ships on a user's machine.
# Tests must not change the cached tree: put an overlay over it in a private mount namespace
# (overlay_run below does that) or copy it.
#
#   debian_tree.sh SUITE            -> prints the tree's path
#   Exit 77 with the reason on standard error when the Debian archive cannot be reached or
#   debootstrap is missing: callers report that as a skip, never as a pass.
set -euo pipefail

suite=${1:?usage: debian_tree.sh SUITE}
mirror=${TOVINA_DEBIAN_MIRROR:-http://deb.debian.org/debian}
cache=${TOVINA_TEST_CACHE:-/var/cache/tovina-tests}
tree="${cache}/debian-${suite}-minbase"

if [ "$(id -u)" -ne 0 ]; then
  echo "skip: making a Debian tree needs root" >&2
  exit 77
fi
if ! command -v debootstrap >/dev/null; then
  echo "skip: debootstrap is not installed" >&2
  exit 77
fi

mkdir -p "$cache"
exec 9>"${tree}.lock"
flock 9
if [ -f "${tree}/.complete" ]; then
  echo "$tree"
  exit 0
fi

rm -rf "$tree" "${tree}.partial"
log="${tree}.log"
if ! debootstrap --variant=minbase "$suite" "${tree}.partial" "$mirror" >"$log" 2>&1; then
  if grep -qiE "Failed getting release file|Couldn't download|Temporary failure|Could not resolve|Connection refused|Network is unreachable" "$log"; then
    echo "skip: the Debian archive at ${mirror} cannot be reached: $(grep -iE 'E:|fail' "$log" | tail -n 1)" >&2
    rm -rf "${tree}.partial"
    exit 77
  fi
  echo "debootstrap ${suite} failed; its log: ${log}" >&2
  tail -n 20 "$log" >&2
  exit 1
fi
touch "${tree}.partial/.complete"
mv -T "${tree}.partial" "$tree"
echo "$tree"
