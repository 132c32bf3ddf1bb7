#!/bin/sh
# Makes the portable tarball from a finished build, checks that it holds the
# program, its manual page, the completions and the licence, runs the program
# from it, and holds the README to the glibc it needs. Made again a second
# later, with no SOURCE_DATE_EPOCH given, it is the same to the byte, its
# files stamped with the time of the source tree's last commit.
# Usage: check_tarball.sh CPackConfig.cmake PACKAGE-NAME VERSION SOURCE-DIR
set -eu
config=$1 name=$2 version=$3 source=$4
unset SOURCE_DATE_EPOCH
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
# The README tells which glibc the program needs: the newest symbol version it asks for.
glibc=$(objdump -T "$work/root/$name-$version-"*/bin/"$name" | grep -o 'GLIBC_[0-9.]*' | sort -Vu | tail -n 1)
grep -q "glibc ${glibc#GLIBC_} or later" "$source/README.md" ||
  fail "the README does not say that the tarball's program needs glibc ${glibc#GLIBC_} or later"

if command -v git >/dev/null && git -C "$source" rev-parse --git-dir >/dev/null 2>&1; then
  sleep 1
  cpack --config "$config" -B "$work/again" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
  cmp "$tarball" "$work/again/$(basename "$tarball")" || fail "the tarball came out different the second time"
  committed=$(TZ=UTC git -C "$source" log -1 --date=format-local:'%Y-%m-%d %H:%M:%S' --format=%cd)
  stamped=$(TZ=UTC tar --full-time -tvzf "$tarball" --wildcards "*/bin/$name" | awk '{print $4, $5}')
  [ "$stamped" = "$committed" ] || fail "bin/$name is stamped $stamped, not with the last commit's time $committed"
fi
