#!/usr/bin/env python3
"""Writes the user manual: the README's sections for users as one HTML page, which the
program's Help menu opens in the desktop's browser.

Usage: make_manual.py README.md OUTPUT.html

Only the Markdown that the README uses is understood: headings, paragraphs, numbered and
bulleted lists, tables, fenced code, `code`, **bold** and [links](...).
"""
import html
import re
import sys

# The README's sections for users, in the README's order; the rest is for developers.
USER_SECTIONS = [
    "First steps",
    "Keys",
    "Finding",
    "Dragging",
    "Running it",
    "Where the program keeps its files",
]

STYLE = """
body { font-family: sans-serif; line-height: 1.45; max-width: 56em; margin: 2em auto; padding: 0 1em; }
table { border-collapse: collapse; margin: 1em 0; }
th, td { border: 1px solid #999; padding: 0.3em 0.6em; text-align: left; vertical-align: top; }
th { background: #eee; }
code, pre { font-family: monospace; }
pre { background: #f4f4f4; padding: 0.6em; overflow-x: auto; }
nav li { margin: 0.2em 0; }
"""


def inline(text):
    parts = re.split(r"(`[^`]*`)", text)
    out = []
    for part in parts:
        if part.startswith("`") and part.endswith("`") and len(part) >= 2:
            out.append("<code>" + html.escape(part[1:-1]) + "</code>")
            continue
        part = html.escape(part, quote=False)
        part = re.sub(r"\*\*(.+?)\*\*", r"<strong>\1</strong>", part)
        part = re.sub(r"\[([^\]]+)\]\(([^)\s]+)\)", r'<a href="\2">\1</a>', part)
        out.append(part)
    return "".join(out)


def anchor(title):
    return re.sub(r"[^a-z0-9]+", "-", title.lower()).strip("-")


def sections(readme):
    """The README's "## " sections: title to lines."""
    found = {}
    title = None
    for line in readme.splitlines():
        if line.startswith("## "):
            title = line[3:].strip()
            found[title] = []
        elif line.startswith("# "):
            title = None
        elif title is not None:
            found[title].append(line)
    return found


def table(lines):
    rows = [[cell.strip() for cell in line.strip().strip("|").split("|")] for line in lines]
    out = ["<table>", "<tr>" + "".join("<th>" + inline(c) + "</th>" for c in rows[0]) + "</tr>"]
    for row in rows[2:]:
        out.append("<tr>" + "".join("<td>" + inline(c) + "</td>" for c in row) + "</tr>")
    out.append("</table>")
    return out


def blocks(lines):
    """HTML for the lines of one section."""
    out = []
    i = 0
    while i < len(lines):
        line = lines[i]
        if not line.strip():
            i += 1
        elif line.startswith("```"):
            j = i + 1
            while j < len(lines) and not lines[j].startswith("```"):
                j += 1
            out.append("<pre><code>" + html.escape("\n".join(lines[i + 1:j])) + "</code></pre>")
            i = j + 1
        elif line.startswith("|"):
            j = i
            while j < len(lines) and lines[j].startswith("|"):
                j += 1
            out.extend(table(lines[i:j]))
            i = j
        elif re.match(r"(\d+\.|-) ", line):
            ordered = not line.startswith("- ")
            items = []
            while i < len(lines) and (re.match(r"(\d+\.|-) ", lines[i]) or (lines[i].startswith(" ") and items)):
                if lines[i].startswith(" "):
                    items[-1] += " " + lines[i].strip()
                else:
                    items.append(re.sub(r"^(\d+\.|-) ", "", lines[i]))
                i += 1
            tag = "ol" if ordered else "ul"
            out.append("<%s>" % tag)
            out.extend("<li>" + inline(item) + "</li>" for item in items)
            out.append("</%s>" % tag)
        else:
            paragraph = []
            while i < len(lines) and lines[i].strip() and not lines[i].startswith(("|", "```")) \
                    and not re.match(r"(\d+\.|-) ", lines[i]):
                paragraph.append(lines[i].strip())
                i += 1
            out.append("<p>" + inline(" ".join(paragraph)) + "</p>")
    return out


def manual(readme):
    found = sections(readme)
    missing = [title for title in USER_SECTIONS if title not in found]
    if missing:
        raise SystemExit("make_manual.py: the README has no section " + ", ".join(missing))
    out = [
        "<!DOCTYPE html>",
        '<html lang="en">',
        "<head>",
        '<meta charset="utf-8">',
        "<title>Tallyloom manual</title>",
        "<style>" + STYLE + "</style>",
        "</head>",
        "<body>",
        "<h1>Tallyloom manual</h1>",
        "<nav><ul>",
    ]
    out.extend('<li><a href="#%s">%s</a></li>' % (anchor(t), html.escape(t)) for t in USER_SECTIONS)
    out.append("</ul></nav>")
    for title in USER_SECTIONS:
        out.append('<h2 id="%s">%s</h2>' % (anchor(title), html.escape(title)))
        out.extend(blocks(found[title]))
    out.extend(["</body>", "</html>", ""])
    return "\n".join(out)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    with open(sys.argv[1], encoding="utf-8") as source:
        text = manual(source.read())
    with open(sys.argv[2], "w", encoding="utf-8") as target:
        target.write(text)
