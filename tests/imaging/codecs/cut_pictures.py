"""Writes a picture file of each kind the editor reads whose data end long before its picture does:
a sound file cut a little way into its pixel data, its header left as it was.

Writes FOLDER/NAME for every case, FOLDER/NAME.rgb (the whole picture as an outside reader
decodes the sound file: width x height x 3 bytes, top row first) and FOLDER/cases, one line a case:

  NAME <tab> WIDTH <tab> HEIGHT <tab> TOP <tab> BOTTOM

TOP and BOTTOM are how many rows at the top and at the bottom the cut file still holds whole, as
the outside readers decode the cut file (Pillow with truncated images allowed, ImageMagick, or the
layout of uncompressed data); a file stored bottom row first holds bottom rows.

With --big, the pictures are large (4096 x 4096 in colour, 16000 x 16000 at one bit) and no .rgb
files are written: the cut files a reader is timed on.

usage: cut_pictures.py FOLDER [--big] [NAME...]   (the NAMEs alone, added to FOLDER/cases)
"""
import io
import os
import struct
import subprocess
import sys
import tempfile

from PIL import Image, ImageFile

Image.MAX_IMAGE_PIXELS = None
ImageFile.MAXBLOCK = 1 << 28  # a progressive JPEG is written in one block


def picture(w, h, big):
    """Detail everywhere, so every coded row differs from its neighbours."""
    if big:
        # Noise made in C: a picture this large would take minutes pixel by pixel.
        return Image.merge('RGB', [Image.effect_noise((w, h), 60 + 20 * i) for i in range(3)])
    im = Image.new('RGB', (w, h))
    px = im.load()
    for y in range(h):
        for x in range(w):
            px[x, y] = ((x * 4 + y) % 256, (y * 5 + (x * x) % 7 * 9) % 256, ((x ^ y) * 3) % 256)
    return im


def saved(im, fmt, **kw):
    b = io.BytesIO()
    im.save(b, fmt, **kw)
    return b.getvalue()


def magick(im, ext, *args):
    """The picture written by ImageMagick as EXT, with ARGS before the output name."""
    with tempfile.TemporaryDirectory() as d:
        src, out = os.path.join(d, 'src.png'), os.path.join(d, 'out.' + ext)
        im.save(src)
        subprocess.run(['/usr/bin/convert', src] + list(args) + [out], check=True)
        return open(out, 'rb').read()


def tiffcp(im, *args):
    with tempfile.TemporaryDirectory() as d:
        src, out = os.path.join(d, 'src.tif'), os.path.join(d, 'out.tif')
        im.save(src)
        subprocess.run(['tiffcp'] + list(args) + [src, out], check=True)
        return open(out, 'rb').read()


def ifd_first(data):
    """A little-endian TIFF of one directory with that directory and its values moved to the
    front, as many writers place them, so that a cut keeps them and loses strips or tiles."""
    ifd = struct.unpack('<I', data[4:8])[0]
    n = struct.unpack('<H', data[ifd:ifd + 2])[0]
    sizes = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 6: 1, 7: 1, 8: 2, 9: 4, 10: 8, 11: 4, 12: 8}
    entries = [struct.unpack('<HHII', data[ifd + 2 + 12 * i:ifd + 14 + 12 * i]) for i in range(n)]
    values = bytearray()
    head = 8 + 2 + 12 * n + 4
    spans = []
    for tag, typ, count, val in entries:
        length = sizes.get(typ, 1) * count
        spans.append((len(values), length))
        if length > 4:
            values += data[val:val + length] + (b'\0' if length % 2 else b'')
    shift = head + len(values) - 8
    out = bytearray(data[:4]) + struct.pack('<IH', 8, n)
    for (tag, typ, count, val), (at, length) in zip(entries, spans):
        if tag in (273, 324):  # the strip and tile offsets themselves
            if length <= 4:
                val += shift
            else:
                for k in range(count):
                    o = at + 4 * k
                    values[o:o + 4] = struct.pack('<I', struct.unpack('<I', values[o:o + 4])[0] + shift)
        if length > 4:
            val = head + at
        out += struct.pack('<HHII', tag, typ, count, val)
    return bytes(out + b'\0\0\0\0' + values + data[8:])


