"""Writes sound picture files of uncommon but legal layouts, the kinds readers trip on, and checks
that Pillow reads each without a complaint (ImageMagick too, where it reads the kind so).

  - GIF whose LZW minimum code size is 1 (two-colour pictures some encoders write so, below the
    format's minimum of 2): a 1 x 1 picture whose background index lies outside its colour table,
    and a 23 x 9 picture coded with a clear code before every pixel, its blocks in an unusual order
    (a comment and an application extension of odd sub-block sizes before the frame, a plain text
    extension after it, a comment of no sub-blocks).
  - 32-bit icons (alpha in the pixels) whose AND mask is cut short or missing altogether, the
    directory's entry size telling what is there.
  - A grey Targa that carries a colour map of 16-bit entries, which grey pixels do not use.

usage: uncommon_sound_files.py FOLDER    (writes FOLDER/NAME for each file, and FOLDER/files)
"""
import os
import random
import struct
import subprocess
import sys
import warnings

from PIL import Image


def gif_code_size_1(indices):
    """LZW data of minimum code size 1: a clear code before every pixel, so that the table never
    grows (two-bit codes throughout), and the end code."""
    bits, nbits, out = 0, 0, bytearray()
    for code in [c for k in indices for c in (2, k)] + [3]:
        bits |= code << nbits
        nbits += 2
        while nbits >= 8:
            out.append(bits & 255)
            bits >>= 8
            nbits -= 8
    if nbits:
        out.append(bits & 255)
    return bytes(out)


def sub_blocks(data, size=255):
    return b''.join(bytes([len(data[i:i + size])]) + data[i:i + size] for i in range(0, len(data), size)) + b'\0'


def gifs(put):
    table = bytes([0, 0, 0, 255, 255, 255])
    # 1 x 1, white, the background index 255 past the two colours of the table.
    one = b'GIF89a' + struct.pack('<HH', 1, 1) + bytes([0x80, 0xFF, 0]) + table
    one += b'\x2c' + struct.pack('<HHHH', 0, 0, 1, 1) + b'\x00' + b'\x01' + sub_blocks(gif_code_size_1([1]))
    put('gif-code-size-1-pixel.gif', one + b'\x3b')
    random.seed(7)
    w, h = 23, 9
    idx = [random.choice([0, 1, 1, 0, 0]) for _ in range(w * h)]
    f = b'GIF89a' + struct.pack('<HH', w, h) + bytes([0x80, 0, 0]) + table
    f += b'\x21\xfe' + sub_blocks(b'made for a test', 4)
    f += b'\x21\xff\x0bZARVOTST1.0' + sub_blocks(b'\x01\x02\x03\x04\x05', 3)
    f += b'\x21\xf9\x04\x00\x00\x00\x00\x00'
    f += b'\x2c' + struct.pack('<HHHH', 0, 0, w, h) + b'\x00' + b'\x01' + sub_blocks(gif_code_size_1(idx), 100)
    f += b'\x21\x01\x0c' + struct.pack('<HHHHBBBB', 0, 0, 8, 8, 8, 8, 1, 0) + sub_blocks(b'text')
    f += b'\x21\xfe\x00'
    put('gif-code-size-1.gif', f + b'\x3b')


def icons(put, folder):
    src = os.path.join(folder, 'icon-src.png')
    ico = os.path.join(folder, 'icon-src.ico')
    im = Image.new('RGBA', (16, 16))
    px = im.load()
    for y in range(16):
        for x in range(16):
            px[x, y] = (x * 16, y * 16, (x * y) % 256, 255)
    im.save(src)
    subprocess.run(['convert', src, '-define', 'icon:format=bmp', ico], check=True)
    good = open(ico, 'rb').read()
    os.remove(src)
    os.remove(ico)
    assert struct.unpack('<H', good[4:6])[0] == 1 and struct.unpack('<H', good[6 + 16 + 14:6 + 16 + 16])[0] == 32
    mask = 16 * 4
    for name, cut in (('ico-32-short-mask.ico', mask - 12), ('ico-32-no-mask.ico', mask)):
        b = bytearray(good[:len(good) - cut])
        b[14:18] = struct.pack('<I', struct.unpack('<I', good[14:18])[0] - cut)
        put(name, bytes(b))


def targa(put):
    w, h = 3, 2
    head = struct.pack('<BBBHHBHHHHBB', 0, 1, 3, 0, 2, 16, 0, 0, w, h, 8, 0x20)
    put('tga-grey-colour-map.tga', head + b'\x00\x00\xff\x7f' + bytes([0, 40, 128, 200, 255, 7]))


def complaints(path):
    said = []
    try:
        with warnings.catch_warnings():
            warnings.simplefilter('error')
            with Image.open(path) as im:
                im.load()
    except Exception as e:
        said.append('Pillow: %s: %s' % (type(e).__name__, e))
    return said


def main(folder):
    os.makedirs(folder, exist_ok=True)
    names = []

    def put(name, data):
        path = os.path.join(folder, name)
        with open(path, 'wb') as f:
            f.write(data)
        said = complaints(path)
        if said:
            raise SystemExit('%s is refused: %s' % (name, '; '.join(said)))
        if not name.endswith('.tga'):  # ImageMagick applies a grey picture's colour map to it
            r = subprocess.run(['convert', '-regard-warnings', path, 'null:'], capture_output=True)
            if r.returncode != 0:
                raise SystemExit('%s is refused by ImageMagick: %s' % (name, r.stderr.decode()))
        names.append(name)

    gifs(put)
    icons(put, folder)
    targa(put)
    with open(os.path.join(folder, 'files'), 'w') as f:
        f.write('\n'.join(names) + '\n')


if __name__ == '__main__':
    main(sys.argv[1])
