#!/bin/sh
# Builds the Debian source and binary packages with tools/build-deb (the orig
# tarball made from the tree, then one dpkg-buildpackage -us -uc run in a
# copy, with the unit tests in dh_auto_test), has lintian judge both
# pedantically, and checks what Debian's build must give: a 3.0 (quilt)
# source package whose orig tarball the tree makes again byte for byte; a
# program hardened, with the shared C++ runtime, stripped, its symbols in a
# -dbgsym package. Skipped (exit 77) without dpkg-buildpackage or lintian.
# Usage: check_debian_package.sh SOURCE-DIR WORK-DIR PACKAGE-NAME VERSION
set -eu
source=$1 work=$2 name=$3 version=$4

fail() { echo "FAIL: $*"; exit 1; }

for tool in dpkg-buildpackage dh lintian git; do
  command -v $tool >/dev/null || { echo "$tool not installed: the Debian package was not built"; exit 77; }
done

rm -rf "$work"
mkdir -p "$work"
log=$work/build.log

# The same tree gives the same orig tarball, a second later too.
"$source/tools/build-deb" --orig-only "$work/first"
sleep 1
"$source/tools/build-deb" --orig-only "$work/again"
cmp "$work/first/${name}_$version.orig.tar.gz" "$work/again/${name}_$version.orig.tar.gz" ||
  fail "the orig tarball came out different the second time"

JOBS=${JOBS:-4} "$source/tools/build-deb" "$work" >"$log" 2>&1 || { tail -n 60 "$log"; fail "tools/build-deb failed"; }

debian_version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
case $debian_version in
  "$version"-[1-9]*) ;;
  *) fail "the package's version $debian_version is not the project's $version with a Debian revision" ;;
esac
dsc=$work/${name}_$debian_version.dsc
grep -qx 'Format: 3.0 (quilt)' "$dsc" || fail "$(basename "$dsc") is not a 3.0 (quilt) source package"

# The unit tests ran at build time, and only they; nocheck builds none.
grep -Eq '^100% tests passed, 0 tests failed out of [0-9]{3}' "$log" ||
  fail "dh_auto_test ran no unit tests: $(grep -E 'tests (passed|failed)' "$log")"
! grep -q 'Test #[0-9]*: e2e\.' "$log" || fail "dh_auto_test ran the end-to-end tests"
for options in "" nocheck; do
  rules=$(cd "$source" && DEB_BUILD_OPTIONS=$options make -s -n -f debian/rules override_dh_auto_configure)
  case $options:$rules in
    :*-DSETUP_TESTS=ON* | nocheck:*-DSETUP_TESTS=OFF*) ;;
    *) fail "DEB_BUILD_OPTIONS=$options configures the package as $rules" ;;
  esac
done

arch=$(dpkg-architecture -qDEB_HOST_ARCH)
lintian --pedantic -E -I --fail-on error,warning,info,pedantic --tag-display-limit 0 \
  "$work/${name}_${debian_version}_$arch.changes" || fail "lintian is not content"

deb=$work/${name}_${debian_version}_$arch.deb
[ -f "$deb" ] || fail "no package $(basename "$deb"): $(ls "$work")"
[ -f "$work/${name}-dbgsym_${debian_version}_$arch.deb" ] || fail "no -dbgsym package beside it: $(ls "$work")"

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

# The licence in debian/copyright (its stand-alone paragraph, last) is
# LICENSE's, in the machine-readable form.
awk '/^License: Expat$/ { text = "" } { text = text $0 "\n" } END { printf "%s", text }' "$source/debian/copyright" |
  tail -n +2 | sed -e 's/^ \.$//' -e 's/^ //' >"$work/copyright.licence"
tail -n +5 "$source/LICENSE" | diff -u - "$work/copyright.licence" || fail "debian/copyright's licence differs from LICENSE"
