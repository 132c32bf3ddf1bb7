#!/bin/sh
# Installs a finished build twice, as a distribution does (prefix /usr, into
# DESTDIR) and as a user does (a prefix of their own), and checks where the
# zsh completion goes in each and that the installed program is stripped.
# Usage: check_install.sh BUILD-DIR WORK-DIR PROGRAM-NAME
set -eu
build=$1 work=$2 name=$3
rm -rf "$work"

fail() { echo "FAIL: $*"; exit 1; }

DESTDIR="$work/system" cmake --install "$build" --prefix /usr >/dev/null
cmake --install "$build" --prefix "$work/local" >/dev/null

[ -f "$work/system/usr/share/zsh/vendor-completions/_$name" ] || fail "no zsh completion in /usr/share/zsh/vendor-completions"
[ -f "$work/local/share/zsh/site-functions/_$name" ] || fail "no zsh completion in PREFIX/share/zsh/site-functions"
[ ! -e "$work/system/usr/share/zsh/site-functions" ] || fail "an install under /usr also filled site-functions"
[ ! -e "$work/local/share/zsh/vendor-completions" ] || fail "an install under a prefix filled vendor-completions"

sections=$(readelf -S -W "$work/local/bin/$name")
if echo "$sections" | grep -Eq '\.symtab|\.debug_'; then
  fail "the installed program is not stripped: $(echo "$sections" | grep -E '\.symtab|\.debug_')"
fi
"$work/local/bin/$name" --version >/dev/null
