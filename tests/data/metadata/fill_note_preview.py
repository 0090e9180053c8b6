#!/usr/bin/python3
"""Gives a camera JPEG's maker note a preview (the JPEG given, made by ImageMagick) that fills its
EXIF segment to SIZE bytes, as cameras write one: exiftool puts it in the segment after the note.

  fill_note_preview.py FILE PREVIEW [SIZE]    SIZE: the EXIF segment's length field, 65000 if not given

The preview is brought to its length with a comment segment after its start of image."""
import os
import subprocess
import sys


def exif_length(path):
    d = open(path, 'rb').read()
    i = 2
    while i + 4 <= len(d) and d[i] == 0xFF:
        n = int.from_bytes(d[i + 2:i + 4], 'big')
        if d[i + 1] == 0xE1 and d[i + 4:i + 10] == b'Exif\0\0':
            return n
        i += 2 + n
    raise SystemExit('no EXIF segment in ' + path)


path, preview = sys.argv[1:3]
size = int(sys.argv[3]) if len(sys.argv) > 3 else 65000
picture = open(preview, 'rb').read()
padded = path + '.preview.jpg'
pad = 0
for _ in range(3):
    comment = b'\xff\xfe' + (pad + 2).to_bytes(2, 'big') + b'x' * pad if pad else b''
    open(padded, 'wb').write(picture[:2] + comment + picture[2:])
    subprocess.run(['exiftool', '-q', '-overwrite_original', '-PreviewImage<=' + padded, path], check=True)
    pad = min(65000, max(0, pad + size - exif_length(path)))
os.remove(padded)
if exif_length(path) != size:
    raise SystemExit('the EXIF segment of %s is %d bytes, not %d' % (path, exif_length(path), size))
