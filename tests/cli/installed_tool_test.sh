#!/usr/bin/env bash
# Installs the tool from its build folder (argument 1) into a fresh prefix
# (argument 2) and checks that the program and its manual page are there,
# that man renders the page without a warning, and that the installed
# program runs.
set -euo pipefail
build="$1"
prefix="$2"
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -x "$prefix/bin/keepwise" ] || fail "bin/keepwise is not installed"
page="$prefix/share/man/man1/keepwise.1"
[ -f "$page" ] || fail "share/man/man1/keepwise.1 is not installed"

warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man -l failed: $warnings"
[ -z "$warnings" ] || fail "man warns: $warnings"
rendered=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
for heading in NAME SYNOPSIS "INI COMMANDS" "REGISTRY COMMANDS" OPTIONS "EXIT STATUS" EXAMPLES; do
  grep -q "^$heading" <<<"$rendered" || fail "the rendered page has no $heading"
done
grep -q "Cannot write: the change cannot be saved" <<<"$rendered" || fail "the page does not give the exit codes"

"$prefix/bin/keepwise" --help | grep -q "^Usage: keepwise" || fail "the installed program gives no help"
echo "installed: $prefix/bin/keepwise and $page"
