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

# The pasted help in lines that fit a page of 80 columns (less the 7 of the
# section's indent): an option's description is wrapped at its own column,
# any other long line below its start, 4 further in.
fit_page() {
    awk -v width=72 '
    function wrap(first, indent, text,    words, n, i, line) {
        n = split(text, words, " ")
        line = first words[1]
        for (i = 2; i <= n; i++) {
            if (length(line) + 1 + length(words[i]) > width) {
                print line
                line = indent words[i]
            } else {
                line = line " " words[i]
            }
        }
        print line
    }
    length($0) <= width { print; next }
    match($0, /^ +[^ ].*[^ ]  +/) && RLENGTH < width / 2 {
        head = substr($0, 1, RLENGTH)
        wrap(head, sprintf("%*s", RLENGTH, ""), substr($0, RLENGTH + 1))
        next
    }
    {
        match($0, /^ */)
        wrap(substr($0, 1, RLENGTH), sprintf("%*s", RLENGTH + 4, ""), substr($0, RLENGTH + 1))
    }'
}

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
        "$tool" "$name" --help | fit_page | as_roff
        echo ".fi"
    done | { echo "[COMMANDS]"; cat; } >"$commands"
    set -- "$@" --include="$commands"
fi

help2man --no-info --no-discard-stderr --version-string="$version" --name="$summary" \
    "$@" --output="$output" "$tool"
rm -f "$commands"
