#!/usr/bin/env bash
# Checks the Debian package that scripts/package.sh built, in a throw-away folder:
#   dpkg-deb --info     name, version, architecture, section, maintainer, description,
#                       Recommends, and Depends naming the libraries the programs link
#                       (libargon2 only while a program links it: the library takes its
#                       archive); the conffiles and postrm;
#   dpkg-deb --contents every file the package must hold, nothing under /usr/local, /home or
#                       /tmp, everything root's, 0755 for programs and folders, 0644 for data;
#   lintian             no error (dir-or-file-in-etc-opt is overridden by the package), and
#                       every warning named in packaging/lintian-warnings.md;
#   appstreamcli validate --no-net, desktop-file-validate, the manifests for every user;
#   and each program unpacked with dpkg-deb -x, run with --version and no display.
# Usage: scripts/check-package.sh [PACKAGE] (default: the one in build-package/)
set -euo pipefail
cd "$(dirname "$0")/.."
source_folder="$PWD"

package="${1:-}"
if [ -z "$package" ]; then
  package="$(ls build-package/corvanta_*.deb 2>/dev/null | head -n 1 || true)"
fi
if [ ! -f "$package" ]; then
  echo "check-package.sh: no package (scripts/package.sh builds one)" >&2
  exit 1
fi
package="$(realpath "$package")"

version="$(sed -n 's/^project(Corvanta VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
architecture="$(dpkg --print-architecture)"
work="$(mktemp -d "${TMPDIR:-/tmp}/corvanta-package-XXXXXX")"
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

