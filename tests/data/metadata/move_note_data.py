#!/usr/bin/python3
"""Moves what a JPEG's maker note points at out of its EXIF segment, as cameras store it:

  move_note_data.py preview FILE [PREVIEW]  the note's preview (or the picture PREVIEW in its place)
                                            after the image data, start and length rewritten
  move_note_data.py cut FILE                the same, the file then ending halfway through the
                                            preview its length still states in full
  move_note_data.py value FILE TAG [DIR]    the value of the note's entry TAG (hex), or of the entry
                                            TAG of its sub-directory DIR (as exiftool names it),
                                            after the image data, its offset rewritten
  move_note_data.py inside FILE TAG [DIR]   the same, the value put at the end of the EXIF segment
                                            (outside the note, where readers still find it)
  move_note_data.py ifd FILE TAG [moved|long]
                                            the note's sub-directory held in the block of entry TAG
                                            made an IFD pointer (type 13), as newer cameras write it;
                                            with "moved" the directory itself put at the end of the
                                            EXIF segment, with "long" the pointer a LONG (type 4)
  move_note_data.py stray FILE TAG          the offset of that value pointing past the end of the
                                            file, the value nowhere
  move_note_data.py decision FILE           a Canon note's original decision data put at the end of
                                            the EXIF segment (outside the note), its old place zeroed
                                            and its offset (from the file's start) rewritten

Where the entries' fields lie is taken from exiftool's verbose dump (file offsets); each offset is
written counted from where the note counts its own (found from the old offset and the old data).
"""
import re
import struct
import subprocess
import sys


def dump(path):
    return subprocess.run(["exiftool", "-v3", path], capture_output=True, text=True).stdout.splitlines()


def field(lines, tag, directory=None):
    """File offset and size of the data of maker-note entry TAG (an int): the first one in the dump
    after the maker note starts (or after its sub-directory DIRECTORY starts)."""
    note = False
    start = (directory if directory else "MakerNote") + r"\w* \(SubDirectory\)"
    for i, line in enumerate(lines):
        if re.search(start, line):
            note = True
        m = re.search(r"- Tag 0x([0-9a-f]{4}) \((\d+) bytes", line)
        if note and m and int(m.group(1), 16) == tag:
            return int(lines[i + 1].split(":")[0].strip(" |"), 16), int(m.group(2))
    raise SystemExit("no maker-note tag 0x%04x" % tag)


def named(lines, name):
    """File offset of the value field of the first entry exiftool names NAME."""
    for i, line in enumerate(lines):
        if re.search(r"\) +" + name + " = ", line):
            return int(lines[i + 2].split(":")[0].strip(" |"), 16)
    raise SystemExit("no " + name)


def order(data, at, value_at):
    """The byte order in which the 4 bytes at AT read as a number near VALUE_AT's neighbourhood."""
    le, be = struct.unpack_from("<I", data, at)[0], struct.unpack_from(">I", data, at)[0]
    return "<" if abs(le - value_at) < abs(be - value_at) else ">"


def to_segment_end(data, blob):
    """Puts BLOB at the end of the EXIF segment (at an even offset from its TIFF header), the
    segment's length grown to hold it; its file offset. Nothing after the segment may be pointed at."""
    app1 = bytes(data).find(b"\xff\xe1")
    while data[app1 + 4:app1 + 10] != b"Exif\0\0":
        app1 = bytes(data).find(b"\xff\xe1", app1 + 2)
    length = struct.unpack_from(">H", data, app1 + 2)[0]
    end, tiff = app1 + 2 + length, app1 + 10
    pad = (end - tiff) & 1
    if length + pad + len(blob) > 0xFFFF:
        raise SystemExit("no room in the EXIF segment")
    data[end:end] = bytes(pad) + blob
    struct.pack_into(">H", data, app1 + 2, length + pad + len(blob))
    return end + pad


