#!/usr/bin/env python3
"""Writes the project's CHANGELOG.md as a Debian changelog (debian/changelog).

  debian_changelog.py <CHANGELOG.md> <package> <version> <maintainer> <output>

<version> is the package's, UPSTREAM-REVISION (3.0.0.0-1); the newest section must be its
upstream version, so the package and its changelog cannot disagree. Older sections were each
packaged once, as revision 1. The release
command writes it again with the release owner's name; a test checks the committed file against it.
"""
import datetime
import re
import sys
import textwrap

HEADING = re.compile(r"^## (\S+) \((\d{4}-\d{2}-\d{2})\)\s*$")


def Sections(text):
    """[(version, date, [item, ...]), ...] in the file's order."""
    sections = []
    for line in text.splitlines():
        heading = HEADING.match(line)
        if heading:
            date = datetime.date.fromisoformat(heading.group(2))
            sections.append((heading.group(1), date, []))
        elif line.startswith("## "):
            raise ValueError(f"not a version heading: {line!r} (expected '## VERSION (YYYY-MM-DD)')")
        elif not sections:
            continue
        elif line.startswith("- "):
            sections[-1][2].append(line[2:].strip())
        elif line.startswith("  ") and line.strip() and sections[-1][2]:
            sections[-1][2][-1] += " " + line.strip()
        elif line.strip():
            raise ValueError(f"neither an item nor its continuation: {line!r}")
    return sections


def DebianEntry(package, version, date, items, maintainer):
    lines = [f"{package} ({version}) unstable; urgency=medium", ""]
    for item in items:
        lines += textwrap.wrap(item, width=79, initial_indent="  * ", subsequent_indent="    ",
                               break_on_hyphens=False)
    when = datetime.datetime(date.year, date.month, date.day, tzinfo=datetime.timezone.utc)
    lines += ["", f" -- {maintainer}  {when.strftime('%a, %d %b %Y %H:%M:%S +0000')}", ""]
    return "\n".join(lines)


def main(argv):
    if len(argv) != 6:
        sys.exit(__doc__.strip())
    source, package, version, maintainer, output = argv[1:]
    upstream, dash, revision = version.rpartition("-")
    if not dash or not upstream or not revision:
        sys.exit(f"{version}: not a Debian version UPSTREAM-REVISION (e.g. 3.0.0.0-1)")
    with open(source, encoding="utf-8") as f:
        sections = Sections(f.read())
    if not sections:
        sys.exit(f"{source}: no version sections")
    if sections[0][0] != upstream:
        sys.exit(f"{source}: the newest section is {sections[0][0]}, the package's upstream version is {upstream}")
    for number, _, items in sections:
        if not items:
            sys.exit(f"{source}: section {number} lists no changes")
    # Sections are written newest first; their dates must say the same.
    dates = [date for _, date, _ in sections]
    if dates != sorted(dates, reverse=True):
        sys.exit(f"{source}: the sections are not newest first")
    entries = [DebianEntry(package, version if index == 0 else f"{number}-1", date, items, maintainer)
               for index, (number, date, items) in enumerate(sections)]
    with open(output, "w", encoding="utf-8") as f:
        f.write("\n".join(entries))


if __name__ == "__main__":
    main(sys.argv)
