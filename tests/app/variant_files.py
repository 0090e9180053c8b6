"""Writes valid files of rarely seen variants into a folder, each beside the picture an outside
reader gives for it (NAME.ref.png, RGBA):

  tiled-ojpeg-22.tif   old-style JPEG in 16 x 16 tiles, 2 x 2 subsampled, its tables in the table
                       tags (libtiff's tiff2rgba reads it: one column of tiles, as libtiff reads them)
  tiled-ojpeg-grid.tif the same unsubsampled in a grid of 3 x 2 tiles (each tile's own JPEG stream
                       read by Pillow and put in its place)
  multichannel16.psd   a three-channel multichannel document of 16 bits a channel (psd-tools)
  large.psb            a document in the large-document format (no reference)
  tall.gif, wide.gif   1 x 65535 and 65535 x 1 pictures written and read by Pillow
  rgba32h56.bmp        32-bit with an alpha bit field in a 56-byte info header (ImageMagick)

usage: variant_files.py FOLDER
"""
import io
import os
import struct
import subprocess
import sys

from PIL import Image


def jpeg_parts(data):
    """The tables of a baseline JPEG stream by slot, and its entropy-coded data."""
    q, dc, ac = {}, {}, {}
    i = 2
    while True:
        marker = data[i + 1]
        n = struct.unpack('>H', data[i + 2:i + 4])[0]
        p = data[i + 4:i + 2 + n]
        i += 2 + n
        if marker == 0xDB:
            j = 0
            while j < len(p):
                q[p[j] & 15] = p[j + 1:j + 65]
                j += 65
        elif marker == 0xC4:
            j = 0
            while j < len(p):
                cls, slot = p[j] >> 4, p[j] & 15
                count = sum(p[j + 1:j + 17])
                (ac if cls else dc)[slot] = p[j + 1:j + 17 + count]
                j += 17 + count
        elif marker == 0xDA:
            return q, dc, ac, data[i:data.rindex(b'\xff\xd9')]


def tiff(tags, blocks):
    """A little-endian TIFF: the blocks of data first, then the directory. A tag's values may name
    blocks by index ('@'), which become their offsets."""
    out = bytearray(b'II*\0\0\0\0\0')
    at = []
    for b in blocks:
        at.append(len(out))
        out += b + (b'\0' if len(b) & 1 else b'')
    ifd = len(out)
    out[4:8] = struct.pack('<I', ifd)
    extra = ifd + 2 + 12 * len(tags) + 4
    body, tail = bytearray(struct.pack('<H', len(tags))), bytearray()
    for tag, typ, values in tags:
        values = [at[v[1]] if isinstance(v, tuple) else v for v in values]
        raw = b''.join(struct.pack('<H' if typ == 3 else '<I', v) for v in values)
        body += struct.pack('<HHI', tag, typ, len(values))
        if len(raw) <= 4:
            body += raw.ljust(4, b'\0')
        else:
            body += struct.pack('<I', extra + len(tail))
            tail += raw
    return bytes(out + body + b'\0\0\0\0' + tail)


