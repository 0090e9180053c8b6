"""Pictures with soft-edged transparency, and a check of a saved copy against them.

  alpha_pictures.py make FOLDER        writes rgba8.png, rgba16.png, greya8.png, greya16.png
                                       (32 x 32, alpha rising across, colours across and down)
  alpha_pictures.py check NAME FILE    reads FILE at its own depth (ImageMagick; an icon by Pillow at
                                       its 32 x 32 entry) and prints the largest alpha difference and
                                       the largest colour difference where the pixel is not fully
                                       transparent, both against NAME's picture at 8 bits (a 16-bit
                                       sample by its high byte), in steps of a 16-bit sample (an
                                       8-bit level v stands for v * 257): "alpha A colour C"
  alpha_pictures.py flat NAME FILE R G B
                                       the largest colour difference of FILE from NAME's picture
                                       laid over the colour (R, G, B): "colour C"

The PNG files are written here byte by byte, so the 16-bit ones hold levels that are not 8-bit
levels times 257.
"""
import struct
import subprocess
import sys
import zlib

import numpy as np
from PIL import Image

SIZE = 32


def levels(name):
    """NAME's samples as an array (height, width, channels) of its own depth, and that depth."""
    y, x = np.mgrid[0:SIZE, 0:SIZE]
    deep = name.endswith('16')
    top = 65535 if deep else 255
    # Alpha from fully transparent on the left to opaque on the right, through every softness.
    a = np.round(x / (SIZE - 1) * top)
    r = np.round((x * 7 + y * 3) % 97 / 96 * top)
    g = np.round((200 + y * 11) % 251 / 250 * top)
    b = np.round(((x ^ y) * 5 + 40) % 256 / 255 * top)
    if deep:
        # Levels between the 8-bit ones.
        r, g, b = (np.clip(c + 101, 0, 65535) for c in (r, g, b))
    if name.startswith('grey'):
        return np.stack([g, a], axis=-1).astype(np.uint16), (16 if deep else 8)
    return np.stack([r, g, b, a], axis=-1).astype(np.uint16), (16 if deep else 8)


def write_png(path, samples, depth):
    h, w, n = samples.shape
    colour_type = {2: 4, 4: 6}[n]
    raw = bytearray()
    for row in samples:
        raw.append(0)
        for v in row.reshape(-1):
            raw += struct.pack('>H', int(v)) if depth == 16 else bytes([int(v)])

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)

    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n')
        f.write(chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, depth, colour_type, 0, 0, 0)))
        f.write(chunk(b'IDAT', zlib.compress(bytes(raw))))
        f.write(chunk(b'IEND', b''))


def expected_rgba8(name):
    s, depth = levels(name)
    s = s.astype(np.float64)
    if depth == 16:
        s = s / 257.0
    if s.shape[2] == 2:
        s = np.stack([s[..., 0], s[..., 0], s[..., 0], s[..., 1]], axis=-1)
    return s


def exact_rgba8(name):
    """NAME's picture as the editor holds it: 8 bits a channel, a 16-bit sample by its high byte."""
    s, depth = levels(name)
    s = s.astype(np.int64)
    if depth == 16:
        s = s >> 8
    if s.shape[2] == 2:
        s = np.stack([s[..., 0], s[..., 0], s[..., 0], s[..., 1]], axis=-1)
    return s


def read_rgba16(path):
    """FILE's samples at 16 bits as stored (8-bit ones times 257), RGBA."""
    im = Image.open(path)
    if im.format == 'ICO':
        return read_rgba8(path).astype(np.int64) * 257
    raw = subprocess.run(['convert', path, '-endian', 'LSB', '-depth', '16', 'rgba:-'], check=True, capture_output=True).stdout
    return np.frombuffer(raw, dtype='<u2').astype(np.int64).reshape(im.size[1], im.size[0], 4)


def read_rgba8(path):
    im = Image.open(path)
    if im.format == 'ICO':
        im.size = (SIZE, SIZE)
    im.load()
    if im.mode.startswith('I;16') or im.mode == 'I':
        im = im.point(lambda v: v / 257).convert('L')
    return np.asarray(im.convert('RGBA'), dtype=np.float64)


def main():
    if sys.argv[1] == 'make':
        for name in ('rgba8', 'rgba16', 'greya8', 'greya16'):
            samples, depth = levels(name)
            write_png(f'{sys.argv[2]}/{name}.png', samples, depth)
        return
    if sys.argv[1] == 'check':
        want = exact_rgba8(sys.argv[2]) * 257
        got = read_rgba16(sys.argv[3])
        if got.shape != want.shape:
            print(f'size {got.shape} against {want.shape}')
            return
        seen = want[..., 3] >= 257
        alpha = np.abs(got[..., 3] - want[..., 3]).max()
        colour = np.abs(got[..., :3] - want[..., :3])[seen].max()
        print(f'alpha {alpha} colour {colour}')
        return
    want = expected_rgba8(sys.argv[2])
    got = read_rgba8(sys.argv[3])
    if sys.argv[1] == 'flat':
        back = np.array([float(v) for v in sys.argv[4:7]])
        a = want[..., 3:4] / 255.0
        over = want[..., :3] * a + back * (1 - a)
        print(f'colour {int(np.abs(got[..., :3] - over).max().round())}')
        return


main()
