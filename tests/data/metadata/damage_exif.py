"""Damages a copy of a photo's EXIF the way broken files out there are damaged.

damage_exif.py loop FILE   the interoperability directory's pointer is turned back at IFD0 (JPEG)
damage_exif.py empty FILE  the EXIF directory keeps its place but loses every entry (TIFF)
damage_exif.py overrun FILE  the interoperability directory counts more entries than the EXIF holds (JPEG)
"""
import struct
import sys


def tiff_base(d):
    if d[:2] in (b"II", b"MM"):
        return 0
    i = 2
    while i + 4 <= len(d) and d[i] == 0xFF:
        n = struct.unpack(">H", d[i + 2:i + 4])[0]
        if d[i + 1] == 0xE1 and d[i + 4:i + 10] == b"Exif\0\0":
            return i + 10
        i += 2 + n
    sys.exit("no EXIF")


def entries(d, base, e, ifd):
    n = struct.unpack(e + "H", d[base + ifd:base + ifd + 2])[0]
    for k in range(n):
        at = base + ifd + 2 + 12 * k
        yield at, struct.unpack(e + "HHII", d[at:at + 12])


def pointer(d, base, e, ifd, tag):
    for at, (t, _, _, v) in entries(d, base, e, ifd):
        if t == tag:
            return at, v
    sys.exit("no tag %d" % tag)


what, name = sys.argv[1], sys.argv[2]
d = bytearray(open(name, "rb").read())
base = tiff_base(d)
e = "<" if d[base:base + 2] == b"II" else ">"
ifd0 = struct.unpack(e + "I", d[base + 4:base + 8])[0]
_, exif = pointer(d, base, e, ifd0, 34665)
if what == "overrun":
    _, interop = pointer(d, base, e, exif, 40965)
    d[base + interop:base + interop + 2] = struct.pack(e + "H", 0x3000)
elif what == "loop":
    at, _ = pointer(d, base, e, exif, 40965)
    d[at + 8:at + 12] = struct.pack(e + "I", ifd0)
else:
    d[base + exif:base + exif + 2] = struct.pack(e + "H", 0)
open(name, "wb").write(d)
