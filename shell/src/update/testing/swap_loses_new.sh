#!/bin/sh
# Stands in for the exchange helper when the new bundle disappears before it can be moved:
# the second move of the fallback fails.
rm -rf -- "$1"
echo failed
