#!/bin/sh
# Stands in for the elevating program once the user has approved: runs its arguments as the
# caller (root in the tests).
exec "$@"
