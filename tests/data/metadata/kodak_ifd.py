"""A Kodak directory in a photo's EXIF (a JPEG's APP1, a PNG's eXIf or a TIFF), as older Kodak
cameras and backs write it: tag 0x8290 in IFD0 pointing at a directory of Kodak's own tags, with
values inside their entries and beyond them, and a nested sub-directory (an entry of type IFD).

kodak_ifd.py add FILE      gives the photo one, in its EXIF's own byte order
kodak_ifd.py damaged FILE  the same, but its sub-directory points back at the Kodak directory (a
                           loop), and one entry's value lies past the end of the EXIF
kodak_ifd.py show FILE     prints the directory and its sub-directories, entry by entry with their
                           values read by type; entries whose value lies outside the EXIF and
                           pointers back at a directory already shown are left out
"""
import struct
import sys

what, name = sys.argv[1], sys.argv[2]
d = bytearray(open(name, "rb").read())

# The TIFF structure: the whole file, a JPEG's "Exif" APP1 payload or a PNG's eXIf chunk.
if d[:2] in (b"II", b"MM"):
    seg, tiff = None, bytearray(d)
elif d[:4] == b"\x89PNG":
    i = 8
    while d[i + 4:i + 8] != b"eXIf":
        i += 12 + struct.unpack(">I", d[i:i + 4])[0]
    seg, tiff = None, bytearray(d[i + 8:i + 8 + struct.unpack(">I", d[i:i + 4])[0]])
else:
    i = 2
    while True:
        n = struct.unpack(">H", d[i + 2:i + 4])[0]
        if d[i + 1] == 0xE1 and d[i + 4:i + 10] == b"Exif\0\0":
            seg = (i, i + 2 + n)
            tiff = bytearray(d[i + 10:i + 2 + n])
            break
        i += 2 + n
e = "<" if tiff[:2] == b"II" else ">"
SIZES = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 6: 1, 7: 1, 8: 2, 9: 4, 10: 8, 11: 4, 12: 8, 13: 4}
FORMS = {3: "H", 4: "I", 8: "h", 9: "i", 11: "f", 12: "d", 13: "I"}


def entries_of(at):
    n = struct.unpack(e + "H", tiff[at:at + 2])[0]
    for k in range(n):
        yield struct.unpack(e + "HHI", tiff[at + 2 + 12 * k:at + 10 + 12 * k]) + (at + 10 + 12 * k,)


def show(at, path, seen):
    seen.add(at)
    for tag, typ, count, field in entries_of(at):
        size = SIZES.get(typ, 0) * count
        where = field if size <= 4 else struct.unpack(e + "I", tiff[field:field + 4])[0]
        if size == 0 or where + size > len(tiff):
            continue
        raw = bytes(tiff[where:where + size])
        if typ in FORMS:
            v = " ".join(str(x) for x in struct.unpack(e + FORMS[typ] * count, raw))
        elif typ in (5, 10):
            v = " ".join("%d/%d" % r for r in struct.iter_unpack(e + ("II" if typ == 5 else "ii"), raw))
        else:
            v = raw.hex()
        if typ == 13 or (path == "" and tag == 0x8290):
            sub = int(v.split()[0])
            if sub not in seen and sub + 2 <= len(tiff):
                print("%s0x%04x: directory" % (path, tag))
                show(sub, "%s0x%04x/" % (path, tag), seen)
            continue
        if path:
            print("%s0x%04x type %d count %d: %s" % (path, tag, typ, count, v))


if what == "show":
    show(struct.unpack(e + "I", tiff[4:8])[0], "", set())
    sys.exit(0)
damaged = what == "damaged"


def align():
    if len(tiff) & 1:
        tiff.append(0)


def value(data):
    """The data at an even place at the end; its offset."""
    align()
    at = len(tiff)
    tiff.extend(data)
    return at


def ifd(entries, next_ifd=0):
    """entries: (tag, type, count, bytes); bytes of more than 4 go after the end. Its offset."""
    body = []
    for tag, typ, count, data in sorted(entries):
        if len(data) <= 4:
            field = data + b"\0" * (4 - len(data))
        else:
            field = struct.pack(e + "I", value(data))
        body.append(struct.pack(e + "HHI", tag, typ, count) + field)
    return value(struct.pack(e + "H", len(body)) + b"".join(body) + struct.pack(e + "I", next_ifd))


def text(s):
    b = s.encode() + b"\0"
    return (2, len(b), b)


def shorts(*v):
    return (3, len(v), struct.pack(e + "%dH" % len(v), *v))


def rationals(*v):
    return (5, len(v), b"".join(struct.pack(e + "II", a, b) for a, b in v))


sub = ifd([(0x0001, *shorts(3, 1)), (0x0002, *text("Kodak sub-directory text"))])
kodak_entries = [
    (0x0000, 1, 4, bytes([1, 1, 0, 0])),                      # KodakVersion, in the entry
    (0x03E9, *text("DCP_0042.DCR")),                          # OriginalFileName, beyond it
    (0x03EB, *shorts(12)), (0x03EC, *shorts(8)),              # sensor borders
    (0x03ED, *shorts(3072)), (0x03EE, *shorts(2048)),         # sensor size
    (0x0003, *rationals((1234, 100))),                        # ExposureValue
    (0x03FD, *shorts(0x0A00, 0x0B00, 0x0C00)),                # three SHORTs: 6 bytes
    (0xFC00, 13, 1, struct.pack(e + "I", sub)),               # a sub-directory
]
kodak = ifd(kodak_entries)
if damaged:
    # The sub-directory's second entry (its text) turned into a pointer back at the Kodak directory, and the
    # original file name moved past the end of the block.
    n = struct.unpack(e + "H", tiff[kodak:kodak + 2])[0]
    for k in range(n):
        at = kodak + 2 + 12 * k
        tag = struct.unpack(e + "H", tiff[at:at + 2])[0]
        if tag == 0x03E9:
            tiff[at + 8:at + 12] = struct.pack(e + "I", len(tiff) + 4096)
    tiff[sub + 14:sub + 26] = struct.pack(e + "HHII", 0xFC00, 13, 1, kodak)

# IFD0 again, at the end, with the pointer beside its entries.
ifd0 = struct.unpack(e + "I", tiff[4:8])[0]
n = struct.unpack(e + "H", tiff[ifd0:ifd0 + 2])[0]
entries = [bytes(tiff[ifd0 + 2 + 12 * k:ifd0 + 14 + 12 * k]) for k in range(n)]
entries.append(struct.pack(e + "HHII", 0x8290, 4, 1, kodak))
entries.sort(key=lambda b: struct.unpack(e + "H", b[:2])[0])
link = tiff[ifd0 + 2 + 12 * n:ifd0 + 6 + 12 * n]
tiff[4:8] = struct.pack(e + "I", value(struct.pack(e + "H", len(entries)) + b"".join(entries) + link))

if seg is None:
    d = tiff
else:
    payload = b"Exif\0\0" + tiff
    assert len(payload) + 2 <= 65535
    d[seg[0]:seg[1]] = b"\xFF\xE1" + struct.pack(">H", len(payload) + 2) + payload
open(name, "wb").write(d)
