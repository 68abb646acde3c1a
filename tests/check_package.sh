#!/usr/bin/env bash
# Makes the Debian package from a built tree and checks what a user installs:
# its Depends, its files, and that the desktop entry, the AppStream data, the
# manual page, the package as a whole (lintian) and the program's hardening pass
# their tools' checks.
# Usage: check_package.sh BUILD_DIR CPACK [HARDENING-CHECK OPTIONS...]
#   the options name checks that this build cannot pass by design
set -euo pipefail
build=$1 cpack=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cpack" --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
debs=("$work"/keltrune_*_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "expected one keltrune_*.deb, found: ${debs[*]}"
deb=${debs[0]}

# Depends: what the program runs with, and nothing that only the tests need.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
names=$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*//; s/[[:space:]]//g' | sort -u)
for needed in sox libsox-fmt-mp3 libtag1v5 librubberband2 libqt6core6 libqt6gui6 libqt6widgets6 libqt6multimedia6 fonts-liberation2; do
  grep -qx "$needed" <<<"$names" || fail "Depends lacks $needed"
done
for unwanted in pulseaudio pulseaudio-utils xvfb xauth desktop-file-utils appstream dpkg-dev \
                cmake ninja-build g++ qt6-base-dev qt6-multimedia-dev; do
  grep -qx "$unwanted" <<<"$names" && fail "Depends has $unwanted, which the program does not need"
done
[[ $(dpkg-deb -f "$deb" Package) == keltrune ]] || fail "package name"

# The files, as the package lists them.
listed=$(dpkg-deb -c "$deb" | awk '{print $6 ($7 ? " " $7 " " $8 : "")}')
for file in ./usr/bin/keltrune ./usr/lib/keltrune/keltrune ./usr/lib/keltrune/HAND-M.CUR ./usr/lib/keltrune/drag.ico \
            ./usr/lib/keltrune/Samples/Arpeggio.mp3 ./usr/share/applications/keltrune.desktop \
            ./usr/share/icons/hicolor/256x256/apps/keltrune.png ./usr/share/icons/hicolor/scalable/apps/keltrune.svg \
            ./usr/share/metainfo/example.keltrune.keltrune.metainfo.xml ./usr/share/man/man1/keltrune.1.gz \
            ./usr/share/doc/keltrune/copyright ./usr/share/doc/keltrune/changelog.gz; do
  grep -q "^$file\( \|$\)" <<<"$listed" || fail "the package lacks $file"
done
if grep -Eq 'test_|bench_|\.a$|/include/' <<<"$listed"; then
  fail "the package holds test or build files"
fi

# The unpacked files pass their checks, and the packed program runs.
dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/keltrune.desktop"
grep -qx 'Exec=keltrune %F' "$work/root/usr/share/applications/keltrune.desktop" || fail "desktop entry Exec"
grep -qx 'MimeType=audio/mpeg;' "$work/root/usr/share/applications/keltrune.desktop" || fail "desktop entry MimeType"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/example.keltrune.keltrune.metainfo.xml"
manual=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$work/root/usr/share/man/man1/keltrune.1.gz" 2>"$work/man.err")
[[ ! -s $work/man.err ]] || { cat "$work/man.err"; fail "the manual page has warnings"; }
for text in 'keltrune --convert' '--output-dir' '--jobs' 'EXIT STATUS' 'parallel' 'COPYRIGHT' '/usr/share/common-licenses/GPL-3'; do
  grep -qF -- "$text" <<<"$manual" || fail "the manual page does not mention $text"
done

# The licence, as Debian reads it and as the software centre shows it.
copyright=$work/root/usr/share/doc/keltrune/copyright
grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright" || fail "copyright Format"
grep -qx 'Files: \*' "$copyright" && grep -qx 'License: GPL-3+' "$copyright" || fail "copyright: not all files GPL-3+"
grep -qF '/usr/share/common-licenses/GPL-3' "$copyright" || fail "copyright does not point at the licence text"
grep -qF '<project_license>GPL-3.0-or-later</project_license>' "$work/root/usr/share/metainfo/example.keltrune.keltrune.metainfo.xml" \
  || fail "AppStream project_license"

# The changelog's top entry is this version, and its date is the release's.
changelog=$work/root/usr/share/doc/keltrune/changelog.gz
[[ $(dpkg-parsechangelog -l "$changelog" -S Version) == "$(dpkg-deb -f "$deb" Version)" ]] || fail "changelog version"
released=$(date -u -d "$(dpkg-parsechangelog -l "$changelog" -S Date)" +%F)
grep -qF "date=\"$released\"" "$work/root/usr/share/metainfo/example.keltrune.keltrune.metainfo.xml" \
  || fail "the AppStream release is not dated $released"

# Debian's own checks: lintian on the package, hardening-check on the program,
# less the checks the build names as impossible for it.
lintian --fail-on error,warning "$deb" || fail "lintian"
hardening-check "$@" "$work/root/usr/lib/keltrune/keltrune" || fail "hardening-check"

version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$work/root/usr/bin/keltrune" --version)
[[ $version == "keltrune $(dpkg-deb -f "$deb" Version)" ]] || fail "the packed program says: $version"
echo "package ok: $(basename "$deb")"
