"""Writes a sound picture file of each kind the editor reads, then copies of it damaged in the ways
damage comes (bytes changed inside the coded data, a strip, tile or chunk cut short, a length or
offset made wrong, a checksum made wrong, run-length data that runs past its row), and asks the
outside readers whether each copy is damaged.

Writes FOLDER/NAME for every case and FOLDER/cases, one line a case:

  NAME <tab> READER <tab> WHAT THE READER SAID

READER is the first outside reader (Pillow, ImageMagick, vips, tiffinfo, pngcheck, djpeg, gifsicle,
dcmdump, opj_decompress) that found the damage, or "-" when none did (the copy is then no damage
at all, and the table is wrong). The sound files are checked the same way and must pass every
reader that takes them.

usage: damaged_pictures.py FOLDER
"""
import io
import os
import shutil
import struct
import subprocess
import sys
import warnings
import zlib

from PIL import Image, ImageFile


def picture(mode='RGB', w=64, h=48):
    """A picture with detail everywhere, so every coded block holds varied data."""
    im = Image.new('RGB', (w, h))
    px = im.load()
    for y in range(h):
        for x in range(w):
            px[x, y] = ((x * 4 + y) % 256, (y * 5 + (x * x) % 7 * 9) % 256, ((x ^ y) * 3) % 256)
    return im.convert(mode)


def saved(im, fmt, **kw):
    b = io.BytesIO()
    im.save(b, fmt, **kw)
    return b.getvalue()


def flip(data, at, n=6, mask=0x5A):
    b = bytearray(data)
    for i in range(at, min(at + n, len(b))):
        b[i] ^= mask
    return bytes(b)


# ---------------------------------------------------------------- TIFF

def tiff_entries(data):
    """The entries of the first directory of a little-endian TIFF: tag -> (entry offset, type,
    count, value or offset)."""
    ifd = struct.unpack('<I', data[4:8])[0]
    n = struct.unpack('<H', data[ifd:ifd + 2])[0]
    out = {}
    for i in range(n):
        at = ifd + 2 + 12 * i
        tag, typ, count, val = struct.unpack('<HHII', data[at:at + 12])
        out[tag] = (at, typ, count, val)
    return out


def tiff_values(data, tag):
    e = tiff_entries(data)[tag]
    size = {3: 2, 4: 4}[e[1]]
    fmt = '<' + ('H' if size == 2 else 'I') * e[2]
    if size * e[2] <= 4:
        return list(struct.unpack(fmt, data[e[0] + 8:e[0] + 8 + size * e[2]]))
    return list(struct.unpack(fmt, data[e[3]:e[3] + size * e[2]]))


def tiff_set_values(data, tag, values):
    b = bytearray(data)
    e = tiff_entries(data)[tag]
    size = {3: 2, 4: 4}[e[1]]
    raw = b''.join(struct.pack('<H' if size == 2 else '<I', v) for v in values)
    if size * e[2] <= 4:
        b[e[0] + 8:e[0] + 8 + len(raw)] = raw
    else:
        b[e[3]:e[3] + len(raw)] = raw
    return bytes(b)


def tiff_entry(data, tag, typ=None, count=None):
    b = bytearray(data)
    at = tiff_entries(data)[tag][0]
    if typ is not None:
        b[at + 2:at + 4] = struct.pack('<H', typ)
    if count is not None:
        b[at + 4:at + 8] = struct.pack('<I', count)
    return bytes(b)


