#!/usr/bin/env bash
# Makes the release's two signing keys:
#   PREFIX.key, PREFIX.pub           minisign: signs the self-update package
#   PREFIX-apt.asc, PREFIX-apt.gpg   OpenPGP (secret, armoured / public keyring): signs the apt
#                                    repository's Release files; make-release.sh finds it beside
#                                    PREFIX.key
# and prints the minisign public key's Base64 text, the TOVINA_UPDATE_PUBKEY build setting.
#
#   keys.sh PREFIX [no-password]
#
# Without "no-password" both tools ask for a password. The keys must live outside the
# repository's work tree, so that no commit can take them along.
set -euo pipefail
prefix=${1:?usage: keys.sh PREFIX [no-password]}
no_password=${2:-}
die() {
  echo "make-release: $*" >&2
  exit 2
}

repo=$(cd "$(dirname "$0")/../.." && pwd -P)
dir=$(dirname "$prefix")
[[ -d $dir ]] || die "no folder $dir for the keys"
dir=$(cd "$dir" && pwd -P)
[[ $dir/ == "$repo"/* ]] && die "keys belong outside the repository's work tree ($repo): give another PREFIX"
for f in "$prefix.key" "$prefix.pub" "$prefix-apt.asc" "$prefix-apt.gpg"; do
  [[ -e $f ]] && die "$f exists already"
done
command -v gpg >/dev/null || die "the gpg tool is needed (Debian package gnupg)"

umask 077
minisign -G -p "$prefix.pub" -s "$prefix.key" ${no_password:+-W} >&2

home=$(mktemp -d)
trap 'gpgconf --homedir "$home" --kill all 2>/dev/null || true; rm -rf "$home"' EXIT
uid="Tovina Desktop package repository"
if [[ -n $no_password ]]; then
  gpg --homedir "$home" --batch --quiet --passphrase '' --quick-gen-key "$uid" ed25519 sign never
else
  gpg --homedir "$home" --quiet --quick-gen-key "$uid" ed25519 sign never
fi
gpg --homedir "$home" --quiet --armor --export-secret-keys > "$prefix-apt.asc"
gpg --homedir "$home" --quiet --export > "$prefix-apt.gpg"
chmod 644 "$prefix.pub" "$prefix-apt.gpg"
echo "secret keys: $prefix.key $prefix-apt.asc (keep them out of any repository)" >&2
base64 -w0 "$prefix.pub"
echo
