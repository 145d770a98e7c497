#!/bin/sh
# The manual page describes every command 'qx --help' lists, each in a
# paragraph of its own whose tag starts "\fBqx <command>\fR".
# usage: man_page_test.sh <qx binary> <qx.1>
qx=$1
page=$2
failed=0
[ -s "$page" ] || { echo "$page: missing or empty"; exit 1; }
# CLI11 lists subcommands as an indented name, blanks, then its description.
commands=$("$qx" --help | sed -n '/^[Ss][Uu][Bb][Cc][Oo][Mm][Mm][Aa][Nn][Dd][Ss]:/,/^$/p' | sed -n 's/^  \([a-z][a-z-]*\) .*/\1/p')
[ -n "$commands" ] || { echo "qx --help lists no commands"; exit 1; }
for command in $commands; do
  tag=$(printf '\\fBqx %s\\fR' "$command" | sed 's/-/\\-/g')
  if ! grep -qF -- "$tag" "$page"; then
    echo "the manual page does not describe 'qx $command'"
    failed=1
  fi
done
exit $failed
