#!/usr/bin/env bash
# Prints the path of a Debian tree for SUITE: the cached minimal tree of debian_tree.sh with
# PACKAGES installed from the archive by apt-get, as a user's machine has them. Made once per
# suite and package list and kept in the cache folder beside the minimal tree, so only the
# first run pays for the download.
#
#   debian_runtime_tree.sh SUITE PACKAGE...   -> prints the tree's path
#   Exit 77 with the reason on standard error when the Debian archive cannot be reached.
# Tests must not change the tree: put an overlay over it in a private mount namespace.
set -euo pipefail

suite=${1:?usage: debian_runtime_tree.sh SUITE PACKAGE...}
shift
[ $# -gt 0 ] || { echo "usage: debian_runtime_tree.sh SUITE PACKAGE..." >&2; exit 2; }

here=$(cd "$(dirname "$0")" && pwd)
set +e
base=$("${here}/debian_tree.sh" "$suite")
rc=$?
set -e
[ $rc -eq 0 ] || exit $rc

cache=$(dirname "$base")
# The package list names the tree, so a changed list makes a new one.
key=$(printf '%s\n' "$@" | sort -u | sha256sum | cut -c1-12)
tree="${cache}/debian-${suite}-runtime-${key}"

exec 8>"${tree}.lock"
flock 8
if [ -f "${tree}/.complete" ]; then
  echo "$tree"
  exit 0
fi

rm -rf "$tree" "${tree}.partial"
cp -a "$base" "${tree}.partial"
rm -f "${tree}.partial/.complete"
log="${tree}.log"
set +e
unshare --mount --propagation private /bin/sh -s "${tree}.partial" "$@" >"$log" 2>&1 <<'EOF'
set -e
root=$1
shift
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
cp /etc/resolv.conf "$root/etc/resolv.conf"
chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
  /bin/sh -c 'apt-get update && apt-get install -y --no-install-recommends "$@" && apt-get clean' \
  sh "$@"
EOF
rc=$?
set -e
if [ $rc -ne 0 ]; then
  rm -rf "${tree}.partial"
  if grep -qiE "Temporary failure|Could not resolve|Failed to fetch|Connection refused|Network is unreachable" "$log"; then
    echo "skip: the Debian archive cannot be reached from the ${suite} tree: $(grep -iE '^(E|W):' "$log" | tail -n 1)" >&2
    exit 77
  fi
  echo "installing $* in the ${suite} tree failed; its log: ${log}" >&2
  tail -n 20 "$log" >&2
  exit 1
fi
touch "${tree}.partial/.complete"
mv -T "${tree}.partial" "$tree"
echo "$tree"
