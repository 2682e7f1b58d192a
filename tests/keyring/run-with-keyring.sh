#!/usr/bin/env bash
# run-with-keyring.sh [--no-keyring] [--] <command> [args...]
#
# Runs <command> inside a private, throw-away credential-store session and exits with its
# status:
#   - a fresh temporary home (HOME, XDG_DATA_HOME, XDG_RUNTIME_DIR; XDG_CONFIG_HOME and
#     XDG_CACHE_HOME too unless the caller set them), removed afterwards, so the user's own
#     keyrings and settings are never read or written;
#   - a private D-Bus session bus (dbus-run-session) of its own;
#   - gnome-keyring's Secret Service on that bus, with a "login" collection created for the
#     session, unlocked, and set as the "default" alias.
# With --no-keyring the session is the same but no Secret Service runs on the bus and none
# can be started by bus activation: what a desktop without a credential store looks like.
#
# Nothing in the session can show a prompt: the keyring's prompters are not activatable on
# the private bus, so a request that needs the user (unlocking a locked collection) is
# dismissed at once instead of waiting for an answer.
#
# Exported to <command>:
#   TOVINA_KEYRING_HOME      the temporary home folder
#   TOVINA_KEYRING_PASSWORD  the password of the login collection
#   DBUS_SESSION_BUS_ADDRESS the private bus
# DISPLAY is passed through; when it is set and XAUTHORITY is not, XAUTHORITY is pointed at
# the caller's ~/.Xauthority so X clients keep working with the temporary home.
#
# Standard input reaches <command>; TERM, INT and HUP are passed on to it, and whatever is
# left of the session afterwards is stopped. Exit status: the command's, or 125 when the
# session itself could not be set up. (Run as root, dbus-daemon logs that it could not raise
# its file limit; that is harmless.)
# The C++ side of the tests (shell/src/platform/secret_service/testing/keyring_client.h) can
# lock the default collection and unlock it again with TOVINA_KEYRING_PASSWORD.
#
# Safe to run many times in parallel: every run has its own folder, bus and daemon.
# Examples:
#   tests/keyring/run-with-keyring.sh secret-tool search --all service com.tovina.desktop
#   tests/keyring/run-with-keyring.sh xvfb-run -a build/bundle/tovina-desktop
set -euo pipefail

readonly password="tovina-test"
self=$(readlink -f -- "${BASH_SOURCE[0]}")

die() {
  echo "run-with-keyring.sh: $*" >&2
  exit 125
}

# Runs "$@" as a child that keeps this shell's standard input, passes TERM, INT and HUP on
# to it, and returns its exit status. (A plain foreground child would hold off the traps
# until it ended; a plain background one would read /dev/null.)
run_forwarding() {
  "$@" <&0 &
  local child=$!
  trap 'signalled=1; kill -TERM "$child" 2>/dev/null || true' TERM INT HUP
  local status=0
  while :; do
    status=0
    wait "$child" || status=$?
    kill -0 "$child" 2>/dev/null || break
  done
  trap - TERM INT HUP
  return "$status"
}

