#!/usr/bin/env python3
"""The texts of the shell's own pages (www/), for their translation.

A page's text is the whitespace-collapsed text of an element, or of one of its placeholder,
title, aria-label and alt attributes, and every string literal a page script hands to t().

  page_texts.py --inc OUT FILE...   the texts as C++ string literals, one per line
  page_texts.py --pot OUT FILE...   the texts as a translation template, with their places
"""

import html.parser
import json
import os
import re
import sys

ATTRIBUTES = ("placeholder", "title", "aria-label", "alt")
SCRIPT_TEXT = re.compile(r'\bt\(\s*"((?:[^"\\\n]|\\.)*)"')


def collapsed(text):
    return " ".join(text.split())


class PageTexts(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.found = []  # (text, line)
        self.skip = 0

    def handle_starttag(self, tag, attrs):
        if tag in ("script", "style"):
            self.skip += 1
        for name, value in attrs:
            if name in ATTRIBUTES and value and collapsed(value):
                self.found.append((collapsed(value), self.getpos()[0]))

    def handle_endtag(self, tag):
        if tag in ("script", "style") and self.skip:
            self.skip -= 1

    def handle_data(self, data):
        text = collapsed(data)
        # Only what has a letter in it is language: "—" or "…" alone is not.
        if not self.skip and any(c.isalpha() for c in text):
            self.found.append((text, self.getpos()[0]))


def texts_of(path):
    with open(path, encoding="utf-8") as f:
        source = f.read()
    if path.endswith(".html"):
        parser = PageTexts()
        parser.feed(source)
        return parser.found
    found = []
    for m in SCRIPT_TEXT.finditer(source):
        found.append((json.loads('"' + m.group(1) + '"'), source.count("\n", 0, m.start()) + 1))
    return found


def po_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


def main():
    if len(sys.argv) < 4 or sys.argv[1] not in ("--inc", "--pot"):
        sys.exit(__doc__)
    mode, out, files = sys.argv[1], sys.argv[2], sys.argv[3:]
    places = {}
    for path in files:
        for text, line in texts_of(path):
            places.setdefault(text, []).append(f"www/{os.path.basename(path)}:{line}")
    with open(out, "w", encoding="utf-8") as f:
        if mode == "--inc":
            for text in places:
                f.write(json.dumps(text, ensure_ascii=False) + ",\n")
        else:
            f.write('msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n\n')
            for text, where in places.items():
                f.write(f"#: {' '.join(where)}\nmsgid {po_string(text)}\nmsgstr \"\"\n\n")


if __name__ == "__main__":
    main()
