#!/bin/sh
# Runs the command in private mount and network namespaces: the system's CA bundle is the
# given one (the system's plus a test CA), so the shell trusts the test channel and nothing on
# the machine changes, and the channel's fixed port is this case's own loopback. Needs root.
#   with_test_ca.sh CA_BUNDLE COMMAND...
set -eu
bundle=$1
shift
exec unshare --mount --net --propagation private /bin/sh -c \
  'ip link set lo up && mount --bind "$0" /etc/ssl/certs/ca-certificates.crt && exec "$@"' \
  "$bundle" "$@"
