#!/bin/sh
# Stands in for the elevating program when the user dismisses the password prompt.
echo "Error executing command as another user: Request dismissed" >&2
exit 126
