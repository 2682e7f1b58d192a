#!/usr/bin/env bash
# The self-update package, its minisign signature and the channel's latest.json.
#
#   update-package.sh BUNDLE VERSION PLAIN_VERSION KEY BASE_URL PUB_DATE OUT [NOTES]
#
# The package is the bundle under one top folder, tovina-desktop-<version>/, which is what the
# shell's installer unpacks; the bundle's install.sh makes the same package a first install.
set -euo pipefail
bundle=$1 version=$2 plain=$3 key=$4 base_url=$5 pub_date=$6 out=$7
have_notes= notes=
if [[ $# -ge 8 ]]; then have_notes=1 notes=$8; fi

name="tovina-desktop-$plain-linux-x86_64.tar.gz"
package="$out/$name"
bundle_abs=$(cd "$bundle" && pwd -P)

# Owners are not the package's business; a file with two names goes in as two files, since the
# shell refuses hard-link entries.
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
