#!/bin/sh
# Put in place of /bin/rm by elevate_killed_after_swap.sh: kills the script that called it.
kill -9 "$PPID"
