#!/usr/bin/env bash
# Writes the public keyring of the repository's signing key, the file apt trusts for it.
#
#   apt-keyring.sh SECRET_KEY OUT
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd -P)
source "$here/gpg-home.sh" "$1"
gpg --homedir "$gpg_home" --quiet --export "$fingerprint" > "$2"
