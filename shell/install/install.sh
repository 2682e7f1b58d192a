#!/usr/bin/env bash
# Installs the Tovina Desktop bundle this script sits in, from an unpacked release package.
#
#   ./install.sh               for this user: the bundle in ~/.local/lib/tovina-desktop, the
#                              command ~/.local/bin/tovina-desktop, the launcher, the metainfo and
#                              the icons under ~/.local/share (what `cmake --install --prefix
#                              ~/.local` makes); the shell then updates itself
#   ./install.sh --system      for every user, as root: the bundle in /opt/tovina-desktop, the
#                              link and the desktop files under /usr/local
#   ./install.sh --uninstall [--system]
#                              removes what the install made, and nothing else
#
# The list of what was installed is kept in <prefix>/share/tovina-desktop/installed-files,
# outside the bundle: an update replaces the bundle folder whole.
set -euo pipefail
umask 022

die() {
  echo "install.sh: $*" >&2
  exit 1
}

system= uninstall=
for arg in "$@"; do
  case "$arg" in
    --system) system=1 ;;
    --uninstall) uninstall=1 ;;
    -h | --help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) die "unknown argument: $arg (see --help)" ;;
  esac
done

if [[ -n $system ]]; then
  [[ $(id -u) -eq 0 ]] || die "--system needs root: sudo $0 $*"
  prefix=/usr/local
  bundle=/opt/tovina-desktop
  link_target=$bundle/tovina-desktop
else
  [[ -n ${HOME:-} && -d $HOME ]] || die "HOME names no folder"
  prefix=$HOME/.local
  bundle=$prefix/lib/tovina-desktop
fi
link=$prefix/bin/tovina-desktop
record_dir=$prefix/share/tovina-desktop
record=$record_dir/installed-files
lock="$(dirname "$bundle")/.tovina-desktop.update-lock"

[[ $prefix != *$'\n'* && $prefix != *$'\r'* ]] || die "the install folder must not hold a line break: $prefix"

# The record's lines: "bundle PATH", "file PATH" or "dir PATH" (a folder the install made, removed
# again when empty). Written last, so a failed install leaves the previous record.
remove_recorded() {
  local kind path dirs=()
  while IFS=' ' read -r kind path; do
    case "$kind" in
      bundle)
        # Only a folder that still holds the shell: never a folder someone put there since.
        if [[ -d $path && ! -L $path && -e $path/tovina-desktop ]]; then rm -rf -- "$path"; fi ;;
      file) rm -f -- "$path" ;;
      dir) dirs=("$path" "${dirs[@]}") ;;
    esac
  done < "$record"
  rm -f -- "$record" "$lock"
  dirs=("$record_dir" "${dirs[@]}")
  local d
  for d in "${dirs[@]}"; do rmdir -- "$d" 2>/dev/null || true; done
}

if [[ -n $uninstall ]]; then
  [[ -f $record ]] || die "nothing installed by install.sh here (no $record)"
  remove_recorded
  echo "Tovina Desktop removed from $prefix"
  exit 0
fi

source=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd -P)
[[ -x $source/tovina-desktop && -x $source/launcher.sh && -d $source/share ]] ||
  die "$source holds no Tovina Desktop bundle: run the install.sh of an unpacked release"
if [[ -e $bundle && $(cd "$bundle" && pwd -P) == "$source" ]]; then
  die "this is the installed bundle; run the install.sh of the release you unpacked"
fi

made_dirs=()
make_dir() {
  local d=$1 missing=()
  while [[ ! -d $d ]]; do
    missing=("$d" "${missing[@]}")
    d=$(dirname "$d")
  done
  for d in "${missing[@]}"; do
    mkdir -- "$d"
    made_dirs+=("$d")
  done
}

# The launcher entry names the command by its full path, quoted as launcher entries quote arguments, so
# it starts the shell whether or not the bin folder is on PATH.
exec_value() {
  local v=${1//%/%%}
  if [[ $v =~ [][[:space:]\"\'\\\>\<~\|\&\;\$\*\?#\(\)\`] ]]; then
    v=${v//\\/\\\\}
    v=${v//\"/\\\"}
    v=${v//\`/\\\`}
    v=${v//\$/\\\$}
    v="\"$v\""
  fi
  printf '%s' "${v//\\/\\\\}"
}

# The new bundle goes in beside the old one and takes its place by two renames, so a failed copy
# leaves the old install as it was.
parent=$(dirname "$bundle")
make_dir "$parent"
staged=$(mktemp -d "$parent/.tovina-desktop.installing.XXXXXX")
trap 'rm -rf -- "$staged"' EXIT
cp -R -- "$source/." "$staged/"
chmod 755 "$staged"

old_record=
if [[ -f $record ]]; then
  old_record=$(mktemp)
  cp -- "$record" "$old_record"
fi
if [[ -e $bundle || -L $bundle ]]; then
  replaced="$parent/.tovina-desktop.replaced.$$"
  mv -T -- "$bundle" "$replaced"
  mv -T -- "$staged" "$bundle"
  rm -rf -- "$replaced"
else
  mv -T -- "$staged" "$bundle"
fi
trap - EXIT

files=()
make_dir "$(dirname "$link")"
if [[ -n $system ]]; then
  ln -sfn -- "$link_target" "$link"
else
  # As cmake --install: a launcher beside lib/ that also puts back a bundle an update cut off.
  rm -f -- "$link"
  cp -- "$source/launcher.sh" "$link"
  chmod 755 "$link"
fi
files+=("$link")

# Everything under the bundle's share/ but the catalogues of its texts, which the shell reads
# from the bundle.
while IFS= read -r -d '' item; do
  rel=${item#"$source/share/"}
  dest=$prefix/share/$rel
  make_dir "$(dirname "$dest")"
  if [[ $rel == applications/tovina-desktop.desktop ]]; then
    exec_line="Exec=$(exec_value "$link")"
    tmp=$(mktemp "$dest.XXXXXX")
    while IFS= read -r line || [[ -n $line ]]; do
      if [[ $line == Exec=tovina-desktop ]]; then line=$exec_line; fi
      printf '%s\n' "$line"
    done < "$item" > "$tmp"
    chmod 644 "$tmp"
    mv -f -- "$tmp" "$dest"
  else
    cp -f -- "$item" "$dest"
  fi
  files+=("$dest")
done < <(find "$source/share" -path "$source/share/locale" -prune -o -type f -print0 | sort -z)

make_dir "$record_dir"
{
  if [[ -n $old_record ]]; then
    # Folders an earlier install made stay on the list.
    grep '^dir ' "$old_record" || true
  fi
  for d in "${made_dirs[@]}"; do printf 'dir %s\n' "$d"; done
  printf 'bundle %s\n' "$bundle"
  for f in "${files[@]}"; do printf 'file %s\n' "$f"; done
} | awk '!seen[$0]++' > "$record.new"
if [[ -n $old_record ]]; then
  # Files of the earlier install that this one does not have any more.
  grep '^file ' "$old_record" | while IFS=' ' read -r _ path; do
    grep -qxF "file $path" "$record.new" || rm -f -- "$path"
  done
  rm -f -- "$old_record"
fi
mv -f -- "$record.new" "$record"

echo "Tovina Desktop installed: $link"
if [[ -z $system && :$PATH: != *:$prefix/bin:* ]]; then
  echo "($prefix/bin joins PATH at your next login; the launcher works now)"
fi