def tiled_ojpeg(img, tw, tl, subsampling):
    """img in tiles of bare entropy-coded data, each coded by Pillow as its own JPEG stream (the
    edges repeated into the tiles' spare part); also the picture Pillow reads from those streams."""
    w, h = img.size
    across, down = -(-w // tw), -(-h // tl)
    ref = Image.new('RGB', (w, h))
    tiles = []
    for ty in range(down):
        for tx in range(across):
            t = Image.new('RGB', (tw, tl))
            t.putdata([img.getpixel((min(tx * tw + x, w - 1), min(ty * tl + y, h - 1)))
                       for y in range(tl) for x in range(tw)])
            b = io.BytesIO()
            t.save(b, 'JPEG', quality=92, subsampling=subsampling)
            q, dc, ac, data = jpeg_parts(b.getvalue())
            tiles.append(data)
            ref.paste(Image.open(io.BytesIO(b.getvalue())).convert('RGB'), (tx * tw, ty * tl))
    # One table of each kind a component: luma slot 0, both chroma slot 1.
    tables = [q[0], q[1], q[1], dc[0], dc[1], dc[1], ac[0], ac[1], ac[1]]
    n = len(tiles)
    sub = (2, 2) if subsampling == 2 else (1, 1)
    tags = [(256, 3, [w]), (257, 3, [h]), (258, 3, [8, 8, 8]), (259, 3, [6]), (262, 3, [6]),
            (277, 3, [3]), (284, 3, [1]), (322, 3, [tw]), (323, 3, [tl]),
            (324, 4, [('@', i) for i in range(n)]), (325, 4, [len(t) for t in tiles]), (512, 3, [1]),
            (519, 4, [('@', n + i) for i in range(3)]), (520, 4, [('@', n + 3 + i) for i in range(3)]),
            (521, 4, [('@', n + 6 + i) for i in range(3)]), (530, 3, list(sub))]
    return tiff(tags, tiles + tables), ref


def psd(w, h, depth, mode, channels, version=1):
    """A document without layers: raw planar channels, each a function of (x, y)."""
    out = bytearray(b'8BPS' + struct.pack('>H', version) + b'\0' * 6)
    out += struct.pack('>HIIHH', len(channels), h, w, depth, mode)
    out += struct.pack('>II', 0, 0) + (struct.pack('>Q', 0) if version == 2 else struct.pack('>I', 0))
    out += struct.pack('>H', 0)
    for f in channels:
        out += b''.join(struct.pack('>H' if depth == 16 else '>B', f(x, y)) for y in range(h) for x in range(w))
    return bytes(out)


def bmp_h56(img):
    """32-bit BI_BITFIELDS, bottom-up, with red, green, blue and alpha masks in a 56-byte header."""
    w, h = img.size
    rows = b''.join(bytes([c for r, g, b, a in (img.getpixel((x, y)) for x in range(w)) for c in (b, g, r, a)])
                    for y in reversed(range(h)))
    info = struct.pack('<IiiHHIIiiII', 56, w, h, 1, 32, 3, len(rows), 2835, 2835, 0, 0)
    info += struct.pack('<IIII', 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)
    return b'BM' + struct.pack('<IHHI', 14 + len(info) + len(rows), 0, 0, 14 + len(info)) + info + rows


def main(folder):
    def put(name, data, ref=None):
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)
        if ref is not None:
            ref.convert('RGBA').save(os.path.join(folder, name + '.ref.png'))

    def ramp(w, h, f):
        img = Image.new('RGB', (w, h))
        img.putdata([f(x, y) for y in range(h) for x in range(w)])
        return img

    column = ramp(13, 40, lambda x, y: (40 + x * 9, 60 + y * 4, 200 - x * 3 - y * 2))
    data, _ = tiled_ojpeg(column, 16, 16, 2)
    put('tiled-ojpeg-22.tif', data)
    rgba = os.path.join(folder, 'tiled-ojpeg-22.rgba.tif')
    subprocess.run(['tiff2rgba', '-c', 'none', os.path.join(folder, 'tiled-ojpeg-22.tif'), rgba],
                   check=True, stderr=subprocess.DEVNULL)
    Image.open(rgba).save(os.path.join(folder, 'tiled-ojpeg-22.tif.ref.png'))
    grid = ramp(40, 24, lambda x, y: (40 + x * 4, 60 + y * 6, 200 - x * 3 - y * 2))
    put('tiled-ojpeg-grid.tif', *tiled_ojpeg(grid, 16, 16, 0))

    channels = [lambda x, y: (x * 30 + y * 20) * 257 + 3, lambda x, y: (255 - x * 30) * 257,
                lambda x, y: y * 60 * 257]
    put('multichannel16.psd', psd(6, 4, 16, 7, channels))
    from psd_tools import PSDImage
    PSDImage.open(os.path.join(folder, 'multichannel16.psd')).composite().save(
        os.path.join(folder, 'multichannel16.psd.ref.png'))
    put('large.psb', psd(6, 4, 8, 3, [lambda x, y: x * 40, lambda x, y: y * 60, lambda x, y: 128], version=2))

    for name, size in (('tall.gif', (1, 65535)), ('wide.gif', (65535, 1))):
        img = Image.new('P', size)
        img.putpalette([v for i in range(256) for v in (i, 255 - i, (i * 7) & 255)])
        img.putdata([(i // 97) & 255 for i in range(65535)])
        img.save(os.path.join(folder, name))
        Image.open(os.path.join(folder, name)).convert('RGBA').save(os.path.join(folder, name + '.ref.png'))

    alpha = Image.new('RGBA', (7, 5))
    alpha.putdata([(x * 36, y * 60, 90, (x * 40 + y * 10) % 256) for y in range(5) for x in range(7)])
    put('rgba32h56.bmp', bmp_h56(alpha))
    raw = subprocess.run(['convert', os.path.join(folder, 'rgba32h56.bmp'), '-depth', '8', 'RGBA:-'],
                         check=True, capture_output=True).stdout
    Image.frombytes('RGBA', alpha.size, raw).save(os.path.join(folder, 'rgba32h56.bmp.ref.png'))


if __name__ == '__main__':
    main(sys.argv[1])
