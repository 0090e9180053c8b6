"""Writes a picture file of every format and every way of storing transparency the program reads,
each beside the picture Pillow gives for it (NAME.ref.png, RGBA):

  gif-single.gif       a transparent colour (ImageMagick)
  gif-frames.gif       three frames, each with its transparent colour, the whole canvas each,
                       restored to the background between them (Pillow); the reference is frame 2
  tga32.tga            32 bits with alpha (Pillow)
  tga32-unused.tga     32 bits whose alpha bytes are all 0 (written here): opaque by convention
  tif-rgba-unassoc8.tif, tif-rgba-assoc8.tif, tif-rgba-unassoc16.tif, tif-rgba-assoc16.tif,
  tif-greya8.tif, tif-greya16.tif
                       an alpha extra sample, unassociated and associated, grey and colour, 8 and
                       16 bits (ImageMagick, the 8-bit colour ones recompressed by libtiff's tiffcp)
  png-palette-trns.png, png-grey-trns.png, png-rgb-trns.png, png-greya.png, png-rgba.png
                       transparency in a tRNS chunk or an alpha sample (Pillow)
  ico1.ico, ico4.ico, ico8.ico
                       palette icons whose transparency is the AND mask (ImageMagick)
  ico24.ico            a 24-bit icon with its AND mask (ImageMagick's 24-bit BMP, masked here)
  ico32.ico            a 32-bit icon with alpha (ImageMagick)
  bmp32.bmp            32 bits with an alpha bit field (ImageMagick)
  bmp32-unused.bmp     32 bits, plain, whose fourth bytes are all 0 (written here): opaque
  bmp16-1555.bmp, bmp16-1555-abf.bmp, bmp16-4444.bmp
                       16 bits with an alpha bit field (written here; Pillow's raw decoder)
  jp2-rgba.jp2, jp2-greya.jp2
                       a JPEG 2000 file of colour or grey with an alpha component (ImageMagick)
  j2k-rgba.j2k         a bare code stream of four components (OpenJPEG's opj_compress)
  jp2-alpha-unused.jp2 four components, the fourth 255 everywhere (opj_compress): opaque

The references of the two "unused" files are opaque, as the convention reads them. Pillow cannot
read a 16-bit TIFF with alpha; those references are the 8-bit picture the file was made from.

usage: transparent_files.py FOLDER
"""
import os
import struct
import subprocess
import sys

import numpy as np
from PIL import Image

W, H = 24, 16


def colours():
    y, x = np.mgrid[0:H, 0:W]
    r = (x * 11 + y * 3) % 256
    g = (y * 15 + 20) % 256
    b = ((x ^ y) * 9 + 40) % 256
    return np.stack([r, g, b], axis=-1).astype(np.uint8)


def soft_alpha():
    """Fully transparent, fully opaque and every softness between."""
    y, x = np.mgrid[0:H, 0:W]
    a = np.round(x / (W - 1) * 255)
    a[(x + y) % 5 == 0] = 0
    a[(x + 2 * y) % 7 == 0] = 255
    return a.astype(np.uint8)


def hard_alpha():
    y, x = np.mgrid[0:H, 0:W]
    return np.where((x + y) % 3 == 0, 0, 255).astype(np.uint8)


def run(*args):
    subprocess.run(list(args), check=True, stdout=subprocess.DEVNULL)


def ref(folder, name, image):
    image.convert('RGBA').save(os.path.join(folder, name + '.ref.png'))


