#!/usr/bin/env bash
# How many test programs run at once: one per processor, and on a machine with fewer than four
# processors four all the same: an end-to-end case mostly waits (for a window, a page, a timer)
# and keeps a processor busy about a seventh of its time.
n=$(nproc)
echo $((n < 4 ? 4 : n))
