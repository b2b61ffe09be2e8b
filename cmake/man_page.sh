#!/bin/sh
# Writes a tool's manual page with help2man from its --help; for a tool
# with commands (torviq), each command's --help becomes part of a COMMANDS
# section. FILE.h2m holds the hand-written sections (environment, see also).
#   man_page.sh OUTPUT VERSION SUMMARY TOOL FILE.h2m
set -eu

output=$1
version=$2
summary=$3
tool=$4
sections=$5
commands="$output.commands.h2m"

# Text as roff: backslashes doubled, no line taken for a request.
as_roff() {
    sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"
}

names=$("$tool" --help | awk '/^Subcommands:/ { listed = 1; next } listed && /^$/ { exit } listed { print $1 }')
set -- --include="$sections"
if [ -n "$names" ]; then
    for name in $names; do
        echo ".SS $name"
        echo ".nf"
        "$tool" "$name" --help | as_roff
        echo ".fi"
    done | { echo "[COMMANDS]"; cat; } >"$commands"
    set -- "$@" --include="$commands"
fi

help2man --no-info --no-discard-stderr --version-string="$version" --name="$summary" \
    "$@" --output="$output" "$tool"
rm -f "$commands"
