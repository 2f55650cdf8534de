#!/bin/sh
# Builds the Debian package with CPack into a folder of its own and checks its name, its files and
# that dpkg-shlibdeps filled in the library dependencies. Exit 77 (skipped) without dpkg-deb.
# Usage: deb_contents.sh BUILD_DIR VERSION
set -eu
build_dir=$1
version=$2
if ! command -v dpkg-deb >/dev/null || ! command -v dpkg-shlibdeps >/dev/null; then
    echo "dpkg-deb or dpkg-shlibdeps missing: the package is not checked"
    exit 77
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1 || {
    cat "$out/cpack.log"
    exit 1
}
deb="$out/treebrace_${version}_$(dpkg --print-architecture).deb"
if [ ! -f "$deb" ]; then
    echo "missing: $deb"
    ls "$out"
    exit 1
fi
dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' >"$out/files"
status=0
for f in /usr/bin/treebrace /usr/bin/treebrace-json \
    /usr/share/applications/treebrace.desktop \
    /usr/share/icons/hicolor/scalable/apps/treebrace.svg \
    /usr/share/icons/hicolor/128x128/apps/treebrace.png \
    /usr/share/metainfo/org.treebrace.Treebrace.metainfo.xml \
    /usr/share/man/man1/treebrace.1 /usr/share/man/man1/treebrace-json.1; do
    if ! grep -qx "$f" "$out/files"; then
        echo "not in the package: $f"
        status=1
    fi
done
depends=$(dpkg-deb -f "$deb" Depends)
for d in libqt6widgets6 libqscintilla2-qt6 libc6 qt6-qpa-plugins; do
    case "$depends" in
    *"$d"*) ;;
    *)
        echo "Depends lacks $d: $depends"
        status=1
        ;;
    esac
done
[ "$(dpkg-deb -f "$deb" Package)" = treebrace ] || { echo "wrong package name"; status=1; }
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || { echo "wrong version"; status=1; }
if [ $status -ne 0 ]; then
    echo "package files:"
    cat "$out/files"
fi
exit $status
