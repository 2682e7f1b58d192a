#!/usr/bin/env bash
# Serves the settings page on the loopback development address that a development build of
# the shell loads its pages from.
set -euo pipefail
cd "$(dirname "$0")/.."
exec python3 -m http.server --bind 127.0.0.1 --directory www 3100
