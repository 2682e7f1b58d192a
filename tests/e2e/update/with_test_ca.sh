#!/bin/sh
# Runs the command in a private mount namespace in which the system's CA bundle is the given
# one (the system's plus a test CA), so the shell trusts the test channel and nothing on the
# machine changes. Needs root.
#   with_test_ca.sh CA_BUNDLE COMMAND...
set -eu
bundle=$1
shift
exec unshare --mount --propagation private /bin/sh -c \
  'mount --bind "$0" /etc/ssl/certs/ca-certificates.crt && exec "$@"' "$bundle" "$@"
