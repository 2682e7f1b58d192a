#!/usr/bin/env bash
# The Debian package of a bundle, tovina-desktop_<version>_amd64.deb, and its debug symbols,
# tovina-desktop-dbgsym_<version>_amd64.deb, for Debian 12 and 13.
#
#   deb.sh BUNDLE DEB_VERSION PUB_DATE OUT APT_URL KEYRING
#
# The bundle goes to /usr/lib/tovina-desktop with the marker packaged-by ("deb") beside the
# executable, which turns the shell's self-update off: dpkg owns those files. The package
# carries the repository's public KEYRING and adds the repository at APT_URL on installation.
# The bundle must come from a hardened build (scripts/release/configure.sh).
set -euo pipefail
bundle=$1 version=$2 pub_date=$3 out=$4 apt_url=$5 keyring=$6
umask 022
here=$(cd "$(dirname "$0")" && pwd -P)
repo=$(cd "$here/../.." && pwd -P)
die() {
  echo "make-release: $*" >&2
  exit 2
}
for tool in dpkg-deb dpkg-shlibdeps objcopy strip readelf; do
  command -v "$tool" >/dev/null || die "$tool is needed (Debian packages dpkg-dev, binutils)"
done

is_elf() { [[ $(head -c 4 "$1" | od -An -tx1 | tr -d ' \n') == 7f454c46 ]]; }

