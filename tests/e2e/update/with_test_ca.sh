#!/bin/sh
# Runs the command in private mount and network namespaces (../private_network.sh): the
# system's CA bundle is the given one (the system's plus a test CA), so the shell trusts the
# test channel and nothing on the machine changes, and the channel's fixed port is this case's
# own loopback.
#   with_test_ca.sh CA_BUNDLE COMMAND...
set -eu
bundle=$1
shift
exec "$(dirname "$0")/../private_network.sh" --mount /bin/sh -c \
  'mount --bind "$0" /etc/ssl/certs/ca-certificates.crt && exec "$@"' "$bundle" "$@"
