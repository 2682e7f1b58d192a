#!/bin/sh
# Starts Tovina Desktop from its bundle, installed as <prefix>/bin/tovina-desktop beside
# <prefix>/lib/tovina-desktop. An update cut off between its two moves (on a file system that
# cannot exchange two folders) leaves the bundle's path empty and the previous version beside
# it; that is put back first, so the app always starts.
here=$(/usr/bin/dirname -- "$(/usr/bin/readlink -f -- "$0")") || exit 127
bundle="$here/../lib/tovina-desktop"
if [ ! -e "$bundle" ] && [ ! -L "$bundle" ] && [ -d "$bundle (previous version)" ]; then
  /bin/mv -T -- "$bundle (previous version)" "$bundle" 2>/dev/null
fi
exec "$bundle/tovina-desktop" "$@"