def main():
    mode, path = sys.argv[1], sys.argv[2]
    data = bytearray(open(path, "rb").read())
    lines = dump(path)
    if mode in ("preview", "cut"):
        # Where the preview lies in the file, as exiftool finds it, and its entries' value fields.
        found = subprocess.run(["exiftool", "-n", "-s3", "-PreviewImageStart", path], capture_output=True, text=True)
        if not found.stdout.split():
            raise SystemExit("no maker-note preview")
        old = int(found.stdout.split()[0])
        sf, lf = named(lines, "PreviewImageStart"), named(lines, "PreviewImageLength")
        e = order(data, sf, old)
        raw = struct.unpack_from(e + "I", data, sf)[0]
        length = struct.unpack_from(e + "I", data, lf)[0]
        # exiftool's start is where the preview lies in the file; the raw value counts from a base.
        base = old - raw
        preview = open(sys.argv[3], "rb").read() if len(sys.argv) > 3 else bytes(data[old:old + length])
        at = len(data)
        struct.pack_into(e + "I", data, sf, at - base)
        struct.pack_into(e + "I", data, lf, len(preview))
        data += preview[: len(preview) // 2] if mode == "cut" else preview
    elif mode == "ifd":
        tag = int(sys.argv[3], 16)
        for e in ("<", ">"):
            for m in re.finditer(re.escape(struct.pack(e + "HH", tag, 7)), bytes(data)):
                p = m.start()
                count, raw = struct.unpack_from(e + "II", data, p + 4)
                if p + 12 <= len(data) and count > 12 and raw < len(data):
                    option = sys.argv[4] if len(sys.argv) > 4 else ""
                    struct.pack_into(e + "HI", data, p + 2, 4 if option == "long" else 13, 1)
                    if option == "moved":
                        # The directory and its next-directory link; its values stay where they are.
                        base = field(lines, tag)[0] - raw
                        n = struct.unpack_from(e + "H", data, base + raw)[0]
                        at = to_segment_end(data, bytes(data[base + raw:base + raw + 2 + 12 * n + 4]))
                        struct.pack_into(e + "I", data, p + 8, at - base)
                    open(path, "wb").write(data)
                    return
        raise SystemExit("no block entry for tag 0x%04x" % tag)
    elif mode in ("value", "stray", "inside"):
        tag = int(sys.argv[3], 16)
        at_data, size = field(lines, tag, sys.argv[4] if len(sys.argv) > 4 else None)
        # The entry: its tag, then its 4-byte value field holding the data's offset from the base.
        for e in ("<", ">"):
            for m in re.finditer(re.escape(struct.pack(e + "H", tag)), bytes(data)):
                p = m.start()
                if p + 12 > len(data):
                    continue
                typ, count = struct.unpack_from(e + "HI", data, p + 2)
                if typ in (1, 2, 7) and count == size or typ in (3, 8) and 2 * count == size or \
                        typ in (4, 9, 11) and 4 * count == size or typ in (5, 10, 12) and 8 * count == size:
                    raw = struct.unpack_from(e + "I", data, p + 8)[0]
                    base = at_data - raw
                    if 0 <= base < 1 << 16:
                        at = len(data) + (len(data) & 1)
                        if mode == "inside":
                            at = to_segment_end(data, bytes(data[at_data:at_data + size]))
                        elif mode == "stray":
                            at += 1 << 20
                        else:
                            data += bytes(at - len(data)) + bytes(data[at_data:at_data + size])
                        struct.pack_into(e + "I", data, p + 8, at - base)
                        open(path, "wb").write(data)
                        return
        raise SystemExit("no entry for tag 0x%04x" % tag)
    elif mode == "decision":
        found = subprocess.run(["exiftool", "-n", "-s3", "-OriginalDecisionDataOffset", path], capture_output=True, text=True)
        size = len(subprocess.run(["exiftool", "-q", "-q", "-b", "-OriginalDecisionData", path], capture_output=True).stdout)
        if not found.stdout.split() or not size:
            raise SystemExit("no original decision data")
        old = int(found.stdout.split()[0])
        entry = bytes(data).find(struct.pack("<HHII", 0x0083, 4, 1, old))
        if entry < 0:
            raise SystemExit("no decision data entry")
        blob = bytes(data[old:old + size])
        data[old:old + size] = bytes(size)
        at = to_segment_end(data, blob)
        struct.pack_into("<I", data, entry + 8, at)
    else:
        raise SystemExit("unknown mode " + mode)
    open(path, "wb").write(data)


main()
