#!/usr/bin/python3
"""Checks an album folder: every src, href and background attribute of every page names a file
of the album, and the slide-show data's names do too. Prints "OK" or one line per fault."""
import html.parser
import os
import re
import sys
import urllib.parse

root = sys.argv[1]
faults = []


class Refs(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.refs = []

    def handle_starttag(self, tag, attrs):
        for name, value in attrs:
            if name in ("src", "href", "background") and value is not None:
                self.refs.append((tag, name, value))


pages = 0
for folder, _, files in os.walk(root):
    for f in files:
        if not f.endswith(".htm"):
            continue
        pages += 1
        path = os.path.join(folder, f)
        with open(path, encoding="utf-8") as fh:
            text = fh.read()
        p = Refs()
        p.feed(text)
        for tag, name, value in p.refs:
            v = value.strip()
            if not v or v.startswith(("http:", "https:", "javascript:")):
                continue
            target = os.path.normpath(os.path.join(folder, urllib.parse.unquote(v)))
            if not os.path.exists(target):
                faults.append("%s: <%s %s=%r> names no file" % (os.path.relpath(path, root), tag, name, value))

data = open(os.path.join(root, "script", "picdata.js"), encoding="utf-8").read()
dirs = {"PicDir": "pictures", "IconDir": "thumbnails", "memoDir": "memos"}
for m in re.finditer(r'arr(PicNames|IconNames|Memos|HtmPicNamesOrig)\[\d+\] = (PicDir|IconDir|memoDir)\+"([^"]*)"', data):
    target = os.path.join(root, dirs[m.group(2)], urllib.parse.unquote(m.group(3)))
    if not os.path.exists(target):
        faults.append("picdata.js: %s names no file" % m.group(0))
print("\n".join(faults) if faults else "OK %d pages" % pages)