# Bind-now, read-only relocations, position independence and fortified calls: what Debian asks
# of a binary package, checked here so that an unhardened build cannot become a release.
check_hardened() {
  local f=$1 name=${1#"$lib"/} headers dynamic
  # Read whole before matching: grep -q stopping early would fail readelf under pipefail.
  headers=$(readelf -lhW "$f")
  dynamic=$(readelf -dW "$f")
  grep -q GNU_RELRO <<<"$headers" ||
    die "$name has no read-only relocations: build with scripts/release/configure.sh"
  grep -qE '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$dynamic" ||
    die "$name is not bound at load time: build with scripts/release/configure.sh"
  if [[ $f != *.so ]]; then
    grep -q 'FLAGS_1.*PIE' <<<"$dynamic" || die "$name is not position-independent"
  fi
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root dbg=$work/dbgsym
lib=$root/usr/lib/tovina-desktop
mkdir -p "$lib" "$root/usr/bin" "$root/DEBIAN" "$dbg/DEBIAN"

# The bundle without what only a tarball install uses (its installer, its bin/ launcher): dpkg
# puts the desktop files and the command in place.
(cd "$bundle" && find . -mindepth 1 -maxdepth 1 ! -name share ! -name install.sh \
  ! -name launcher.sh -exec cp -R --no-preserve=ownership {} "$lib/" \;)
printf deb > "$lib/packaged-by"
ln -s ../lib/tovina-desktop/tovina-desktop "$root/usr/bin/tovina-desktop"

share=$root/usr/share
mkdir -p "$share"
cp -R --no-preserve=ownership "$bundle/share/." "$share/"
mkdir -p "$share/man/man1" "$share/doc/tovina-desktop" "$share/keyrings"
gzip -9n < "$repo/shell/doc/tovina-desktop.1" > "$share/man/man1/tovina-desktop.1.gz"
# The notice's year is the release's.
sed "s/@YEAR@/$(date -u -d "$pub_date" +%Y)/" "$here/debian/copyright" \
  > "$share/doc/tovina-desktop/copyright"
cp "$keyring" "$share/keyrings/tovina-desktop-archive-keyring.gpg"
maintainer="Tovina <desktop@tovina.com>"
{
  echo "tovina-desktop ($version) stable; urgency=medium"
  echo
  echo "  * Tovina Desktop $version."
  echo
  echo " -- $maintainer  $(date -u -R -d "$pub_date")"
} | gzip -9n > "$share/doc/tovina-desktop/changelog.gz"

find "$root" -type d -exec chmod 755 {} +
find "$root" -type f -exec chmod 644 {} +

# Stripped binaries; their debug data go to the -dbgsym package under /usr/lib/debug/.build-id.
elves=() build_ids=()
while IFS= read -r -d '' f; do
  is_elf "$f" || continue
  check_hardened "$f"
  elves+=("$f")
  id=$(readelf -nW "$f" | sed -n 's/.*Build ID: *\([0-9a-f]\{8,\}\).*/\1/p')
  [[ -n $id ]] || die "${f#"$lib"/} has no build id"
  build_ids+=("$id")
  debug=$dbg/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
  mkdir -p "$(dirname "$debug")"
  objcopy --only-keep-debug --compress-debug-sections "$f" "$debug"
  chmod 644 "$debug"
  if [[ $f == *.so ]]; then
    strip --remove-section=.comment --remove-section=.note --strip-unneeded "$f"
  else
    strip --remove-section=.comment --remove-section=.note "$f"
    chmod 755 "$f"
  fi
  objcopy --add-gnu-debuglink="$debug" "$f"
done < <(find "$lib" -type f -print0 | sort -z)
[[ -x $lib/tovina-desktop ]] || die "$bundle holds no tovina-desktop executable"
grep -q '__[a-z_]*_chk@' <<<"$(readelf -W --dyn-syms "$lib/tovina-desktop")" ||
  die "tovina-desktop calls no fortified functions: build with scripts/release/configure.sh"

# Depends from the libraries the binaries link (the engine module and the extension included).
mkdir -p "$work/src/debian"
printf 'Source: tovina-desktop\n\nPackage: tovina-desktop\nArchitecture: amd64\n' \
  > "$work/src/debian/control"
depends=$(cd "$work/src" && dpkg-shlibdeps -O --ignore-missing-info "${elves[@]}" 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')
[[ -n $depends ]] || die "dpkg-shlibdeps found no dependencies"

install -m 755 "$here/debian/postinst" "$root/DEBIAN/postinst"
sources=$("$here/apt-source.sh" "$apt_url")
SOURCES="$sources" python3 - "$root/DEBIAN/postinst" <<'PY'
import os, sys
path = sys.argv[1]
text = open(path).read().replace("@SOURCES@", os.environ["SOURCES"])
open(path, "w").write(text)
PY
install -m 755 "$here/debian/postrm" "$root/DEBIAN/postrm"

installed_size() { du -sk --apparent-size --exclude=DEBIAN "$1" | cut -f1; }
md5sums() { (cd "$1" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z |
  xargs -0 md5sum) > "$1/DEBIAN/md5sums"; chmod 644 "$1/DEBIAN/md5sums"; }

{
  echo "Package: tovina-desktop"
  echo "Version: $version"
  echo "Architecture: amd64"
  echo "Maintainer: $maintainer"
  echo "Installed-Size: $(installed_size "$root")"
  echo "Depends: $depends"
  echo "Recommends: ca-certificates"
  echo "Section: web"
  echo "Priority: optional"
  cat "$here/debian/description"
} > "$root/DEBIAN/control"
md5sums "$root"

{
  echo "Package: tovina-desktop-dbgsym"
  echo "Source: tovina-desktop"
  echo "Version: $version"
  echo "Auto-Built-Package: debug-symbols"
  echo "Architecture: amd64"
  echo "Maintainer: $maintainer"
  echo "Installed-Size: $(installed_size "$dbg")"
  echo "Depends: tovina-desktop (= $version)"
  echo "Section: debug"
  echo "Priority: optional"
  echo "Description: debug symbols for tovina-desktop"
  echo "Build-Ids: ${build_ids[*]}"
} > "$dbg/DEBIAN/control"
# As Debian's own debug packages: the documentation is the package's.
mkdir -p "$dbg/usr/share/doc"
ln -s tovina-desktop "$dbg/usr/share/doc/tovina-desktop-dbgsym"
md5sums "$dbg"

export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(date -u -d "$pub_date" +%s)}
deb=$out/tovina-desktop_${version}_amd64.deb
dbgsym=$out/tovina-desktop-dbgsym_${version}_amd64.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
dpkg-deb --root-owner-group -Zxz --build "$dbg" "$dbgsym" >/dev/null
echo "$deb"
echo "$dbgsym"
