#!/usr/bin/env python3
"""Makes, in the folder given, one source for each way a photo holds a metadata block, all from the
camera photo given as the second argument (its pixels and its EXIF, through exiftool and ImageMagick):
JFIF densities of every unit with unequal values, pHYs with and without a unit, XMP of 1, 60 and
100 KB (the last split into standard and extended XMP, and in a PNG), sRGB and Adobe RGB profiles in PNGs with and
without an sRGB chunk, PNG raw profile texts of every kind, IPTC in APP13, in the EXIF's IFD0 and
in both, and resolutions the EXIF alone states (or does not). The third argument is an sRGB profile of a camera, the fourth an Adobe RGB one."""
import os
import random
import shutil
import struct
import subprocess
import sys
import zlib

out, photo, srgb_icc, adobe_icc = sys.argv[1:5]


def run(*args):
    return subprocess.run(list(args), check=True, capture_output=True).stdout


def exiftool(path, *args):
    run('exiftool', '-q', '-overwrite_original', *args, path)


def copy(name):
    path = os.path.join(out, name)
    shutil.copyfile(photo, path)
    os.chmod(path, 0o644)
    return path


def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)


def raw_profile(name, data):
    """A zTXt "Raw profile type <name>" as ImageMagick writes it: name, length, hex lines."""
    h = data.hex()
    text = ('\n%s\n%8d\n' % (name, len(data)) + '\n'.join(h[i:i + 72] for i in range(0, len(h), 72)) + '\n').encode()
    return chunk(b'zTXt', b'Raw profile type ' + name.encode() + b'\0\0' + zlib.compress(text))


def iptc_dataset(record, number, value):
    return bytes([0x1C, record, number]) + struct.pack('>H', len(value)) + value


# The camera's EXIF without its resolution, so that the density of the container is the picture's.
noresolution = copy('noresolution.jpg')
exiftool(noresolution, '-IFD0:XResolution=', '-IFD0:YResolution=', '-IFD0:ResolutionUnit=')
exif = run('exiftool', '-b', '-EXIF', noresolution)
camera_exif = run('exiftool', '-b', '-EXIF', photo)

W, H = 120, 90
rgb = run('convert', photo, '-resize', '%dx%d!' % (W, H), '-depth', '8', 'rgb:-')
assert len(rgb) == W * H * 3
sig = b'\x89PNG\r\n\x1a\n'
ihdr = chunk(b'IHDR', struct.pack('>IIBBBBB', W, H, 8, 2, 0, 0, 0))
idat = chunk(b'IDAT', zlib.compress(b''.join(b'\0' + rgb[y * W * 3:(y + 1) * W * 3] for y in range(H))))


def png(name, *chunks):
    open(os.path.join(out, name), 'wb').write(sig + ihdr + b''.join(chunks) + idat + chunk(b'IEND', b''))


# JFIF densities: no unit (an aspect), dots per inch, dots per centimetre.
for name, unit, x, y in [('jfif-aspect-1to1.jpg', 'none', 180, 180), ('jfif-aspect-6to5.jpg', 'none', 72, 60),
                         ('jfif-inches.jpg', 'inches', 76, 68), ('jfif-cm.jpg', 'cm', 30, 20)]:
    exiftool(copy(name), '-IFD0:XResolution=', '-IFD0:YResolution=', '-IFD0:ResolutionUnit=',
             '-JFIF:ResolutionUnit=' + unit, '-JFIF:XResolution=%d' % x, '-JFIF:YResolution=%d' % y)

# pHYs in pixels per metre (1000: 25.4 dpi) and without a unit (an aspect of 3 to 2).
png('phys-metres.png', chunk(b'pHYs', struct.pack('>IIB', 1000, 1500, 1)), chunk(b'eXIf', exif))
png('phys-aspect.png', chunk(b'pHYs', struct.pack('>IIB', 3, 2, 0)), chunk(b'eXIf', exif))

# XMP of about 1, 60 and 100 KB; exiftool writes the last as standard and extended XMP.
random.seed(111)
for name, size in [('xmp-1k.jpg', 1000), ('xmp-60k.jpg', 60000), ('xmp-100k.jpg', 100000)]:
    words = []
    while sum(len(w) + 1 for w in words) < size:
        words.append('word%d' % random.randrange(100000))
    text = os.path.join(out, name + '.txt')
    open(text, 'w').write(' '.join(words))
    exiftool(copy(name), '-XMP-dc:Title=Flower ' + name, '-XMP-dc:Description<=' + text)
    os.remove(text)
