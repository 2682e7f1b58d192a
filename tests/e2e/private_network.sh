#!/bin/sh
# Runs the command in a network namespace of its own with only loopback up: the case's fixed
# ports (the development server's 3100, the update channel's) are its own, whatever listens on
# the machine, and a name lookup never leaves it. With --mount, also in a private mount
# namespace (propagation private), for cases that bind files over the system's.
#
# As root, plain namespaces. As another user, inside a user namespace in which the caller is
# root, where the kernel allows one; otherwise the case is skipped: exit status 77 and the
# reason on standard error.
#   private_network.sh [--mount] COMMAND...
set -eu
mount_ns=
if [ "${1:-}" = "--mount" ]; then
  mount_ns="--mount --propagation private"
  shift
fi
as=
if [ "$(id -u)" -ne 0 ]; then
  # shellcheck disable=SC2086
  if ! unshare --map-root-user --net $mount_ns true 2>/dev/null; then
    echo "skipped: a private network namespace needs root or user namespaces" >&2
    exit 77
  fi
  as=--map-root-user
fi
# shellcheck disable=SC2086
exec unshare $as --net $mount_ns /bin/sh -c 'ip link set lo up && exec "$@"' sh "$@"
