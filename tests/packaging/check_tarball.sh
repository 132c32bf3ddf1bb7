#!/bin/sh
# Makes the portable tarball from a finished build, checks that it holds the
# program, its manual page, the completions and the licence, and runs the
# program from it.
# Usage: check_tarball.sh CPackConfig.cmake PACKAGE-NAME VERSION
set -eu
config=$1 name=$2 version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*"; exit 1; }

cpack --config "$config" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
tarball=$(ls "$work/out/$name-$version-"*.tar.gz 2>/dev/null | head -n 1)
[ -n "$tarball" ] || fail "no tarball $name-$version-*.tar.gz made"
tar -tzf "$tarball" >"$work/tarball.list"
top="$name-$version-[^/]*/"
for f in "bin/$name" "share/man/man1/$name.1.gz" "share/bash-completion/completions/$name" \
         "share/zsh/site-functions/_$name" "share/doc/$name/copyright" "share/doc/$name/NEWS" \
         "share/doc/$name/main-menu.svg"; do
  grep -q "^$top$f\$" "$work/tarball.list" || fail "$f missing from the tarball: $(cat "$work/tarball.list")"
done

mkdir "$work/root"
tar -xzf "$tarball" -C "$work/root"
"$work/root/$name-$version-"*/bin/"$name" --version | grep -q "$version" || fail "$name --version does not say $version"
zcat "$work/root/$name-$version-"*/share/man/man1/"$name.1.gz" | head -n 1 | grep -q '^\.TH' ||
  fail "the manual page is not a gzipped man page"