# The largest also in a PNG, which holds it in one text: a save as JPEG must split it.
png('xmp-100k.png', chunk(b'eXIf', exif))
exiftool(os.path.join(out, 'xmp-100k.png'), '-tagsfromfile', os.path.join(out, 'xmp-100k.jpg'), '-xmp:all')

# Profiles in PNGs, with and without an sRGB chunk before them.
for name, icc in [('icc-srgb', srgb_icc), ('icc-adobe', adobe_icc)]:
    iccp = chunk(b'iCCP', b'ICC profile\0\0' + zlib.compress(open(icc, 'rb').read()))
    png(name + '.png', iccp, chunk(b'eXIf', camera_exif))
    png(name + '-srgb-chunk.png', chunk(b'sRGB', b'\0'), iccp, chunk(b'eXIf', camera_exif))

# Every block as a raw profile text, as ImageMagick keeps them in a PNG: EXIF, profile, IPTC and
# XMP in one picture, a Photoshop resource block (IPTC inside, a copyright flag, a URL) in another.
iptc = (iptc_dataset(2, 0, b'\0\x04') + iptc_dataset(2, 80, b'Raw Profile Author') +
        iptc_dataset(2, 120, b'A caption kept as a raw profile') + iptc_dataset(2, 25, b'flower'))
xmp = ('<?xpacket begin="\ufeff" id="W5M0MpCehiHzreSzNTczkc9d"?>'
       '<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
       '<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/">'
       '<dc:rights><rdf:Alt><rdf:li xml:lang="x-default">Raw profile rights</rdf:li></rdf:Alt></dc:rights>'
       '</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end="w"?>').encode()
png('raw-profiles.png', raw_profile('exif', b'Exif\0\0' + camera_exif), raw_profile('icc', open(srgb_icc, 'rb').read()),
    raw_profile('iptc', iptc), raw_profile('xmp', xmp))


def resource(number, data):
    data += b'\0' * (len(data) & 1)
    return b'8BIM' + struct.pack('>H', number) + b'\0\0' + struct.pack('>I', len(data)) + data


iptc8 = iptc_dataset(2, 0, b'\0\x04') + iptc_dataset(2, 116, b'Copyright in 8BIM') + iptc_dataset(2, 90, b'Paris')
bim = resource(0x0404, iptc8) + resource(0x040A, b'\x01') + resource(0x040B, b'https://example.org/flower')
png('raw-profile-8bim.png', raw_profile('8bim', bim), chunk(b'eXIf', camera_exif))

# IPTC in APP13, in the EXIF's IFD0 (tag 0x83BB, as some agencies write it) and in both, the two
# giving By-line different values.
app13 = ['-IPTC:By-line=Phil Harvey', '-IPTC:Caption-Abstract=A witty caption', '-IPTC:Headline=No headline']
ifd0 = os.path.join(out, 'ifd0.iptc')
open(ifd0, 'wb').write(iptc_dataset(2, 0, b'\0\x04') + iptc_dataset(2, 80, b'Getty Images') +
                       iptc_dataset(2, 90, b'London') + iptc_dataset(2, 101, b'United Kingdom') +
                       iptc_dataset(2, 110, b'Getty Images Credit'))
exiftool(copy('iptc-app13.jpg'), *app13)
exiftool(copy('iptc-ifd0.jpg'), '-IFD0:IPTC-NAA<=' + ifd0)
exiftool(copy('iptc-both.jpg'), *app13, '-IFD0:IPTC-NAA<=' + ifd0)
os.remove(ifd0)

# Resolutions stated in the EXIF alone: 300 dpi in a PNG's eXIf without pHYs, none at all in a PNG's
# eXIf and in a camera JPEG without JFIF, and 170.75 dpi, no whole number of dots.
png('exif-300dpi-no-phys.png', chunk(b'eXIf', run('exiftool', '-b', '-EXIF', copy('exif-300dpi.jpg'))))
exiftool(os.path.join(out, 'exif-300dpi-no-phys.png'), '-IFD0:XResolution=300', '-IFD0:YResolution=300',
         '-IFD0:ResolutionUnit=inches')
os.remove(os.path.join(out, 'exif-300dpi.jpg'))
png('exif-no-resolution.png', chunk(b'eXIf', exif))
exiftool(copy('exif-no-resolution.jpg'), '-JFIF:all=', '-IFD0:XResolution=', '-IFD0:YResolution=',
         '-IFD0:ResolutionUnit=')
exiftool(copy('exif-170.75dpi.jpg'), '-IFD0:XResolution=170.75', '-IFD0:YResolution=170.75', '-IFD0:ResolutionUnit=inches')
os.remove(noresolution)
