#!/usr/bin/env bash
# Makes what the update channel serves for one release of Tovina Desktop, from a build's bundle
# folder: the package, its minisign signature and the channel's release manifest.
#
#   scripts/make-release.sh --bundle build/bundle --version 0.2.0 --key tovina.key \
#       --base-url https://updates.tovina.com/releases/desktop [--notes TEXT] \
#       [--pub-date 2024-05-01T12:00:00Z] [--out release]
#
# writes, in the output folder (default ./release):
#   tovina-desktop-<version>-linux-x86_64.tar.gz   the bundle under one top folder
#   tovina-desktop-<version>-linux-x86_64.tar.gz.minisig
#                                 trusted comment "version:<version>"
#   latest.json                   version, pub_date, notes (when given) and
#                                 platforms.linux-x86_64.{url, signature}
# A leading "v" of the version is kept in latest.json and dropped everywhere else.
#
#   scripts/make-release.sh --generate-key PREFIX [--no-password]
#
# makes a key pair PREFIX.key / PREFIX.pub and prints the public key's Base64 text, the value of
# the TOVINA_UPDATE_PUBKEY build setting. Without --no-password minisign asks for a password.
set -euo pipefail

die() {
  echo "make-release: $*" >&2
  exit 2
}

bundle= version= key= base_url= notes= have_notes= pub_date= out=release
generate= no_password=
while [[ $# -gt 0 ]]; do
  case "$1" in
    --bundle) bundle=${2:?}; shift 2 ;;
    --version) version=${2:?}; shift 2 ;;
    --key) key=${2:?}; shift 2 ;;
    --base-url) base_url=${2:?}; shift 2 ;;
    --notes) notes=${2?}; have_notes=1; shift 2 ;;
    --pub-date) pub_date=${2:?}; shift 2 ;;
    --out) out=${2:?}; shift 2 ;;
    --generate-key) generate=${2:?}; shift 2 ;;
    --no-password) no_password=1; shift ;;
    -h|--help) sed -n '2,26p' "$0"; exit 0 ;;
    *) die "unknown argument: $1 (see --help)" ;;
  esac
done

command -v minisign >/dev/null || die "the minisign tool is needed (Debian package minisign)"

if [[ -n $generate ]]; then
  [[ -e $generate.key || -e $generate.pub ]] && die "$generate.key or $generate.pub exists already"
  minisign -G -p "$generate.pub" -s "$generate.key" ${no_password:+-W} >&2
  base64 -w0 "$generate.pub"
  echo
  exit 0
fi

[[ -n $bundle && -n $version && -n $key && -n $base_url ]] ||
  die "--bundle, --version, --key and --base-url are needed (see --help)"
[[ -d $bundle ]] || die "no bundle folder at $bundle"
[[ -x $bundle/tovina-desktop && ! -L $bundle/tovina-desktop ]] ||
  die "$bundle holds no tovina-desktop executable: give the build's bundle folder"
[[ -f $key ]] || die "no secret key at $key"

# The version as the shell reads it: leading v's dropped, then a semantic version.
plain=$version
while [[ $plain == v* ]]; do plain=${plain#v}; done
semver='^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)(-[0-9A-Za-z.-]+)?(\+[0-9A-Za-z.-]+)?$'
[[ $plain =~ $semver ]] || die "$version is not a semantic version"
# The bundle must be the release it is published as: the shell refuses to install a program
# that reports another version, so such a release could never be installed.
program="$(cd "$bundle" && pwd -P)/tovina-desktop"
reported=$(cd / && env -i PATH=/usr/bin:/bin LC_ALL=C timeout 10 "$program" --version \
  </dev/null 2>/dev/null) || die "$bundle/tovina-desktop --version failed"
[[ $reported == "Tovina Desktop $plain" ]] ||
  die "$bundle/tovina-desktop reports \"$reported\", not \"Tovina Desktop $plain\""
if [[ -z $pub_date ]]; then
  pub_date=$(date -u +%Y-%m-%dT%H:%M:%SZ)
fi
rfc3339='^[0-9]{4}-[0-9]{2}-[0-9]{2}[Tt][0-9]{2}:[0-9]{2}:[0-9]{2}(\.[0-9]+)?([Zz]|[+-][0-9]{2}:[0-9]{2})$'
[[ $pub_date =~ $rfc3339 ]] || die "--pub-date $pub_date is not an RFC 3339 date and time"

name="tovina-desktop-$plain-linux-x86_64.tar.gz"
mkdir -p "$out"
package="$out/$name"
bundle_abs=$(cd "$bundle" && pwd -P)

# One top folder holding the bundle. Owners are not the package's business; a file with two
# names goes in as two files, since the shell refuses hard-link entries.
tar --create --directory "$(dirname "$bundle_abs")" \
    --transform "flags=rh;s,^$(basename "$bundle_abs"),tovina-desktop-$plain," \
    --sort=name --owner=0 --group=0 --numeric-owner --hard-dereference \
    "$(basename "$bundle_abs")" | gzip -9 -n > "$package"

rm -f "$package.minisig"
minisign -S -s "$key" -m "$package" -x "$package.minisig" -t "version:$plain" >&2

signature=$(base64 -w0 "$package.minisig")
url="${base_url%/}/$name"
VERSION="$version" PUB_DATE="$pub_date" URL="$url" SIGNATURE="$signature" \
NOTES="$notes" HAVE_NOTES="$have_notes" python3 - > "$out/latest.json" <<'PY'
import json, os
manifest = {"version": os.environ["VERSION"], "pub_date": os.environ["PUB_DATE"]}
if os.environ["HAVE_NOTES"]:
    manifest["notes"] = os.environ["NOTES"]
manifest["platforms"] = {
    "linux-x86_64": {"url": os.environ["URL"], "signature": os.environ["SIGNATURE"]},
}
print(json.dumps(manifest, indent=2))
PY

echo "$package"
echo "$package.minisig"
echo "$out/latest.json"
