#!/bin/sh
# Stands in for the elevating program when it is killed right after the exchange helper ran:
# in a private mount namespace, the first /bin/rm the script runs (the removal of the old
# bundle) kills the script instead, and the stand-in ends as a killed pkexec does.
exec unshare --mount --propagation private /bin/sh -c \
  'mount --bind "$0" /bin/rm && "$@"; exit 137' "$(dirname "$0")/kill_caller.sh" "$@"
