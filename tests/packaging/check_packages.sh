#!/bin/sh
# Makes the Debian package and the tarball from a finished build, checks that
# each holds the program, its manual page, the completions, the licence and
# the screen pictures,
# runs the packaged program, and has lintian judge the .deb (skipped, exit 77,
# when lintian is not installed).
# Usage: check_packages.sh CPackConfig.cmake PACKAGE-NAME VERSION MAINTAINER
set -eu
config=$1 name=$2 version=$3 maintainer=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$config" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }

fail() { echo "FAIL: $*"; exit 1; }

expect_files() {  # LISTING-FILE PREFIX
  for f in bin/setup share/man/man1/setup.1.gz share/bash-completion/completions/setup \
           share/zsh/vendor-completions/_qor_setup "share/doc/$name/copyright" "share/doc/$name/changelog.gz" \
           "share/doc/$name/main-menu.svg"; do
    grep -q "$2$f\$" "$1" || fail "$f missing from $(basename "$1" .list): $(cat "$1")"
  done
}

tarball=$(ls "$work/out/$name-$version-"*.tar.gz 2>/dev/null | head -n 1)
[ -n "$tarball" ] || fail "no tarball $name-$version-*.tar.gz made"
tar -tzf "$tarball" >"$work/tarball.list"
expect_files "$work/tarball.list" "$name-$version-[^/]*/"

command -v dpkg-deb >/dev/null || { echo "dpkg-deb not installed: the Debian package was not checked"; exit 77; }
deb=$(ls "$work/out/${name}_${version}_"*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no Debian package ${name}_${version}_*.deb made"
dpkg-deb -c "$deb" | awk '{print $NF}' >"$work/deb.list"
expect_files "$work/deb.list" "^\./usr/"
dpkg-deb -f "$deb" Package Version Depends

# The stripped program from the package still starts and knows its version.
dpkg-deb -x "$deb" "$work/root"
"$work/root/usr/bin/setup" --version | grep -q "$version" || fail "packaged setup --version does not say $version"
zcat "$work/root/usr/share/man/man1/setup.1.gz" | head -n 1 | grep -q '^\.TH' || fail "manual page is not a gzipped man page"

command -v lintian >/dev/null || { echo "lintian not installed: the Debian package was not judged"; exit 77; }
lintian --fail-on error --tag-display-limit 0 "$deb"