def bmp_rle(im, bits):
    """A 16-colour picture as a run-length BMP (Pillow writes none)."""
    p = im.quantize(16)
    pal = p.getpalette()[:48]
    w, h = p.size
    rows = [list(p.crop((0, y, w, y + 1)).getdata()) for y in range(h - 1, -1, -1)]
    out = bytearray()
    for row in rows:
        x = 0
        while x < w:
            if bits == 8:
                n = 1
                while x + n < w and n < 255 and row[x + n] == row[x]:
                    n += 1
                out += bytes((n, row[x]))
            else:
                pair = row[x:x + 2]
                n = len(pair)
                out += bytes((n, (pair[0] << 4) | (pair[1] if n > 1 else 0)))
            x += n
        out += b'\0\0'
    data = bytes(out[:-2] + b'\0\1')
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, bits, 1 if bits == 8 else 2, len(data), 2835, 2835, 16, 0)
    palette = b''.join(bytes((pal[3 * i + 2], pal[3 * i + 1], pal[3 * i], 0)) for i in range(16))
    off = 14 + len(info) + len(palette)
    return b'BM' + struct.pack('<IHHI', off + len(data), 0, 0, off) + info + palette + data


def dicom(im):
    from pydicom.dataset import Dataset, FileMetaDataset
    from pydicom.uid import ExplicitVRLittleEndian, generate_uid
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.1.7'
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = Dataset()
    ds.file_meta = meta
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = 'OT'
    ds.Rows, ds.Columns = im.height, im.width
    ds.SamplesPerPixel = 3
    ds.PhotometricInterpretation = 'RGB'
    ds.PlanarConfiguration = 0
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 8, 8, 7, 0
    ds.PixelData = im.tobytes()
    b = io.BytesIO()
    ds.save_as(b, write_like_original=False)
    return b.getvalue()


def psd_merged(data):
    """A tenth into the merged picture's data, past the resources and layers."""
    at = 26
    for _ in range(3):
        at += 4 + struct.unpack('>I', data[at:at + 4])[0]
    return at + (len(data) - at) // 10


# name, maker, one bit a pixel, the part of the file kept (or where to cut it).
def kinds():
    return [
        ('bmp24.bmp', lambda im: saved(im, 'BMP'), False, 0.1),
        ('bmp1.bmp', lambda im: saved(im.convert('1'), 'BMP'), True, 0.1),
        ('bmp-rle8.bmp', lambda im: bmp_rle(im, 8), False, 0.1),
        ('bmp-rle4.bmp', lambda im: bmp_rle(im, 4), False, 0.1),
        ('gif.gif', lambda im: saved(im.quantize(256), 'GIF'), False, 0.1),
        ('pcx24.pcx', lambda im: saved(im, 'PCX'), False, 0.1),
        ('pcx1.pcx', lambda im: saved(im.convert('1'), 'PCX'), True, 0.1),
        ('dcx.dcx', lambda im: magick(im, 'dcx'), False, 0.1),
        # Cut inside the layers' pixels, and inside the merged picture after them.
        ('psd-layer-raw.psd', lambda im: magick(im, 'psd', '-compress', 'none'), False, 0.1),
        ('psd-layer-rle.psd', lambda im: magick(im, 'psd', '-compress', 'RLE'), False, 0.1),
        ('psd-raw.psd', lambda im: magick(im, 'psd', '-compress', 'none'), False, psd_merged),
        ('psd-rle.psd', lambda im: magick(im, 'psd', '-compress', 'RLE'), False, psd_merged),
        ('ppm.ppm', lambda im: saved(im, 'PPM'), False, 0.1),
        ('pgm.pgm', lambda im: saved(im.convert('L'), 'PPM'), False, 0.1),
        ('pbm.pbm', lambda im: saved(im.convert('1'), 'PPM'), True, 0.1),
        ('pam.pam', lambda im: magick(im, 'pam'), False, 0.1),
        ('pfm.pfm', lambda im: magick(im, 'pfm'), False, 0.1),
        ('dicom.dcm', dicom, False, 0.1),
        ('tiff-raw.tif', lambda im: saved(im, 'TIFF'), False, 0.1),
        ('tiff-lzw.tif', lambda im: ifd_first(tiffcp(im, '-c', 'lzw', '-r', '8')), False, 0.1),
        ('tiff-packbits.tif', lambda im: ifd_first(tiffcp(im, '-c', 'packbits', '-r', '8')), False, 0.1),
        ('tiff-deflate.tif', lambda im: ifd_first(tiffcp(im, '-c', 'zip', '-r', '8')), False, 0.1),
        ('tiff-tiled.tif', lambda im: ifd_first(tiffcp(im, '-c', 'zip', '-t', '-w', '16', '-l', '16')), False, 0.1),
        ('tiff-g4.tif', lambda im: ifd_first(tiffcp(im.convert('1'), '-c', 'g4', '-r', '8')), True, 0.1),
        ('tiff-g3.tif', lambda im: ifd_first(tiffcp(im.convert('1'), '-c', 'g3', '-r', '8')), True, 0.1),
        ('png.png', lambda im: saved(im, 'PNG'), False, 0.1),
        ('jpeg.jpg', lambda im: saved(im, 'JPEG', quality=95, subsampling=0), False, 0.1),
        ('jpeg-progressive.jpg',
         lambda im: saved(im, 'JPEG', quality=95, subsampling=0, progressive=True), False, 0.5),
        ('jp2.jp2', lambda im: saved(im, 'JPEG2000', irreversible=False), False, 0.3),
        ('tga-rle.tga', lambda im: saved(im, 'TGA', compression='tga_rle'), False, 0.1),
        ('tga.tga', lambda im: saved(im, 'TGA'), False, 0.1),
    ]