# Inside the private bus: start the daemon, wait until the default collection is usable,
# run the command, stop the daemon.
inner() {
  local mode="$1"
  shift
  local root="${TOVINA_KEYRING_HOME%/*}"
  echo "$$" >"$root/inner.pid"
  local keyring_pid=""
  stop_keyring() {
    if [ -n "$keyring_pid" ]; then
      kill "$keyring_pid" 2>/dev/null || true
      wait "$keyring_pid" 2>/dev/null || true
    fi
  }
  trap stop_keyring EXIT
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.DBus 2>/dev/null |
    sed -n 's/^(uint32 \([0-9]*\),)$/\1/p' >"$root/bus.pid" || true

  if [ "$mode" = keyring ]; then
    printf '%s' "$password" |
      gnome-keyring-daemon --foreground --unlock --components=secrets \
        --control-directory="$XDG_RUNTIME_DIR/keyring" >"$TOVINA_KEYRING_HOME/keyring.log" 2>&1 &
    keyring_pid=$!
    echo "$keyring_pid" >"$root/keyring.pid"

    local service=org.freedesktop.secrets path=/org/freedesktop/secrets
    local alias="" tries=0
    while :; do
      if ! kill -0 "$keyring_pid" 2>/dev/null; then
        cat "$TOVINA_KEYRING_HOME/keyring.log" >&2 || true
        die "gnome-keyring-daemon ended before it was ready"
      fi
      alias=$(gdbus call --session --dest "$service" --object-path "$path" \
        --method org.freedesktop.Secret.Service.ReadAlias default 2>/dev/null) && break
      tries=$((tries + 1))
      [ "$tries" -lt 200 ] || die "gnome-keyring-daemon did not appear on the bus"
      sleep 0.05
    done

    local login="$path/collection/login"
    # The daemon creates "login" from the password read above, but whether "default" names
    # it depends on files in the keyring folder; make it so explicitly.
    if [[ "$alias" != *"'$login'"* ]]; then
      gdbus call --session --dest "$service" --object-path "$path" \
        --method org.freedesktop.Secret.Service.SetAlias default "$login" >/dev/null ||
        die "could not make the login collection the default"
    fi
    local locked
    locked=$(gdbus call --session --dest "$service" --object-path "$login" \
      --method org.freedesktop.DBus.Properties.Get org.freedesktop.Secret.Collection Locked) ||
      die "could not read the state of the login collection"
    [ "$locked" = "(<false>,)" ] || die "the login collection is locked: $locked"
  fi

  local status=0
  run_forwarding "$@" || status=$?
  exit "$status"
}

if [ "${1:-}" = "--inner" ]; then
  shift
  inner "$@"
fi

mode=keyring
while [ $# -gt 0 ]; do
  case "$1" in
    --no-keyring) mode=none; shift ;;
    --) shift; break ;;
    -*) die "unknown option $1" ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || die "usage: run-with-keyring.sh [--no-keyring] [--] <command> [args...]"

for tool in dbus-run-session gdbus; do
  command -v "$tool" >/dev/null || die "$tool is not installed"
done
if [ "$mode" = keyring ]; then
  command -v gnome-keyring-daemon >/dev/null || die "gnome-keyring-daemon is not installed"
fi

# Unix socket paths are limited to 108 bytes; a long TMPDIR would break the daemon's socket.
base="${TMPDIR:-/tmp}"
[ "${#base}" -le 40 ] || base=/tmp
root=$(mktemp -d "$base/tovina-keyring.XXXXXXXX")
# Normally the session ends by itself: the daemon is stopped after the command, and
# dbus-run-session stops the bus. After a signal, stop whatever is left of it.
signalled=""
cleanup() {
  if [ -n "$signalled" ]; then
    local f pid
    for f in inner keyring bus; do
      [ -f "$root/$f.pid" ] || continue
      pid=$(cat "$root/$f.pid")
      [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    done
  fi
  rm -rf -- "$root"
}
trap cleanup EXIT

if [ -n "${DISPLAY:-}" ] && [ -z "${XAUTHORITY:-}" ] && [ -f "${HOME:-}/.Xauthority" ]; then
  export XAUTHORITY="$HOME/.Xauthority"
fi

export TOVINA_KEYRING_HOME="$root/home"
export TOVINA_KEYRING_PASSWORD="$password"
export HOME="$TOVINA_KEYRING_HOME"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_RUNTIME_DIR="$root/run"
export XDG_CONFIG_HOME="${XDG_CONFIG_HOME:-$HOME/.config}"
export XDG_CACHE_HOME="${XDG_CACHE_HOME:-$HOME/.cache}"
unset GNOME_KEYRING_CONTROL DBUS_SESSION_BUS_ADDRESS DBUS_SESSION_BUS_PID
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$root/services"
chmod 700 "$root" "$XDG_RUNTIME_DIR"

# Bus activation stays available for everything else a desktop program may start
# (accessibility bus, dconf), but not for a credential store or anything that prompts.
for f in /usr/share/dbus-1/services/*.service; do
  [ -e "$f" ] || continue
  names=$(sed -n 's/^Name=//p' "$f")
  case "$names" in
    org.freedesktop.secrets | org.freedesktop.impl.portal.Secret | org.gnome.keyring*) continue ;;
  esac
  ln -s "$f" "$root/services/"
done

cat >"$root/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:dir=$root/run</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$root/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF

status=0
run_forwarding dbus-run-session --config-file="$root/bus.conf" -- "$self" --inner "$mode" "$@" ||
  status=$?
exit "$status"
