"""Checks that the module tables of the READMEs are the one that
`torviq-sim --help` prints from the simulator's table of module kinds:
the same addresses with the same descriptions, in the same order; and that
a README's option table names the options --help lists, with the same
values, in the same order.

    check_module_docs.py --program torviq-sim README.md sim/README.md
"""
import argparse
import re
import subprocess
import sys

HELP_HEADING = "Modules (address: behaviour):"
DOC_HEADING = "| Address | Module |"
OPTION_DOC_HEADING = "| Option | Meaning |"
# `  --name VALUE   what it does` in --help.
HELP_OPTION = re.compile(r"^  (--[a-z0-9-]+(?: [A-Z:\[\]]+)?)(?:  |$)")


def help_text(program):
    return subprocess.run([program, "--help"], check=True, capture_output=True,
                          text=True).stdout.splitlines()


def help_options(text):
    """Every option --help lists, as `--name VALUE`, in order."""
    return [m.group(1) for m in map(HELP_OPTION.match, text) if m]


def help_rows(text):
    """(address, description) from the help's module list, whose rows are
    `  ADDRESS  DESCRIPTION` with continuation lines indented further."""
    start = text.index(HELP_HEADING) + 1
    rows = []
    for line in text[start:]:
        if not line.startswith("  "):
            break
        if line.startswith("   ") and rows:
            rows[-1] = (rows[-1][0], rows[-1][1] + " " + line.strip())
            continue
        address, description = line.strip().split("  ", 1)
        rows.append((address, description.strip()))
    return rows


def doc_rows(path, heading=DOC_HEADING):
    """(first cell, second cell) of each row of the table under `heading`,
    with the Markdown code marks taken out; None without such a table."""
    lines = open(path, encoding="utf-8").read().splitlines()
    if heading not in lines:
        return None
    start = lines.index(heading) + 2  # past the heading and its rule
    rows = []
    for line in lines[start:]:
        if not line.startswith("|"):
            break
        cells = [cell.strip().replace("`", "") for cell in line.strip("|").split("|")]
        rows.append((cells[0], cells[1]))
    return rows


def report_difference(doc, table, expected, found, show):
    """Prints how the table `found` in `doc` differs from `expected`, each
    entry as `show` writes it; True when they differ."""
    if found == expected:
        return False
    print(f"{doc}: the {table} table differs from --help")
    for entry in expected:
        if entry not in found:
            print(f"  missing or different: {show(entry)}")
    for entry in found:
        if entry not in expected:
            print(f"  not in --help:        {show(entry)}")
    if sorted(found) == sorted(expected):
        print("  (the entries are in another order)")
    return True


def check_options(expected, docs):
    """0 when every option table among the docs (at least one) lists the
    options of --help in its order; else 1, with what differs."""
    status = 0
    tables = 0
    for doc in docs:
        rows = doc_rows(doc, OPTION_DOC_HEADING)
        if rows is None:
            continue
        tables += 1
        found = [name for name, _ in rows]
        if report_difference(doc, "option", expected, found, lambda name: name):
            status = 1
    if tables == 0:
        print(f"no table under {OPTION_DOC_HEADING} in {', '.join(docs)}")
        return 1
    if status == 0:
        print(f"{len(expected)} options alike in --help and the option tables")
    return status


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("docs", nargs="+")
    args = parser.parse_args()
    text = help_text(args.program)
    expected = help_rows(text)
    if not expected:
        print(f"no module list in {args.program} --help")
        return 1
    status = check_options(help_options(text), args.docs)
    for doc in args.docs:
        found = doc_rows(doc)
        if found is None:
            print(f"{doc}: no table under {DOC_HEADING}")
            status = 1
            continue
        if report_difference(doc, "module", expected, found,
                             lambda row: f"| {row[0]} | {row[1]} |"):
            status = 1
    if status == 0:
        print(f"{len(expected)} module rows alike in --help and {', '.join(args.docs)}")
    return status


if __name__ == "__main__":
    sys.exit(main())