def main(folder):
    rgb = colours()
    soft = Image.fromarray(np.dstack([rgb, soft_alpha()]), 'RGBA')
    hard = Image.fromarray(np.dstack([rgb, hard_alpha()]), 'RGBA')
    # Few colours, so a palette holds them all.
    few = Image.fromarray(np.dstack([rgb // 64 * 85, hard_alpha()]).astype(np.uint8), 'RGBA')
    p = lambda n: os.path.join(folder, n)
    soft.save(p('soft.png'))
    hard.save(p('hard.png'))
    few.save(p('few.png'))
    grey_soft = Image.fromarray(np.dstack([rgb[..., 1], soft_alpha()]), 'LA')
    grey_soft.save(p('greysoft.png'))

    made = []
    # GIF
    run('/usr/bin/convert', p('hard.png'), p('gif-single.gif'))
    made.append('gif-single.gif')
    frames = []
    for k in range(3):
        pal = Image.fromarray(np.roll(rgb // 64 * 85, k * 5, axis=1).astype(np.uint8), 'RGB').quantize(63)
        arr = np.array(pal)
        y, x = np.mgrid[0:H, 0:W]
        arr[(x + y + k) % 4 == 0] = 63
        fr = Image.fromarray(arr, 'P')
        fr.putpalette(pal.getpalette()[:63 * 3] + [0, 0, 0])
        frames.append(fr)
    frames[0].save(p('gif-frames.gif'), save_all=True, append_images=frames[1:], transparency=63, disposal=2,
                   duration=100, loop=0, optimize=False)
    g = Image.open(p('gif-frames.gif'))
    g.seek(1)
    ref(folder, 'gif-frames.gif', g)

    # Targa
    soft.save(p('tga32.tga'))
    made.append('tga32.tga')
    hdr = struct.pack('<BBBHHBHHHHBB', 0, 0, 2, 0, 0, 0, 0, 0, W, H, 32, 8 | 0x20)
    body = np.dstack([rgb[..., 2], rgb[..., 1], rgb[..., 0], np.zeros((H, W), np.uint8)]).tobytes()
    with open(p('tga32-unused.tga'), 'wb') as f:
        f.write(hdr + body)
    ref(folder, 'tga32-unused.tga', Image.open(p('tga32-unused.tga')).convert('RGB'))

    # TIFF
    for assoc in ('unassociated', 'associated'):
        short = 'unassoc' if assoc == 'unassociated' else 'assoc'
        for depth in (8, 16):
            name = 'tif-rgba-%s%d.tif' % (short, depth)
            run('/usr/bin/convert', p('soft.png'), '-depth', str(depth), '-define', 'tiff:alpha=' + assoc,
                '-compress', 'none', p(name))
            if depth == 8:
                run('tiffcp', '-c', 'lzw', p(name), p(name + '.lzw'))
                os.replace(p(name + '.lzw'), p(name))
                made.append(name)
            else:
                ref(folder, name, soft)
    for depth in (8, 16):
        name = 'tif-greya%d.tif' % depth
        run('/usr/bin/convert', p('greysoft.png'), '-depth', str(depth), '-define', 'tiff:alpha=unassociated',
            '-compress', 'none', p(name))
        if depth == 8:
            made.append(name)
        else:
            ref(folder, name, grey_soft)

    # PNG
    pal = Image.fromarray(rgb // 64 * 85, 'RGB').quantize(64)
    trns = [int(v) for v in np.linspace(0, 255, 64).round()]
    pal.save(p('png-palette-trns.png'), transparency=bytes(trns))
    grey = Image.fromarray(rgb[..., 1] // 16 * 16, 'L')
    grey.save(p('png-grey-trns.png'), transparency=int(rgb[0, 0, 1] // 16 * 16))
    Image.fromarray(rgb // 64 * 85, 'RGB').save(p('png-rgb-trns.png'), transparency=(0, 85, 170))
    grey_soft.save(p('png-greya.png'))
    soft.save(p('png-rgba.png'))
    made += ['png-palette-trns.png', 'png-grey-trns.png', 'png-rgb-trns.png', 'png-greya.png', 'png-rgba.png']

    # Icons
    for bits, n in ((1, 2), (4, 16), (8, 256)):
        src = 'hard.png' if bits == 8 else 'few.png'
        run('/usr/bin/convert', p(src), '-colors', str(n), 'ico:' + p('ico%d.ico' % bits))
        made.append('ico%d.ico' % bits)
    run('/usr/bin/convert', p('hard.png'), '-alpha', 'off', '-type', 'TrueColor', 'BMP3:' + p('ico24.bmp'))
    dib = open(p('ico24.bmp'), 'rb').read()[14:]
    assert struct.unpack('<H', dib[14:16])[0] == 24
    dib = dib[:8] + struct.pack('<i', 2 * H) + dib[12:]
    stride = (W + 31) // 32 * 4
    mask = bytearray()
    a = hard_alpha()
    for y in range(H - 1, -1, -1):
        row = bytearray(stride)
        for x in range(W):
            if a[y, x] == 0:
                row[x >> 3] |= 0x80 >> (x & 7)
        mask += row
    dib += bytes(mask)
    with open(p('ico24.ico'), 'wb') as f:
        f.write(struct.pack('<HHH', 0, 1, 1) + struct.pack('<BBBBHHII', W, H, 0, 0, 1, 24, len(dib), 22) + dib)
    made.append('ico24.ico')
    run('/usr/bin/convert', p('soft.png'), 'ico:' + p('ico32.ico'))
    made.append('ico32.ico')

    # BMP
    run('/usr/bin/convert', p('soft.png'), 'BMP:' + p('bmp32.bmp'))
    made.append('bmp32.bmp')
    rows = b''.join(np.dstack([rgb[y, :, 2], rgb[y, :, 1], rgb[y, :, 0], np.zeros(W, np.uint8)]).tobytes()
                    for y in range(H - 1, -1, -1))
    info = struct.pack('<IiiHHIIiiII', 40, W, H, 1, 32, 0, len(rows), 2835, 2835, 0, 0)
    with open(p('bmp32-unused.bmp'), 'wb') as f:
        f.write(b'BM' + struct.pack('<IHHI', 14 + len(info) + len(rows), 0, 0, 14 + len(info)) + info + rows)
    ref(folder, 'bmp32-unused.bmp', Image.open(p('bmp32-unused.bmp')).convert('RGB'))
    # 16 bits with an alpha bit field, written here (no tool writes them): A1R5G5B5 in a version 3
    # header, the same after a 40-byte header with alpha bit fields (compression 6), A4R4G4B4 in a
    # version 5 header. Pillow's BMP reader refuses the layouts; its raw decoder unpacks the same
    # pixel words ('BGRA;15', and 'RGBA;4B', whose red and blue are the other way round) for the
    # references.
    rgba = np.dstack([rgb, soft_alpha()]).astype(np.uint32)
    a1 = (rgba[..., 3] >= 128).astype(np.uint32) << 15 | (rgba[..., 0] >> 3) << 10 | (rgba[..., 1] >> 3) << 5 | rgba[..., 2] >> 3
    a4 = (rgba[..., 3] >> 4) << 12 | (rgba[..., 0] >> 4) << 8 | (rgba[..., 1] >> 4) << 4 | rgba[..., 2] >> 4
    stride = (W * 2 + 3) // 4 * 4
    for name, words, header, compression, masks, raw in (
            ('bmp16-1555.bmp', a1, 56, 3, (0x7C00, 0x03E0, 0x001F, 0x8000), 'BGRA;15'),
            ('bmp16-1555-abf.bmp', a1, 40, 6, (0x7C00, 0x03E0, 0x001F, 0x8000), 'BGRA;15'),
            ('bmp16-4444.bmp', a4, 124, 3, (0x0F00, 0x00F0, 0x000F, 0xF000), 'RGBA;4B')):
        rows = b''.join(words[y].astype('<u2').tobytes().ljust(stride, b'\0') for y in range(H - 1, -1, -1))
        info = struct.pack('<IiiHHIIiiII', header, W, H, 1, 16, compression, len(rows), 2835, 2835, 0, 0)
        info += struct.pack('<4I', *masks)
        if header > 56:
            info += struct.pack('<I', 0x73524742)  # sRGB
        info = info.ljust(header, b'\0') if header >= 56 else info
        with open(p(name), 'wb') as f:
            f.write(b'BM' + struct.pack('<IHHI', 14 + len(info) + len(rows), 0, 0, 14 + len(info)) + info + rows)
        unpacked = Image.frombuffer('RGBA', (W, H), rows, 'raw', raw, stride, -1)
        if raw == 'RGBA;4B':
            r, g, b, a = unpacked.split()
            unpacked = Image.merge('RGBA', (b, g, r, a))
        ref(folder, name, unpacked)

    # JPEG 2000 (lossy as the tools write it by default: the references are Pillow's decoding)
    run('/usr/bin/convert', p('soft.png'), p('jp2-rgba.jp2'))
    run('/usr/bin/convert', p('greysoft.png'), p('jp2-greya.jp2'))
    # Three resolutions: OpenJPEG's default six do not fit a picture this small.
    run('opj_compress', '-n', '3', '-i', p('soft.png'), '-o', p('j2k-rgba.j2k'))
    Image.fromarray(np.dstack([rgb, np.full((H, W), 255, np.uint8)]), 'RGBA').save(p('opaque4.png'))
    run('opj_compress', '-n', '3', '-i', p('opaque4.png'), '-o', p('jp2-alpha-unused.jp2'))
    ref(folder, 'jp2-alpha-unused.jp2', Image.open(p('jp2-alpha-unused.jp2')).convert('RGB'))
    made += ['jp2-rgba.jp2', 'jp2-greya.jp2', 'j2k-rgba.j2k']

    for name in made:
        ref(folder, name, Image.open(p(name)))


if __name__ == '__main__':
    main(sys.argv[1])
