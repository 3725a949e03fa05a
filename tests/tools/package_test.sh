#!/usr/bin/env bash
# Makes the Debian package and checks it as installed. The package comes from
#   package_test.sh --package DIR   scripts/package run into DIR (a release build
#                                   of its own there, two jobs; again later, only
#                                   what changed is built)
#   package_test.sh BUILD           cpack in an existing build folder
# Checked:
#   - it holds the program's folder, the bin/ links, the menu entry, the icon
#     in the folder of its real size, the metainfo and the udev rule;
#   - the menu entry and the metainfo pass desktop-file-validate and
#     appstreamcli validate as packaged, and name each other and the icon;
#   - its postinst and postrm end with 0 where udev does not run;
#   - unpacked into a private root, the program started through bin/ shows its
#     window and links the virtual keyboard, and m640ctl finds the audio
#     library in SDK/ beside it;
#   - `cmake --install` honours DESTDIR and a prefix of the user's.
set -u
BUILD="$1"
. "$(dirname "$0")/x_desktop.sh"
x_desktop_enter "$0" "$@"
x_desktop_home

fail() {
    echo "FAIL: $*"
    for f in "$work"/*.log; do
        [ -f "$f" ] && { echo "--- $f"; tail -n 30 "$f"; }
    done
    exit 1
}
for tool in cpack dpkg-deb desktop-file-validate appstreamcli file; do
    command -v "$tool" >/dev/null || fail "$tool is missing; scripts/install-deps installs it"
done

id=io.github.m640arcone.configcentre
if [ "$BUILD" = --package ]; then
    BUILD=$2
    CMAKE_BUILD_PARALLEL_LEVEL=2 "$(dirname "$0")/../../scripts/package" "$BUILD" \
        > "$work/package.log" 2>&1 || fail "scripts/package failed"
    debs=("$(tail -n 1 "$work/package.log")")
else
    [ -f "$BUILD/CPackConfig.cmake" ] || fail "$BUILD has no CPackConfig.cmake"
    cpack --config "$BUILD/CPackConfig.cmake" -G DEB -B "$work/pkg" > "$work/cpack.log" 2>&1 ||
        fail "cpack failed"
    debs=("$work"/pkg/m640-arc-one_*.deb)
fi
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "no m640-arc-one_*.deb was made"
deb=${debs[0]}

# What the package holds (dpkg-deb -c prints links as "name -> target").
dpkg-deb -c "$deb" | awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' > "$work/contents"
for entry in \
    "./usr/lib/m640-arc-one/m640-arc-one" \
    "./usr/lib/m640-arc-one/m640ctl" \
    "./usr/lib/m640-arc-one/SDK/osConfLib.so" \
    "./usr/lib/m640-arc-one/skin/res.xml" \
    "./usr/lib/m640-arc-one/DefaultData/default_light.json" \
    "./usr/bin/m640-arc-one -> ../lib/m640-arc-one/m640-arc-one" \
    "./usr/bin/m640ctl -> ../lib/m640-arc-one/m640ctl" \
    "./usr/share/applications/m640-arc-one.desktop" \
    "./usr/share/metainfo/$id.metainfo.xml" \
    "./usr/lib/udev/rules.d/70-m640-arc-one.rules"; do
    grep -qxF "$entry" "$work/contents" || fail "the package lacks $entry"
done
icon=$(grep -xE '\./usr/share/icons/hicolor/[0-9]+x[0-9]+/apps/m640-arc-one\.png' "$work/contents")
[ -n "$icon" ] || fail "the package lacks the icon in share/icons/hicolor/*/apps"
if grep -q '^\./usr/lib/m640-arc-one/desktop/' "$work/contents"; then
    fail "the menu entry's sources are in the program's folder"
fi

dpkg-deb -f "$deb" Package Depends > "$work/control"
grep -qx 'Package: m640-arc-one' "$work/control" || fail "the package is not named m640-arc-one"
grep -q 'libqt6widgets6' "$work/control" || fail "the package does not depend on Qt's widgets"

# Its scripts where udev is missing, and where udevadm fails (no udevd).
dpkg-deb -e "$deb" "$work/control-files"
mkdir -p "$work/failing-udevadm"
printf '#!/bin/sh\nexit 1\n' > "$work/failing-udevadm/udevadm" && chmod +x "$work/failing-udevadm/udevadm"
for script in postinst:configure postrm:remove postrm:purge; do
    file=$work/control-files/${script%%:*}
    [ -x "$file" ] || fail "the package has no ${script%%:*}"
    PATH=/nonexistent /bin/sh "$file" "${script#*:}" || fail "$script fails without udevadm"
    PATH=$work/failing-udevadm:/usr/bin:/bin /bin/sh "$file" "${script#*:}" ||
        fail "$script fails when udevadm does"
done

# The files as packaged.
root=$work/root
dpkg-deb -x "$deb" "$root"
size=$(file -b "$root${icon#.}" | grep -oE '[0-9]+ x [0-9]+' | tr -d ' ')
[ "$icon" = "./usr/share/icons/hicolor/$size/apps/m640-arc-one.png" ] ||
    fail "the icon of $size is in $icon"
desktop=$root/usr/share/applications/m640-arc-one.desktop
desktop-file-validate "$desktop" > "$work/desktop-validate.log" 2>&1 ||
    fail "desktop-file-validate refuses the menu entry"
grep -qE ': (error|warning): ' "$work/desktop-validate.log" &&
    fail "desktop-file-validate warns about the menu entry"
appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/$id.metainfo.xml" \
    > "$work/appstream-validate.log" 2>&1 || fail "appstreamcli validate refuses the metainfo"
grep -qx 'Icon=m640-arc-one' "$desktop" || fail "the menu entry names another icon"
grep -qx 'Exec=m640-arc-one' "$desktop" || fail "the menu entry starts another program"
# The tree as a whole: the metainfo's launchable is the menu entry packaged.
appstreamcli validate-tree --no-net "$root" > "$work/appstream-tree.log" 2>&1 ||
    fail "appstreamcli validate-tree refuses the package's files"
version=$(dpkg-deb -f "$deb" Version)
grep -qF "<release version=\"$version\"" "$root/usr/share/metainfo/$id.metainfo.xml" ||
    fail "the metainfo's release is not the package's version $version"

# The program from the unpacked tree, through its bin/ link: the window shows
# and the keyboard's page is made from the skin and the default data found
# beside the binary.
export M640_VIRTUAL_DEVICES=keyboard
APP=$root/usr/bin/m640-arc-one
start_program "$work/app.log"
for _ in $(seq 1 200); do
    grep -q "entry keyboard shown" "$work/app.log" && break
    kill -0 "$app" 2>/dev/null || fail "the program ended"
    sleep 0.1
done
grep -q "entry keyboard shown" "$work/app.log" || fail "the installed program did not link the keyboard"
grep -q "could not be read" "$work/app.log" && fail "the installed program misses its skin"
kill "$app"
wait "$app" 2>/dev/null
echo "PASS: the program installed from the package shows its window and links the keyboard"

# m640ctl through its link: the devices, and the audio library in SDK/.
out=$("$root/usr/bin/m640ctl" list 2>&1)
echo "$out" | grep -q '^slot 0 320f:511b .*virtual/keyboard' || fail "m640ctl list: $out"
state=$work/state
mkdir -p "$state"
out=$(M640_VIRTUAL_DEVICES=headset M640_VIRTUAL_STATE="$state" "$root/usr/bin/m640ctl" headset status 2>&1) ||
    fail "m640ctl headset status: $out"
echo "$out" | grep -q '^features: ' || fail "m640ctl headset status: $out"

# cmake --install under DESTDIR, and into a prefix of the user's: the links
# reach the binaries in both.
DESTDIR=$work/dest cmake --install "$BUILD" --prefix "$work/usr" > "$work/install-dest.log" 2>&1 ||
    fail "cmake --install with DESTDIR failed"
[ ! -e "$work/usr" ] || fail "cmake --install wrote outside DESTDIR"
[ -x "$work/dest$work/usr/bin/m640ctl" ] || fail "DESTDIR: bin/m640ctl does not reach the binary"
cmake --install "$BUILD" --prefix "$work/local" > "$work/install-local.log" 2>&1 ||
    fail "cmake --install --prefix failed"
for f in bin/m640-arc-one bin/m640ctl lib/m640-arc-one/SDK/osConfLib.so \
    share/applications/m640-arc-one.desktop lib/udev/rules.d/70-m640-arc-one.rules; do
    [ -e "$work/local/$f" ] || fail "cmake --install --prefix: no $f"
done
"$work/local/bin/m640ctl" list 2>/dev/null | grep -q 'virtual/keyboard' || fail "m640ctl from the prefix lists no keyboard"
echo "PASS: package contents, validators, postinst/postrm, installed program and m640ctl, cmake --install"