def tiff_cases(put):
    im = picture()
    for comp, name in (('tiff_lzw', 'lzw'), ('tiff_adobe_deflate', 'deflate'), ('packbits', 'packbits')):
        good = saved(im, 'TIFF', compression=comp)
        offs, counts = tiff_values(good, 273), tiff_values(good, 279)
        put('tiff-%s.tif' % name, good, sound=True)
        # Bytes changed a little way into the first strip's coded data.
        if name != 'packbits':  # changed PackBits data is still PackBits data
            put('tiff-%s-bytes.tif' % name, flip(good, offs[0] + min(counts[0] // 3, 40), 12))
        # The first strip's stated length cut to a quarter.
        put('tiff-%s-short.tif' % name, tiff_set_values(good, 279, [max(1, counts[0] // 4)] + counts[1:]))
        # The first strip's offset moved past the end of the file.
        put('tiff-%s-offset.tif' % name, tiff_set_values(good, 273, [len(good) + 1000] + offs[1:]))
    good = saved(im, 'TIFF')
    # Uncompressed: the file ends in the middle of its strips.
    put('tiff-raw.tif', good, sound=True)
    offs, counts = tiff_values(good, 273), tiff_values(good, 279)
    put('tiff-raw-offset.tif', tiff_set_values(good, 273, [len(good) + 1000] + offs[1:]))
    # The first strip's stated length cut to a quarter: the file holds the rest, the strip does not.
    put('tiff-raw-short.tif', tiff_set_values(good, 279, [counts[0] // 4] + counts[1:]))
    bits = saved(picture('1', w=80, h=40), 'TIFF')
    put('tiff-raw-1bit.tif', bits, sound=True)
    put('tiff-raw-1bit-short.tif', tiff_set_values(bits, 279, [tiff_values(bits, 279)[0] // 4]))
    # A mangled directory: the strip offsets entry of the wrong count, and of the wrong type.
    lzw = saved(im, 'TIFF', compression='tiff_lzw')
    put('tiff-dir-count.tif', tiff_entry(lzw, 273, count=len(tiff_values(lzw, 273)) + 4000))
    put('tiff-dir-type.tif', tiff_entry(lzw, 273, typ=2))
    put('tiff-dir-width-type.tif', tiff_entry(lzw, 256, typ=7))
    # Tiled, deflate: a tile's bytes changed.
    tiled = os.path.join(FOLDER, 'tiff-tiled.tif')
    src = os.path.join(FOLDER, 'tiff-src.tif')
    with open(src, 'wb') as f:
        f.write(good)
    subprocess.run(['tiffcp', '-c', 'zip', '-t', '-w', '16', '-l', '16', src, tiled], check=True)
    os.remove(src)
    data = open(tiled, 'rb').read()
    os.remove(tiled)
    put('tiff-tiled.tif', data, sound=True)
    toffs, tcounts = tiff_values(data, 324), tiff_values(data, 325)
    put('tiff-tiled-bytes.tif', flip(data, toffs[1] + 4, 40))
    put('tiff-tiled-short.tif', tiff_set_values(data, 325, tcounts[:1] + [tcounts[1] // 4] + tcounts[2:]))


# ---------------------------------------------------------------- BMP

def bmp_file(w, h, bits, compression, palette, data, colours=None):
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, bits, compression, len(data), 2835, 2835,
                       colours if colours is not None else len(palette), 0)
    pal = b''.join(bytes((b, g, r, 0)) for r, g, b in palette)
    off = 14 + len(info) + len(pal)
    return b'BM' + struct.pack('<IHHI', off + len(data), 0, 0, off) + info + pal + data


def rle8(rows):
    out = bytearray()
    for row in rows:
        x = 0
        while x < len(row):
            n = 1
            while x + n < len(row) and n < 255 and row[x + n] == row[x]:
                n += 1
            out += bytes((n, row[x]))
            x += n
        out += b'\0\0'
    return bytes(out[:-2] + b'\0\1')


def rle4(rows):
    out = bytearray()
    for row in rows:
        for x in range(0, len(row), 2):
            pair = row[x:x + 2]
            out += bytes((len(pair), (pair[0] << 4) | (pair[-1] if len(pair) > 1 else 0)))
        out += b'\0\0'
    return bytes(out[:-2] + b'\0\1')


def bmp_cases(put):
    w, h = 40, 24
    pal = [(i * 16, 255 - i * 16, (i * 40) % 256) for i in range(16)]
    rows = [[((x // 3) + y) % 16 for x in range(w)] for y in range(h)]
    for bits, comp, coder in ((8, 1, rle8), (4, 2, rle4)):
        good = bmp_file(w, h, bits, comp, pal, coder(rows))
        put('bmp-rle%d.bmp' % bits, good, sound=True)
        data = bytearray(coder(rows))
        # A run longer than the row, in the first row.
        runs = bytearray((w + 30, 3)) + data
        put('bmp-rle%d-runpast.bmp' % bits, bmp_file(w, h, bits, comp, pal, bytes(runs)))
        # A delta that leaves the picture at its top.
        delta = bytearray(b'\0\2\5' + bytes((h + 10,))) + data
        put('bmp-rle%d-delta.bmp' % bits, bmp_file(w, h, bits, comp, pal, bytes(delta)))
        # Absolute pixels past the row.
        n = w + 20
        size = n if bits == 8 else (n + 1) // 2
        literal = bytearray(b'\0' + bytes((n,))) + bytes(range(1, 1 + size + (size & 1))) + data
        put('bmp-rle%d-literalpast.bmp' % bits, bmp_file(w, h, bits, comp, pal, bytes(literal)))
        # Cut with no end of bitmap.
        put('bmp-rle%d-cut.bmp' % bits, bmp_file(w, h, bits, comp, pal, bytes(data[:len(data) // 3])))
    # Pixel indices past the palette (16 colours, indices up to 200).
    raw = b''.join(bytes((x * 5 + y) % 200 for x in range(w)) for y in range(h))
    put('bmp-palette-index.bmp', bmp_file(w, h, 8, 0, pal, raw))
    # A count of colours used past what the table before the pixels holds (1000 of 256).
    full = [(i, 255 - i, (i * 7) % 256) for i in range(256)]
    put('bmp-colours-used.bmp', bmp_file(w, h, 8, 0, full, raw, colours=1000))
    # An oversized table the file does hold (300 colours for 8-bit pixels): sound.
    put('bmp-colours-oversized.bmp', bmp_file(w, h, 8, 0, full + full[:44], raw), sound=True, checked=False)
    # A picture whose data end early with a valid end of bitmap: sound.
    early = bytearray(rle8(rows[:5]))
    put('bmp-rle8-early-end.bmp', bmp_file(w, h, 8, 1, pal, bytes(early)), sound=True, checked=False)
    good = saved(picture(), 'BMP')
    put('bmp-24-cut.bmp', good[:len(good) // 2])
    off = struct.unpack('<I', good[10:14])[0]
    b = bytearray(good)
    b[10:14] = struct.pack('<I', len(good) + 500)
    put('bmp-24-offset.bmp', bytes(b))


# ---------------------------------------------------------------- JPEG, PNG, GIF and the rest

def scan_start(data):
    return data.index(b'\xff\xda') + 2 + struct.unpack('>H', data[data.index(b'\xff\xda') + 2:][:2])[0]


def jpeg_cases(put):
    good = saved(picture(w=96, h=64), 'JPEG', quality=90)
    put('jpeg.jpg', good, sound=True)
    s = scan_start(good)
    n = len(good) - 2 - s
    put('jpeg-bytes.jpg', flip(good, s + n // 3, 16, 0x33))
    b = bytearray(good)
    b[s + n // 2:s + n // 2 + 2] = b'\xff\xd3'
    put('jpeg-marker.jpg', bytes(b))
    put('jpeg-cut.jpg', good[:s + n // 2])
    # Every scan whole, the end-of-image marker missing.
    put('jpeg-no-end.jpg', good[:-2])
    # The start marker sound, the next segment not.
    put('jpeg-after-start.jpg', good[:2] + b'\x00\x13' + good[4:])
    prog = saved(picture(w=96, h=64), 'JPEG', quality=90, progressive=True)
    s = scan_start(prog)
    put('jpeg-progressive-bytes.jpg', flip(prog, s + 40, 24, 0x33))


def png_chunks(data):
    at, out = 8, []
    while at < len(data):
        n = struct.unpack('>I', data[at:at + 4])[0]
        out.append((data[at + 4:at + 8], at, n))
        at += 12 + n
    return out


def png_cases(put):
    good = saved(picture(), 'PNG')
    put('png.png', good, sound=True)
    idat = [c for c in png_chunks(good) if c[0] == b'IDAT'][0]
    at, n = idat[1], idat[2]
    b = bytearray(good)
    b[at + 8 + n] ^= 0x5A
    put('png-crc.png', bytes(b))
    # Bytes changed inside the deflate data, the checksum made to match.
    data = bytearray(flip(good, at + 8 + n // 2, 12))
    data[at + 8 + n:at + 12 + n] = struct.pack('>I', zlib.crc32(bytes(data[at + 4:at + 8 + n])))
    put('png-bytes.png', bytes(data))
    put('png-cut.png', good[:at + 8 + n // 2])
    # The chunk's length made larger than it is.
    b = bytearray(good)
    b[at:at + 4] = struct.pack('>I', n + 5000)
    put('png-length.png', bytes(b))


def gif_image_data(data):
    """Where the first image's LZW data start (past its minimum code size)."""
    at = 13 + ((3 << ((data[10] & 7) + 1)) if data[10] & 0x80 else 0)
    while data[at] == 0x21:
        at += 2
        while data[at]:
            at += 1 + data[at]
        at += 1
    return at + 10 + ((3 << ((data[at + 9] & 7) + 1)) if data[at + 9] & 0x80 else 0) + 1


def gif_cases(put):
    good = saved(picture(), 'GIF')
    put('gif.gif', good, sound=True)
    put('gif-cut.gif', good[:len(good) // 2])
    # Bytes changed a little way into the LZW data (past the first sub-block's length): codes the
    # table does not hold yet.
    put('gif-bytes.gif', flip(good, gif_image_data(good) + 1 + 50, 8))


def pcx_cases(put):
    good = saved(picture(), 'PCX')
    put('pcx.pcx', good, sound=True)
    put('pcx-cut.pcx', good[:len(good) // 2])
    # The last packet of the first scan line made a run of 63 bytes: past the end of its line.
    line = struct.unpack('<H', good[66:68])[0] * good[65]
    at, x = 128, 0
    while x < line:
        last = at
        if good[at] >= 0xC0:
            x, at = x + (good[at] & 0x3F), at + 2
        else:
            x, at = x + 1, at + 1
    put('pcx-runpast.pcx', good[:last] + bytes((0xFF, good[at - 1])) + good[at:])


def tga_cases(put):
    good = saved(picture(), 'TGA', compression='tga_rle')
    put('tga-rle.tga', good, sound=True)
    put('tga-rle-cut.tga', good[:len(good) // 2])
    # The first packet made a run of 128 pixels: every packet after it lands 128 - n pixels on,
    # and the last runs past the end of the picture.
    b = bytearray(good)
    b[18] = 0xFF
    put('tga-rle-runpast.tga', bytes(b))
    raw = saved(picture(), 'TGA')
    put('tga-cut.tga', raw[:len(raw) // 2])
    # A colour-mapped picture whose pixels name entries past its colour map of 16 colours.
    mapped = struct.pack('<BBBHHBHHHHBB', 0, 1, 1, 0, 16, 24, 0, 0, 40, 24, 8, 0x20)
    mapped += b''.join(bytes((i * 16, 255 - i * 16, (i * 40) % 256)) for i in range(16))
    put('tga-map-index.tga', mapped + bytes((x * 5 + y) % 200 for y in range(24) for x in range(40)))
    # A header of 15662 x 17664 one-bit pixels over 7 KB of run-length data: past the pixels a
    # picture may have, and its data end long before it.
    head = struct.pack('<BBBHHBHHHHBB', 0, 0, 11, 0, 0, 0, 0, 0, 15662, 17664, 1, 0x20)
    put('tga-huge.tga', head + b'\xff\x01' * 3500)


def plain_pnm(im, ext):
    """The picture as ImageMagick writes it in the plain (ASCII) form of PNM."""
    png = os.path.join(FOLDER, 'plain-src.png')
    out = os.path.join(FOLDER, 'plain-src.' + ext)
    im.save(png)
    subprocess.run(['convert', png, '-compress', 'none', out], check=True)
    data = open(out, 'rb').read()
    os.remove(png)
    os.remove(out)
    return data


def pnm_cases(put):
    good = saved(picture(), 'PPM')
    put('pnm.ppm', good, sound=True)
    put('pnm-cut.ppm', good[:len(good) // 2])
    # A negative size, a negative maximum level.
    body = good.split(b'\n', 3)[3]
    put('pnm-negative.ppm', b'P6\n-64 -48\n255\n' + body)
    put('pnm-maximum-negative.ppm', b'P6\n64 48\n-1\n' + body)
    # The plain forms: samples missing at the end, a token that is no number, a sample above the
    # maximum level.
    small = picture(w=12, h=10)
    ppm, pgm, pbm = plain_pnm(small, 'ppm'), plain_pnm(small.convert('L'), 'pgm'), plain_pnm(small.convert('1'), 'pbm')
    put('pnm-plain.ppm', ppm, sound=True)
    put('pnm-plain.pgm', pgm, sound=True)
    put('pnm-plain.pbm', pbm, sound=True)
    put('pnm-plain-cut.ppm', ppm[:len(ppm) // 2])
    put('pnm-plain-cut.pgm', pgm[:len(pgm) * 2 // 3])
    # Ten by ten bits, seven of them there, then a byte that is no bit.
    put('pnm-plain-seven.pbm', b'P1 10 10\n0101101x')
    head, _, rest = pgm.partition(b'255\n')
    put('pnm-plain-word.pgm', head + b'255\n' + rest.replace(b'\n', b'\nx7 ', 5))
    tokens = ppm.split(b'\n', 3)
    put('pnm-plain-letter.ppm', b'\n'.join(tokens[:3] + [tokens[3].replace(b' ', b' 4a ', 1)]))
    put('pnm-plain-above.pgm', head + b'255\n' + rest.replace(b' ', b' 300 ', 1))
    head, _, rest = ppm.partition(b'255\n')
    put('pnm-plain-above.ppm', head + b'255\n' + b'999 ' + rest)


def psd_cases(put):
    png = os.path.join(FOLDER, 'psd-src.png')
    picture().save(png)
    psd = os.path.join(FOLDER, 'psd-src.psd')
    subprocess.run(['convert', png, '-compress', 'RLE', psd], check=True)
    good = open(psd, 'rb').read()
    os.remove(png)
    os.remove(psd)
    put('psd.psd', good, sound=True)
    put('psd-cut.psd', good[:len(good) * 3 // 4])
    # The merged picture's first row byte count made larger than the row's data.
    at = 26
    for _ in range(3):  # colour modes, resources, layers
        at += 4 + struct.unpack('>I', good[at:at + 4])[0]
    b = bytearray(good)
    b[at + 2:at + 4] = struct.pack('>H', 0xFFFF)
    put('psd-rle-count.psd', bytes(b))


def ico_cases(put):
    good = saved(picture(w=32, h=32), 'ICO', sizes=[(32, 32)])
    put('ico.ico', good, sound=True)
    put('ico-cut.ico', good[:len(good) // 2])
    # A PNG entry (as Pillow writes every size): bytes changed inside its deflate data, and its
    # checksum made wrong.
    idat = good.find(b'IDAT')
    n = struct.unpack('>I', good[idat - 4:idat])[0]
    put('ico-png-bytes.ico', flip(good, idat + 4 + n // 2, 8))
    b = bytearray(good)
    b[idat + 4 + n] ^= 0x5A
    put('ico-png-crc.ico', bytes(b))
    # A 32-bit entry as ImageMagick writes it (alpha in the pixels, an AND mask behind them): sound,
    # and still sound with its mask cut short or missing, the directory's entry size telling so.
    # Its alpha a gradient, or opaque everywhere (the mask then says nothing either).
    png = os.path.join(FOLDER, 'ico-src.png')
    ico = os.path.join(FOLDER, 'ico-src.ico')
    for kind in ('', '-opaque'):
        im = picture(mode='RGBA', w=32, h=32)
        if not kind:
            im.putalpha(Image.linear_gradient('L').resize((32, 32)))
        im.save(png)
        subprocess.run(['convert', png, '-define', 'icon:format=bmp', ico], check=True)
        bmp = open(ico, 'rb').read()
        os.remove(png)
        os.remove(ico)
        put('ico-32%s.ico' % kind, bmp, sound=True)
        for name, cut in (('short-mask', 100), ('no-mask', 128)):
            b = bytearray(bmp[:len(bmp) - cut])
            b[14:18] = struct.pack('<I', struct.unpack('<I', bmp[14:18])[0] - cut)
            put('ico-32%s-%s.ico' % (kind, name), bytes(b), sound=True)


def j2k_cases(put):
    good = saved(picture(), 'JPEG2000', irreversible=False)
    put('jp2.jp2', good, sound=True)
    put('jp2-cut.jp2', good[:len(good) * 2 // 3])
    # The tile-part length made longer and shorter than the tile's data.
    sot = good.find(b'\xff\x90')
    length = struct.unpack('>I', good[sot + 6:sot + 10])[0]
    for name, value in (('long', length + 100), ('short', length - 100)):
        b = bytearray(good)
        b[sot + 6:sot + 10] = struct.pack('>I', value)
        put('jp2-tile-%s.jp2' % name, bytes(b))


def dicom_cases(put):
    try:
        import pydicom
        from pydicom.dataset import Dataset, FileMetaDataset
        from pydicom.uid import ExplicitVRLittleEndian, generate_uid
    except ImportError:
        return
    im = picture('L')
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
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = 'MONOCHROME2'
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 8, 8, 7, 0
    ds.PixelData = im.tobytes()
    b = io.BytesIO()
    ds.save_as(b, write_like_original=False)
    good = b.getvalue()
    put('dicom.dcm', good, sound=True)
    put('dicom-cut.dcm', good[:len(good) - im.width * im.height // 2])


# ---------------------------------------------------------------- the outside readers

def run(cmd):
    r = subprocess.run(cmd, capture_output=True, timeout=120)
    return r.returncode, (r.stdout + r.stderr).decode('utf-8', 'replace').strip()


def by_pillow(path):
    ImageFile.LOAD_TRUNCATED_IMAGES = False
    Image.MAX_IMAGE_PIXELS = None  # the size alone is no damage
    try:
        with warnings.catch_warnings():
            warnings.simplefilter('error')
            with Image.open(path) as im:
                im.load()
    except Image.UnidentifiedImageError:
        return None  # a kind Pillow does not read
    except Exception as e:  # every other complaint counts: the readers name damage in many ways
        return '%s: %s' % (type(e).__name__, e)
    return None


def by_tool(cmd, bad_rc=lambda rc: rc != 0, words=()):
    def check(path):
        if not shutil.which(cmd[0]):
            return None
        rc, out = run(cmd + [path])
        low = out.lower()
        if bad_rc(rc) or any(w in low for w in words):
            return (out or 'exit status %d' % rc).replace('\n', ' ')[:300]
        return None
    return check


def by_vips(path):
    if not shutil.which('vips'):
        return None
    rc, out = run(['vips', 'copy', path + '[fail]', os.path.join(FOLDER, 'vips-out.v')])
    if os.path.exists(os.path.join(FOLDER, 'vips-out.v')):
        os.remove(os.path.join(FOLDER, 'vips-out.v'))
    if 'not a known file format' in out:
        return None
    return out.replace('\n', ' ')[:300] if rc != 0 else None


def by_pydicom(path):
    try:
        import pydicom
        with warnings.catch_warnings():
            warnings.simplefilter('error')
            pydicom.dcmread(path).pixel_array
    except ImportError:
        return None
    except Exception as e:
        return '%s: %s' % (type(e).__name__, e)
    return None


def by_rle_rules(path):
    """The run-length rules of BMP, which the outside readers do not hold files to (they drop
    what leaves the row or the picture without a word): every run and delta stays inside its row
    and the picture, every index inside the palette, and the data end with an end of bitmap."""
    data = open(path, 'rb').read()
    w, h = struct.unpack('<ii', data[18:26])
    bits, comp = struct.unpack('<HI', data[28:34])
    colours = struct.unpack('<I', data[46:50])[0] or (1 << bits)
    if comp not in (1, 2) or (bits, comp) not in ((8, 1), (4, 2)):
        return None
    at, x, y = struct.unpack('<I', data[10:14])[0], 0, 0

    def indices(n, bytes_):
        if bits == 8:
            return list(bytes_[:n])
        return [(bytes_[i // 2] >> (4 if i % 2 == 0 else 0)) & 15 for i in range(n)]

    while at + 1 < len(data):
        n, v = data[at], data[at + 1]
        at += 2
        if n > 0:
            if y >= h:
                return 'rows past the picture'
            if x + n > w:
                return 'a run of %d pixels at column %d of a row of %d' % (n, x, w)
            if any(i >= colours for i in indices(n, bytes((v,)) * n)):
                return 'an index past the palette'
            x += n
        elif v == 0:
            x, y = 0, y + 1
        elif v == 1:
            return None
        elif v == 2:
            dx, dy = data[at], data[at + 1]
            at += 2
            if x + dx > w or y + dy >= h:
                return 'a delta that leaves the picture'
            x, y = x + dx, y + dy
        else:
            size = v if bits == 8 else (v + 1) // 2
            if y >= h:
                return 'rows past the picture'
            if x + v > w:
                return 'absolute pixels past the row'
            if any(i >= colours for i in indices(v, data[at:at + size])):
                return 'an index past the palette'
            x += v
            at += size + (size & 1)
    return 'no end of bitmap'


def by_magick(path):
    rc, out = run(['/usr/bin/convert', '-regard-warnings', path + '[0]', 'null:'])
    if 'no decode delegate' in out:
        return None
    return out.replace('\n', ' ')[:300] if rc != 0 else None


def readers(name):
    ext = name.rsplit('.', 1)[1]
    own = {
        'tif': [('tiffinfo', by_tool(['tiffinfo', '-D'], words=('error', 'warning')))],
        'png': [('pngcheck', by_tool(['pngcheck']))],
        'jpg': [('djpeg', by_tool(['djpeg', '-outfile', '/dev/null'], words=('corrupt', 'premature', 'error', 'warning')))],
        'gif': [('gifsicle', by_tool(['gifsicle', '--info'], words=('error', 'warning')))],
        'dcm': [('dcmdump', by_tool(['dcmdump', '-q'], words=('error',)))],
    }.get(ext, [])
    if ext == 'bmp':
        own = [('the BMP run-length rules', by_rle_rules)]
    if ext == 'dcm':
        return own + [('pydicom', by_pydicom)]
    return own + [('Pillow', by_pillow), ('ImageMagick', by_magick), ('vips', by_vips)]


# ---------------------------------------------------------------- files of the test data

# Words of a reader that names a variant it does not read, or a kind it does not know: no damage.
NOT_DAMAGE = ('not supported', 'unsupported', 'not implemented', 'sorry', 'no decode delegate', 'delegate',
              'not authorized', 'cannot identify', 'not available', 'unknown raw mode', 'unrecognized',
              'decompression bomb', 'exceeds limit', 'bad icc marker', 'imageprofile', 'generating',
              # libtiff on a tag whose type it has no reading of; Pillow's limit on a text chunk.
              'set_field_type', 'decompressed data too large')
# Kinds whose readers here are judged by other tests (their suites' own readers): layered
# documents, DICOM datasets and camera RAW files, which ImageMagick and Pillow read in part only.
OTHER_JUDGES = ('.psd', '.psb', '.dcm', '.dng', '.cr2', '.cr3', '.crw', '.nef', '.nrw', '.raf', '.orf', '.mrw',
                '.arw', '.srf', '.sr2', '.pef', '.rw2', '.rwl', '.x3f', '.iiq', '.3fr', '.erf', '.kdc', '.dcr',
                '.mef', '.mos', '.srw', '.raw')
# Words of damage in what a reader warns of while it goes on.
DAMAGE_WARNINGS = ('corrupt', 'premature', 'truncat', 'unexpected end', 'insufficient image data',
                   'read error', 'not enough', 'too short', 'end of file', 'past end', 'extraneous')


def told(text):
    low = text.lower()
    return text and not any(w in low for w in NOT_DAMAGE)


def family(path):
    ext = os.path.splitext(path)[1].lower()
    with open(path, 'rb') as f:
        head = f.read(132)
    if ext in OTHER_JUDGES or head[128:132] == b'DICM':
        return 'other judges'
    if ext in ('.tif', '.tiff') or head[:4] in (b'II*\0', b'MM\0*'):
        return 'tiff'
    if ext in ('.jpg', '.jpeg', '.jpe', '.jfif') or head[:3] == b'\xff\xd8\xff':
        return 'jpeg'
    if ext in ('.jp2', '.j2k', '.j2c', '.jpx', '.jpf', '.jph') or head[:4] == b'\xff\x4f\xff\x51' or \
            head[4:8] == b'jP  ':
        return 'jpeg2000'
    return 'other'


def damage_found(path):
    """What the format's reference readers (libtiff, djpeg, opj_decompress, Pillow, ImageMagick)
    say of damage in a file of the test data, as "READER: words", or '' when they read it without
    a word of damage. A reader that names a variant or a kind it does not read says nothing of
    damage, nor does a warning that is no damage (an unknown tag, an odd but readable field)."""
    kind = family(path)
    if kind == 'other judges':
        return ''
    if kind == 'tiff' and shutil.which('tiffinfo'):
        rc, out = run(['tiffinfo', '-D', path])
        # libtiff's messages, not the directory's listing (indented, where a tag's name may hold
        # the word "Error").
        out = '\n'.join(l for l in out.splitlines() if l[:1].strip())
        errors = [l for l in out.splitlines() if 'error' in l.lower() and 'warning' not in l.lower() and told(l)]
        warned = [l for l in out.splitlines() if 'warning' in l.lower() and told(l) and
                  any(w in l.lower() for w in DAMAGE_WARNINGS) and 'tag ignored' not in l.lower()]
        if errors or warned:
            return 'libtiff: ' + (errors + warned)[0][:300]
    if kind == 'jpeg' and shutil.which('djpeg'):
        rc, out = run(['djpeg', '-outfile', '/dev/null', path])
        lines = [l for l in out.splitlines() if told(l) and (rc == 1 or 'corrupt' in l.lower() or 'premature' in l.lower())]
        if lines:
            return 'djpeg: ' + lines[0][:300]
    if kind == 'jpeg2000' and shutil.which('opj_decompress'):
        # One PGX file a component: every precision and component count has them.
        rc, out = run(['opj_decompress', '-i', path, '-o', os.path.join(FOLDER, 'judge-out.pgx')])
        for name in os.listdir(FOLDER):
            if name.startswith('judge-out'):
                os.remove(os.path.join(FOLDER, name))
        lines = [l for l in out.splitlines() if 'error' in l.lower() and told(l)]
        if rc != 0 or lines:
            return 'opj_decompress: ' + (lines[0] if lines else out.replace('\n', ' '))[:300]
        # opj_decompress is the reference for JPEG 2000: Pillow and ImageMagick decode fewer variants.
        return ''
    if kind == 'other' and path.lower().endswith('.bmp'):
        # BMP's own run-length rules, which Pillow and ImageMagick do not hold files to.
        try:
            said = by_rle_rules(path)
        except struct.error:  # too short for a header: the readers below say so
            said = None
        if said:
            return 'the BMP run-length rules: ' + said
    ImageFile.LOAD_TRUNCATED_IMAGES = False
    try:
        # Within Pillow's own size limit: a size the header merely claims is no damage.
        with Image.open(path) as im:
            im.load()
    except Exception as e:  # Pillow's complaint, unless it names a kind or variant it does not read
        said = '%s: %s' % (type(e).__name__, e)
        if not isinstance(e, Image.UnidentifiedImageError) and told(said):
            return 'Pillow: ' + said[:300]
    try:
        # A size the header merely claims is no damage: ImageMagick gives up on it in time.
        rc, out = run(['/usr/bin/convert', '-limit', 'memory', '1GiB', '-limit', 'disk', '0', '-limit', 'time', '60',
                       path + '[0]', 'null:'])
    except subprocess.TimeoutExpired:
        return ''
    errors = [l for l in out.splitlines() if '@ error/' in l and told(l) and 'no images defined' not in l]
    warned = [l for l in out.splitlines() if '@ warning/' in l and told(l) and
              any(w in l.lower() for w in DAMAGE_WARNINGS)]
    if (rc != 0 and told(out)) or errors or warned:
        return 'ImageMagick: ' + ((errors + warned)[0] if errors + warned else out.replace('\n', ' '))[:300]
    return ''


def main(folder):
    global FOLDER
    FOLDER = folder
    os.makedirs(folder, exist_ok=True)
    lines = []

    def put(name, data, sound=False, checked=True):
        path = os.path.join(folder, name)
        with open(path, 'wb') as f:
            f.write(data)
        found = '-', ''
        for reader, check in readers(name):
            said = check(path)
            if said:
                found = reader, said
                break
        if sound:
            # A sound file: every reader takes it (one that cannot read the kind at all is passed).
            if checked and found[0] != '-':
                raise SystemExit('the sound file %s is refused by %s: %s' % (name, found[0], found[1]))
            found = 'sound', ''
        lines.append('%s\t%s\t%s' % (name, found[0], found[1]))

    for cases in (tiff_cases, bmp_cases, jpeg_cases, png_cases, gif_cases, pcx_cases, tga_cases, pnm_cases,
                  psd_cases, ico_cases, j2k_cases, dicom_cases):
        cases(put)
    with open(os.path.join(folder, 'cases'), 'w', encoding='utf-8') as f:
        f.write('\n'.join(lines) + '\n')


FOLDER = '.'

if __name__ == '__main__':
    if sys.argv[1] == '--judge':
        # damaged_pictures.py --judge LIST FOLDER: FOLDER/i.damage for line i of LIST whose file the
        # reference readers find damaged.
        FOLDER = sys.argv[3]
        os.makedirs(FOLDER, exist_ok=True)
        for i, line in enumerate(open(sys.argv[2], encoding='utf-8')):
            said = damage_found(line.rstrip('\n'))
            if said:
                with open(os.path.join(FOLDER, '%d.damage' % i), 'w', encoding='utf-8') as out:
                    out.write(said)
    else:
        main(sys.argv[1])
