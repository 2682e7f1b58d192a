#!/bin/sh
# Runs the bundle in a Debian tree as a user's machine would: run inside
# `unshare --mount --propagation private` (and a private network namespace, so display :0 and
# the loopback addresses are the caller's own). The cached tree stays as it is: an overlay
# takes every write.
#
#   run_in_tree.sh TREE WORK BUNDLE SERVER_URL HOSTS_LINE
# Prints "version: <what --version printed>", then starts Xvfb and the shell in the tree; the
# shell's output goes to WORK/shell.out and WORK/shell.err.
set -eu
tree=$1 work=$2 bundle=$3 server_url=$4 hosts_line=$5
root="$work/root"
mkdir -p "$work/upper" "$work/overlay-work" "$root"
mount -t overlay overlay -o "lowerdir=$tree,upperdir=$work/upper,workdir=$work/overlay-work" "$root"
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
mkdir -p "$root/opt/tovina-desktop"
cp -a "$bundle/." "$root/opt/tovina-desktop/"
echo "$hosts_line" >>"$root/etc/hosts"

run() {
  chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/tmp/home LANG=C.UTF-8 \
    XDG_RUNTIME_DIR=/tmp/runtime DISPLAY=:0 GDK_BACKEND=x11 "$@"
}
mkdir -p "$root/tmp/home" "$root/tmp/runtime"
chmod 700 "$root/tmp/runtime"
echo "version: $(run /opt/tovina-desktop/tovina-desktop --version </dev/null 2>&1 || true)"

run Xvfb :0 -screen 0 1920x1080x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
i=0
until [ -S "$root/tmp/.X11-unix/X0" ]; do
  i=$((i + 1))
  if [ $i -gt 200 ]; then echo "Xvfb did not start: $(tail -n 3 "$work/xvfb.log")"; exit 1; fi
  sleep 0.1
done
echo "display: ready"
run TOVINA_SERVER_URL="$server_url" dbus-run-session -- /opt/tovina-desktop/tovina-desktop \
  </dev/null >"$work/shell.out" 2>"$work/shell.err"