# ---- the control file ------------------------------------------------------------------------
field() { dpkg-deb --field "$package" "$1"; }
[ "$(basename "$package")" = "corvanta_${version}_${architecture}.deb" ] || fail "file name $(basename "$package")"
[ "$(field Package)" = corvanta ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), not $version"
[ "$(field Architecture)" = "$architecture" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[ "$(field Priority)" = optional ] || fail "Priority: $(field Priority)"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
[ "$(field Recommends)" = "gnome-keyring | keepassxc, polkitd, polkit-1-auth-agent" ] ||
  fail "Recommends: $(field Recommends)"
[ -z "$(field Homepage)" ] || fail "a Homepage: $(field Homepage)"
description="$(field Description)"
[ "$(printf '%s\n' "$description" | head -n 1)" = "end-to-end encrypted password manager" ] ||
  fail "Description's first line: $(printf '%s\n' "$description" | head -n 1)"
# Two paragraphs: one line of " ." between them.
[ "$(printf '%s\n' "$description" | grep -c '^ \.$')" = 1 ] || fail "the Description is not two paragraphs"

dpkg-deb --info "$package" >"$work/info"
depends="$(field Depends)"
for library in libqt6core6 libqt6gui6 libqt6widgets6 libqt6dbus6 libqt6network6 libqt6svg6 libssl3 \
  libsecret-1-0 libnettle8 libssh-4 'libcurl4|libcurl3t64'; do
  printf '%s\n' "$depends" | tr ',' '\n' | grep -Eq "^ *(${library})( |$)" || fail "Depends names no $library: $depends"
done

mkdir "$work/control"
dpkg-deb --control "$package" "$work/control"
for folder in /etc/chromium/native-messaging-hosts /etc/opt/chrome/native-messaging-hosts \
  /etc/opt/edge/native-messaging-hosts; do
  grep -qx "$folder/com.corvanta.host.json" "$work/control/conffiles" || fail "not a conffile: $folder"
done
[ -x "$work/control/postrm" ] && grep -q purge "$work/control/postrm" || fail "no postrm that purges"

# ---- the contents ----------------------------------------------------------------------------
dpkg-deb --contents "$package" >"$work/contents"
programs=(usr/bin/Corvanta usr/bin/corvanta-autofill usr/bin/KRVHost usr/libexec/corvanta/krvhost-clipboard)
data=(
  usr/share/applications/com.corvanta.Corvanta.desktop
  usr/share/icons/hicolor/scalable/apps/com.corvanta.Corvanta.svg
  usr/share/polkit-1/actions/com.corvanta.policy
  usr/share/metainfo/com.corvanta.Corvanta.metainfo.xml
  usr/share/man/man1/Corvanta.1.gz usr/share/man/man1/corvanta-autofill.1.gz usr/share/man/man1/KRVHost.1.gz
  usr/share/doc/corvanta/copyright usr/share/doc/corvanta/changelog.gz
  usr/share/lintian/overrides/corvanta
  etc/chromium/native-messaging-hosts/com.corvanta.host.json
  etc/opt/chrome/native-messaging-hosts/com.corvanta.host.json
  etc/opt/edge/native-messaging-hosts/com.corvanta.host.json
)
declare -A mode
while read -r permissions owner _size _date _time path _rest; do
  path="${path#./}"
  [ -n "$path" ] || continue
  mode["$path"]="$permissions"
  [ "$owner" = root/root ] || fail "$path belongs to $owner"
  case "/$path" in
    /usr/local/* | /home/* | /tmp/*) fail "installs under /usr/local, /home or /tmp: $path" ;;
  esac
  case "$permissions" in
    d*) [ "$permissions" = drwxr-xr-x ] || fail "folder $path is $permissions" ;;
  esac
done <"$work/contents"
for path in "${programs[@]}"; do
  [ "${mode[$path]:-missing}" = -rwxr-xr-x ] || fail "program $path: ${mode[$path]:-missing}"
done
for path in "${data[@]}"; do
  [ "${mode[$path]:-missing}" = -rw-r--r-- ] || fail "file $path: ${mode[$path]:-missing}"
done
for path in "${!mode[@]}"; do
  case "${mode[$path]}" in
    -*)
      case " ${programs[*]} ${data[*]} " in
        *" $path "*) ;;
        *) fail "a file nobody expects: $path" ;;
      esac
      ;;
  esac
done

# ---- unpacked --------------------------------------------------------------------------------
root="$work/root"
dpkg-deb -x "$package" "$root"

# Each program answers --version with no display, session bus or vault of its own.
mkdir "$work/home"
for program in "${programs[@]}"; do
  name="$(basename "$program")"
  said="$(env -i PATH=/usr/bin:/bin HOME="$work/home" "$root/$program" --version 2>&1)" ||
    fail "$name --version exited $?"
  [ "$said" = "$name $version" ] || fail "$name --version said: $said"
  # Stripped: no symbol table left.
  readelf -S "$root/$program" | grep -q '\.symtab' && fail "$name is not stripped"
done
[ -z "$(ls -A "$work/home")" ] || fail "--version left files in HOME: $(ls -A "$work/home")"

# Depends names libargon2 whenever a program links its shared library (the derivation links the
# archive, whose own steps it runs on threads of its own).
for program in "${programs[@]}"; do
  if readelf -d "$root/$program" | grep -q 'NEEDED.*\[libargon2\.so'; then
    printf '%s\n' "$depends" | grep -Eq '(^|, )libargon2-1( |,|$)' || fail "$program links libargon2; Depends: $depends"
  fi
done

desktop-file-validate "$root/usr/share/applications/com.corvanta.Corvanta.desktop" >"$work/desktop" 2>&1 ||
  fail "desktop-file-validate: $(cat "$work/desktop")"
grep -qx 'Exec="/usr/bin/Corvanta"\|Exec=/usr/bin/Corvanta' "$root/usr/share/applications/com.corvanta.Corvanta.desktop" ||
  fail "the desktop entry does not start /usr/bin/Corvanta"
appstreamcli validate --no-net "$root/usr/share/metainfo/com.corvanta.Corvanta.metainfo.xml" >"$work/appstream" 2>&1 ||
  fail "appstreamcli validate: $(cat "$work/appstream")"
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/com.corvanta.Corvanta.metainfo.xml" ||
  fail "the metainfo has no release $version"
zcat "$root/usr/share/doc/corvanta/changelog.gz" | head -n 1 | grep -q "^corvanta ($version)" ||
  fail "the changelog's top entry is not $version"
for manifest in "$root"/etc/chromium/native-messaging-hosts/com.corvanta.host.json \
  "$root"/etc/opt/{chrome,edge}/native-messaging-hosts/com.corvanta.host.json; do
  [ -f "$manifest" ] || continue
  /usr/bin/python3 -c '
import json, sys
m = json.load(open(sys.argv[1]))
assert m["name"] == "com.corvanta.host" and m["path"] == "/usr/bin/KRVHost" and m["type"] == "stdio", m
assert len(m["allowed_origins"]) == 1 and m["allowed_origins"][0].startswith("chrome-extension://"), m
' "$manifest" || fail "manifest ${manifest#"$root"}"
done

# ---- lintian ---------------------------------------------------------------------------------
# Errors fail; each warning left must be named, with its reason, beside the packaging.
lintian --no-cfg --show-overrides --fail-on none "$package" >"$work/lintian" 2>&1 ||
  fail "lintian did not run: $(cat "$work/lintian")"
while read -r kind _package tag rest; do
  case "$kind" in
    E:) fail "lintian error: $tag $rest" ;;
    W:) grep -q "^- \`$tag\`" "$source_folder/packaging/lintian-warnings.md" ||
      fail "lintian warning not listed in packaging/lintian-warnings.md: $tag $rest" ;;
  esac
done <"$work/lintian"
grep -q '^O: corvanta: dir-or-file-in-etc-opt' "$work/lintian" ||
  fail "lintian did not use the package's override of dir-or-file-in-etc-opt"

if [ "$failures" -gt 0 ]; then
  echo "check-package.sh: $failures failures in $(basename "$package")" >&2
  exit 1
fi
echo "check-package.sh: $(basename "$package") holds the programs, their data and the manifests as expected;" \
  "lintian, appstreamcli and desktop-file-validate accept it; every program answers --version"
