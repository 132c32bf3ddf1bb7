#!/bin/sh
# Builds the Debian package from a copy of the source tree (its build folders
# left out, as in a fresh clone) with dpkg-buildpackage, has lintian judge it
# pedantically, and checks what Debian's build must give: hardened, with the
# shared C++ runtime, stripped, its symbols in a -dbgsym package. Skipped
# (exit 77) without dpkg-buildpackage or lintian.
# Usage: check_debian_package.sh SOURCE-DIR WORK-DIR PACKAGE-NAME VERSION
set -eu
source=$1 work=$2 name=$3 version=$4

fail() { echo "FAIL: $*"; exit 1; }

for tool in dpkg-buildpackage dh lintian; do
  command -v $tool >/dev/null || { echo "$tool not installed: the Debian package was not built"; exit 77; }
done

rm -rf "$work"
mkdir -p "$work/$name-$version"
tar -C "$source" --exclude=./.git --exclude='./build*' --exclude='./obj-*' --exclude=__pycache__ -cf - . |
  tar -C "$work/$name-$version" -xf -
(cd "$work/$name-$version" && DEB_BUILD_OPTIONS="parallel=${JOBS:-4}" dpkg-buildpackage -us -uc -b) \
  >"$work/build.log" 2>&1 || { tail -n 60 "$work/build.log"; fail "dpkg-buildpackage failed"; }

arch=$(dpkg-architecture -qDEB_HOST_ARCH)
deb=$work/${name}_${version}_$arch.deb
[ -f "$deb" ] || fail "no package $(basename "$deb"): $(ls "$work")"
[ -f "$work/${name}-dbgsym_${version}_$arch.deb" ] || fail "no -dbgsym package beside it: $(ls "$work")"

lintian --pedantic -E -I --fail-on error,warning --tag-display-limit 0 "$work/${name}_${version}_$arch.changes"

dpkg-deb -c "$deb" | awk '{print $NF}' >"$work/deb.list"
for f in "usr/bin/$name" "usr/share/man/man1/$name.1.gz" "usr/share/bash-completion/completions/$name" \
         "usr/share/zsh/vendor-completions/_$name" "usr/share/doc/$name/copyright" \
         "usr/share/doc/$name/main-menu.svg"; do
  grep -q "^\./$f\$" "$work/deb.list" || fail "$f missing from the package: $(cat "$work/deb.list")"
done
dpkg-deb -x "$deb" "$work/root"
program=$work/root/usr/bin/$name
"$program" --version | grep -q "^$name $version\$" || fail "the packaged $name --version does not say $version"
readelf -d "$program" | grep -q 'NEEDED.*libstdc++' || fail "the packaged program does not use the shared C++ runtime"
readelf -d "$program" | grep -q 'FLAGS.*BIND_NOW' || fail "the packaged program is not linked with bindnow"

# The licence in debian/copyright is LICENSE's, in the machine-readable form.
sed -n '/^License: Expat$/,$p' "$source/debian/copyright" | tail -n +2 | sed -e 's/^ \.$//' -e 's/^ //' >"$work/copyright.licence"
tail -n +5 "$source/LICENSE" | diff -u - "$work/copyright.licence" || fail "debian/copyright's licence differs from LICENSE"
