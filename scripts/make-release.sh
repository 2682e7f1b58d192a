#!/usr/bin/env bash
# Makes everything one release of Tovina Desktop needs, from a build's bundle folder.
#
#   scripts/make-release.sh --bundle build-release/bundle --version 0.2.0 --key tovina.key \
#       --base-url https://updates.tovina.com/releases/desktop [--notes TEXT] \
#       [--pub-date 2024-05-01T12:00:00Z] [--out release] [--apt-key tovina-apt.asc] \
#       [--apt-url URL] [--no-deb]
#
# writes, in the output folder (default ./release):
#   tovina-desktop-<version>-linux-x86_64.tar.gz   the bundle under one top folder: the
#                                 self-update package and, through its install.sh, a first
#                                 install (per user, or --system)
#   tovina-desktop-<version>-linux-x86_64.tar.gz.minisig
#                                 trusted comment "version:<version>"
#   latest.json                   version, pub_date, notes (when given) and
#                                 platforms.linux-x86_64.{url, signature}
#   tovina-desktop_<version>_amd64.deb, tovina-desktop-dbgsym_<version>_amd64.deb
#                                 the Debian 12 and 13 package and its debug symbols; the
#                                 bundle must come from a build configured with
#                                 scripts/release/configure.sh (hardened)
#   apt/                          the signed apt repository (suite "stable", component "main"),
#                                 keeping the packages of earlier releases made into the same
#                                 folder, with setup-repo.sh and the public keyring
# A leading "v" of the version is kept in latest.json and dropped everywhere else; in the .deb a
# pre-release's "-" becomes "~", so that apt orders 1.0.0~rc.1 before 1.0.0.
# --apt-key is the repository's OpenPGP secret key, by default PREFIX-apt.asc beside --key
# PREFIX.key; --apt-url its address, by default <base-url>/apt. --no-deb makes only the first
# three files.
#
#   scripts/make-release.sh --generate-key PREFIX [--no-password]
#
# makes the key pairs PREFIX.key / PREFIX.pub (minisign) and PREFIX-apt.asc / PREFIX-apt.gpg
# (the repository's OpenPGP key) outside the repository's work tree, and prints the public key's
# Base64 text, the value of the TOVINA_UPDATE_PUBKEY build setting. Without --no-password
# minisign and gpg ask for a password; CI uses --no-password and keeps the files secret.
set -euo pipefail

die() {
  echo "make-release: $*" >&2
  exit 2
}
here=$(cd "$(dirname "$0")" && pwd -P)/release

bundle= version= key= base_url= notes= have_notes= pub_date= out=release
generate= no_password= apt_key= apt_url= no_deb=
while [[ $# -gt 0 ]]; do
  case "$1" in
    --bundle) bundle=${2:?}; shift 2 ;;
    --version) version=${2:?}; shift 2 ;;
    --key) key=${2:?}; shift 2 ;;
    --base-url) base_url=${2:?}; shift 2 ;;
    --notes) notes=${2?}; have_notes=1; shift 2 ;;
    --pub-date) pub_date=${2:?}; shift 2 ;;
    --out) out=${2:?}; shift 2 ;;
    --apt-key) apt_key=${2:?}; shift 2 ;;
    --apt-url) apt_url=${2:?}; shift 2 ;;
    --no-deb) no_deb=1; shift ;;
    --generate-key) generate=${2:?}; shift 2 ;;
    --no-password) no_password=1; shift ;;
    -h|--help) sed -n '2,36p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) die "unknown argument: $1 (see --help)" ;;
  esac
done

command -v minisign >/dev/null || die "the minisign tool is needed (Debian package minisign)"

if [[ -n $generate ]]; then
  exec "$here/keys.sh" "$generate" ${no_password:+no-password}
fi

[[ -n $bundle && -n $version && -n $key && -n $base_url ]] ||
  die "--bundle, --version, --key and --base-url are needed (see --help)"
[[ -d $bundle ]] || die "no bundle folder at $bundle"
[[ -x $bundle/tovina-desktop && ! -L $bundle/tovina-desktop ]] ||
  die "$bundle holds no tovina-desktop executable: give the build's bundle folder"
[[ -x $bundle/install.sh && -d $bundle/share ]] ||
  die "$bundle holds no install.sh and share/: give the bundle of a build of these sources"
[[ -f $key ]] || die "no secret key at $key"
if [[ -z $no_deb ]]; then
  apt_key=${apt_key:-${key%.key}-apt.asc}
  [[ -f $apt_key ]] ||
    die "no repository key at $apt_key: give --apt-key, make one with --generate-key, or --no-deb"
  apt_url=${apt_url:-${base_url%/}/apt}
fi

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

mkdir -p "$out"
"$here/update-package.sh" "$bundle" "$version" "$plain" "$key" "$base_url" "$pub_date" "$out" \
  ${have_notes:+"$notes"}
[[ -n $no_deb ]] && exit 0

# Debian's order: "~" sorts before anything, so a pre-release comes before its release.
deb_version=$plain
core=${deb_version%%[-+]*}
rest=${deb_version#"$core"}
if [[ $rest == -* ]]; then
  pre=${rest#-} build=
  [[ $pre == *+* ]] && build=+${pre#*+} pre=${pre%%+*}
  rest="~${pre//-/.}$build"
fi
deb_version=$core$rest

keyring=$(mktemp)
trap 'rm -f "$keyring"' EXIT
"$here/apt-keyring.sh" "$apt_key" "$keyring"
made=$("$here/deb.sh" "$bundle" "$deb_version" "$pub_date" "$out" "$apt_url" "$keyring")
mapfile -t debs <<<"$made"
printf '%s\n' "${debs[@]}"
"$here/apt-repo.sh" "$out/apt" "$apt_url" "$apt_key" "${debs[@]}"
