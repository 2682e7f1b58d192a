#!/usr/bin/env bash
# Tests of run-with-keyring.sh: what a command finds inside the session, that sessions are
# separate, and that nothing outlives a session, also one ended by a signal.
# Usage: run-with-keyring_test.sh [path/to/run-with-keyring.sh]
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
run="${1:-$here/run-with-keyring.sh}"
work=$(mktemp -d "${TMPDIR:-/tmp}/keyring-test.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
expect_eq() {  # name expected actual
  [ "$2" = "$3" ] || fail "$1: expected '$2', got '$3'"
}
gone() {  # pid: true once the process has ended (waits up to 5 s)
  local i
  for i in $(seq 50); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}

# Prints "bus-pid keyring-pid home" from inside a session.
record='
bus=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.DBus |
  sed -n "s/^(uint32 \([0-9]*\),)$/\1/p")
keyring=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.secrets |
  sed -n "s/^(uint32 \([0-9]*\),)$/\1/p")
echo "$bus $keyring $TOVINA_KEYRING_HOME"'

test_exit_status_and_stdin() {
  "$run" sh -c 'exit 7' 2>/dev/null
  expect_eq "exit status" 7 "$?"
  expect_eq "standard input" "abc" "$(printf abc | "$run" cat 2>/dev/null)"
  "$run" 2>/dev/null
  expect_eq "no command" 125 "$?"
  "$run" --no-such-option true 2>/dev/null
  expect_eq "unknown option" 125 "$?"
}

test_session_contents() {
  local out
  out=$(HOME="$work/outer-home" "$run" sh -c '
    echo "home-separate=$([ "$HOME" = "$TOVINA_KEYRING_HOME" ] && echo yes)"
    echo "outer-home-untouched=$([ "$HOME" != "'"$work"'/outer-home" ] && echo yes)"
    echo "alias=$(gdbus call --session --dest org.freedesktop.secrets \
      --object-path /org/freedesktop/secrets \
      --method org.freedesktop.Secret.Service.ReadAlias default)"
    echo "locked=$(gdbus call --session --dest org.freedesktop.secrets \
      --object-path /org/freedesktop/secrets/collection/login \
      --method org.freedesktop.DBus.Properties.Get org.freedesktop.Secret.Collection Locked)"
    printf "s3cret" | secret-tool store --label=t service test account a
    echo "lookup=$(secret-tool lookup service test account a)"
    echo "prompter=$(gdbus call --session --dest org.freedesktop.DBus \
      --object-path /org/freedesktop/DBus --method org.freedesktop.DBus.ListActivatableNames |
      grep -c -e org.gnome.keyring -e org.freedesktop.secrets)"
  ' 2>/dev/null)
  expect_eq "home" "home-separate=yes" "$(grep ^home-separate <<<"$out")"
  expect_eq "outer home" "outer-home-untouched=yes" "$(grep ^outer-home <<<"$out")"
  expect_eq "default alias" "alias=(objectpath '/org/freedesktop/secrets/collection/login',)" \
    "$(grep ^alias <<<"$out")"
  expect_eq "unlocked" "locked=(<false>,)" "$(grep ^locked <<<"$out")"
  expect_eq "store and lookup" "lookup=s3cret" "$(grep ^lookup <<<"$out")"
  expect_eq "nothing that prompts is activatable" "prompter=0" "$(grep ^prompter <<<"$out")"
  [ ! -e "$work/outer-home" ] || fail "the caller's home was written to"
}

test_no_keyring() {
  local out
  out=$("$run" --no-keyring sh -c '
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets
    secret-tool lookup service test account a 2>&1; echo "status=$?"' 2>/dev/null)
  expect_eq "no owner" "(false,)" "$(head -1 <<<"$out")"
  grep -q "not provided by any .service files" <<<"$out" ||
    fail "a Secret Service could be activated: $out"
  expect_eq "lookup fails" "status=1" "$(tail -1 <<<"$out")"
}

test_sessions_are_separate() {
  "$run" sh -c '
    printf one | secret-tool store --label=t service test account a
    touch "'"$work"'/a-stored"
    for i in $(seq 100); do [ -e "'"$work"'/b-done" ] && break; sleep 0.1; done' 2>/dev/null &
  local a=$!
  local seen
  seen=$("$run" sh -c '
    for i in $(seq 100); do [ -e "'"$work"'/a-stored" ] && break; sleep 0.1; done
    secret-tool lookup service test account a; echo "status=$?"' 2>/dev/null)
  touch "$work/b-done"
  wait "$a"
  [ -e "$work/a-stored" ] || fail "the first session did not store its item"
  expect_eq "other session's item" "status=1" "$seen"
}

test_nothing_outlives_the_session() {
  local bus keyring home
  read -r bus keyring home < <("$run" sh -c "$record" 2>/dev/null)
  [ -n "$bus" ] && [ -n "$keyring" ] && [ -n "$home" ] || fail "could not record the session"
  gone "$bus" || fail "the bus daemon $bus outlived the session"
  gone "$keyring" || fail "gnome-keyring-daemon $keyring outlived the session"
  [ ! -e "$home" ] || fail "the session's home $home was left behind"
}

test_terminated_session_cleans_up() {
  "$run" sh -c "$record >'$work/pids'; echo \$\$ >'$work/command'; exec sleep 60" 2>/dev/null &
  local session=$!
  local i
  for i in $(seq 100); do [ -s "$work/command" ] && break; sleep 0.1; done
  local bus keyring home
  read -r bus keyring home <"$work/pids"
  kill -TERM "$session"
  wait "$session"
  expect_eq "status after TERM" 143 "$?"
  gone "$bus" || fail "the bus daemon $bus outlived a terminated session"
  gone "$keyring" || fail "gnome-keyring-daemon $keyring outlived a terminated session"
  [ ! -e "$home" ] || fail "a terminated session's home $home was left behind"
  gone "$(cat "$work/command")" || fail "the command outlived a terminated session"
}

for t in test_exit_status_and_stdin test_session_contents test_no_keyring \
  test_sessions_are_separate test_nothing_outlives_the_session \
  test_terminated_session_cleans_up; do
  before=$failures
  "$t"
  [ "$failures" -eq "$before" ] && echo "ok   $t" || echo "FAIL $t"
done
[ "$failures" -eq 0 ]
