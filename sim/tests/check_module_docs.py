"""Checks that the module tables of the READMEs are the one that
`torviq-sim --help` prints from the simulator's table of module kinds:
the same addresses with the same descriptions, in the same order.

    check_module_docs.py --program torviq-sim README.md sim/README.md
"""
import argparse
import subprocess
import sys

HELP_HEADING = "Modules (address: behaviour):"
DOC_HEADING = "| Address | Module |"


def help_rows(program):
    """(address, description) from the help's module list, whose rows are
    `  ADDRESS  DESCRIPTION` with continuation lines indented further."""
    text = subprocess.run([program, "--help"], check=True, capture_output=True,
                          text=True).stdout.splitlines()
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


def doc_rows(path):
    """(address, description) from the table under `| Address | Module |`,
    with the Markdown code marks taken out."""
    lines = open(path, encoding="utf-8").read().splitlines()
    start = lines.index(DOC_HEADING) + 2  # past the heading and its rule
    rows = []
    for line in lines[start:]:
        if not line.startswith("|"):
            break
        cells = [cell.strip().replace("`", "") for cell in line.strip("|").split("|")]
        rows.append((cells[0], cells[1]))
    return rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("docs", nargs="+")
    args = parser.parse_args()
    expected = help_rows(args.program)
    if not expected:
        print(f"no module list in {args.program} --help")
        return 1
    status = 0
    for doc in args.docs:
        found = doc_rows(doc)
        if found != expected:
            status = 1
            print(f"{doc}: the module table differs from --help")
            for row in expected:
                if row not in found:
                    print(f"  missing or different: | {row[0]} | {row[1]} |")
            for row in found:
                if row not in expected:
                    print(f"  not in --help:        | {row[0]} | {row[1]} |")
            if sorted(found) == sorted(expected):
                print("  (the rows are in another order)")
    if status == 0:
        print(f"{len(expected)} module rows alike in --help and {', '.join(args.docs)}")
    return status


if __name__ == "__main__":
    sys.exit(main())