def decoded(data):
    """The picture as Pillow decodes it (truncated data allowed: what it holds, the rest black),
    or None where Pillow does not read the kind."""
    ImageFile.LOAD_TRUNCATED_IMAGES = True
    try:
        with Image.open(io.BytesIO(data)) as im:
            im.load()
            return im.convert('RGB')
    except Exception:
        return None
    finally:
        ImageFile.LOAD_TRUNCATED_IMAGES = False


def by_magick(data, name, w, h):
    with tempfile.TemporaryDirectory() as d:
        f = os.path.join(d, name)
        with open(f, 'wb') as out:
            out.write(data)
        r = subprocess.run(['/usr/bin/convert', f + '[0]', '-depth', '8', 'rgb:-'], capture_output=True)
        return Image.frombytes('RGB', (w, h), r.stdout) if len(r.stdout) == w * h * 3 else None


def by_pydicom(data):
    try:
        import pydicom
        return Image.fromarray(pydicom.dcmread(io.BytesIO(data)).pixel_array)
    except Exception:
        return None


def rows_alike(a, b):
    w, h = a.size
    ra, rb = a.tobytes(), b.tobytes()
    for y in range(h):
        if ra[y * w * 3:(y + 1) * w * 3] != rb[y * w * 3:(y + 1) * w * 3]:
            return y
    return h


def main(folder, big, only=()):
    os.makedirs(folder, exist_ok=True)
    lines = []
    for name, make, bilevel, keep in kinds():
        if only and name not in only:
            continue
        if name == 'dicom.dcm':
            try:
                import pydicom  # noqa: F401
            except ImportError:
                continue
        w, h = ((16000, 16000) if bilevel else (4096, 4096)) if big else (160, 600)
        good = make(picture(w, h, big))
        at = keep(good) if callable(keep) else int(len(good) * keep)
        if big:
            # A few rows' worth past the header.
            at = min(at, at // 8 + 1024) if callable(keep) else at // 8
        cut = good[:max(64, at)]
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(cut)
        if big:
            lines.append('%s\t%d\t%d\t0\t0' % (name, w, h))
            continue
        whole = decoded(good) or by_magick(good, name, w, h) or by_pydicom(good)
        if whole is None:
            raise SystemExit('no outside reader reads ' + name)
        top = bottom = 0
        # ImageMagick makes a layered PSD's picture of its layers, not of the merged picture.
        for part in (decoded(cut), None if name.endswith('.psd') else by_magick(cut, name, w, h)):
            if part is not None:
                top = max(top, rows_alike(whole, part))
                flipped = lambda im: im.transpose(Image.FLIP_TOP_BOTTOM)
                bottom = max(bottom, rows_alike(flipped(whole), flipped(part)))
        if name.endswith(('.pam', '.dcm')) and top == 0:
            # Stored as they are, top row first: the rows whole in the cut, counted from the end.
            row = w * 3
            top = max(0, h - (len(good) - len(cut) + row - 1) // row)
        if top == h:
            raise SystemExit(name + ' is whole after the cut')
        with open(os.path.join(folder, name + '.rgb'), 'wb') as f:
            f.write(whole.tobytes())
        lines.append('%s\t%d\t%d\t%d\t%d' % (name, w, h, top, bottom))
    with open(os.path.join(folder, 'cases'), 'a' if only else 'w', encoding='utf-8') as f:
        f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main(sys.argv[1], '--big' in sys.argv[2:], [a for a in sys.argv[2:] if not a.startswith('--')])
