#!/usr/bin/env bash
# Prints apt's entry (deb822) for the Tovina package repository at URL, trusting only the
# keyring the package and setup-repo.sh install.
#
#   apt-source.sh URL
set -euo pipefail
url=${1:?usage: apt-source.sh URL}
cat <<ENTRY
Types: deb
URIs: ${url%/}/
Suites: stable
Components: main
Architectures: amd64
Signed-By: /usr/share/keyrings/tovina-desktop-archive-keyring.gpg
ENTRY
