#!/usr/bin/env python3
"""Makes, in the folder given, sources whose blocks are split or repeated, all from the camera photo
given as the second argument (its pixels and its EXIF, through exiftool and ImageMagick), with the
Photoshop and IPTC fields of the PSD given as the third: a Photoshop resource block spread over two
and over three APP13 segments (exiftool writes a block too large for one segment so; here a
thumbnail resource comes first and the IPTC resource is cut between two segments, inside the UTF-8
of a By-line), IPTC held in two and in three IPTC resources of one block, and two XMP packets, each
in an APP1 segment of its own (beside the same file with the first packet alone)."""
import os
import shutil
import struct
import subprocess
import sys

out, photo, psd = sys.argv[1:4]


def run(*args):
    return subprocess.run(list(args), check=True, capture_output=True).stdout


def exiftool(path, *args):
    run('exiftool', '-q', '-overwrite_original', *args, path)


def copy(name):
    path = os.path.join(out, name)
    shutil.copyfile(photo, path)
    os.chmod(path, 0o644)
    return path


def segments(data):
    """The JPEG's segments before its first scan: (marker, payload) each, and the rest of the file."""
    assert data[:2] == b'\xff\xd8'
    p, r = 2, []
    while data[p + 1] != 0xDA:
        length = struct.unpack('>H', data[p + 2:p + 4])[0]
        r.append((data[p + 1], data[p + 4:p + 2 + length]))
        p += 2 + length
    return r, data[p:]


def write_jpeg(path, segs, rest):
    with open(path, 'wb') as f:
        f.write(b'\xff\xd8')
        for marker, payload in segs:
            assert len(payload) <= 65533
            f.write(bytes([0xFF, marker]) + struct.pack('>H', len(payload) + 2) + payload)
        f.write(rest)


HEAD = b'Photoshop 3.0\0'


def resources(block):
    """The resources of a Photoshop block (without its head) as (id, whole resource bytes)."""
    p, r = 0, []
    while p + 12 <= len(block):
        assert block[p:p + 4] == b'8BIM'
        name = 1 + block[p + 6]
        name += name & 1
        size = struct.unpack('>I', block[p + 6 + name:p + 10 + name])[0]
        end = p + 10 + name + size + (size & 1)
        r.append((struct.unpack('>H', block[p + 4:p + 6])[0], block[p:end]))
        p = end
    return r


def resource(number, data):
    return b'8BIM' + struct.pack('>H', number) + b'\0\0' + struct.pack('>I', len(data)) + data + b'\0' * (len(data) & 1)


def iptc_dataset(record, number, value):
    return bytes([0x1C, record, number]) + struct.pack('>H', len(value)) + value


def with_app13(path, block, cuts):
    """The file with its APP13 segments replaced by Block, cut at the offsets given (counted in the
    block after its head), where the first APP13 stood or else after the EXIF."""
    segs, rest = segments(open(path, 'rb').read())
    at = next((i for i, (m, _) in enumerate(segs) if m == 0xED), None)
    if at is None:
        at = next(i for i, (m, p) in enumerate(segs) if m == 0xE1 and p.startswith(b'Exif')) + 1
    segs = [s for s in segs if s[0] != 0xED]
    bounds = [0] + list(cuts) + [len(block)]
    parts = [(0xED, HEAD + block[a:b]) for a, b in zip(bounds, bounds[1:])]
    write_jpeg(path, segs[:at] + parts + segs[at:], rest)


# A Photoshop block as a photo editor leaves it: the PSD's Photoshop and IPTC fields, a By-line in
# UTF-8, a resolution resource, print flags, a URL list and XML data, and a thumbnail resource.
base = copy('photoshop-base.jpg')
exiftool(base, '-tagsfromfile', psd, '-Photoshop:all', '-IPTC:all')
exiftool(base, '-IPTC:CodedCharacterSet=UTF8', '-IPTC:By-line=Jürgen Müller')
segs, _ = segments(open(base, 'rb').read())
block = b''.join(p[len(HEAD):] for m, p in segs if m == 0xED and p.startswith(HEAD))
own = resources(block)
assert any(n == 0x0404 for n, _ in own), [hex(n) for n, _ in own]
xmp = run('exiftool', '-b', '-XMP', psd)
# The resolution resource states the photo's own (its EXIF's) 180 dpi: a save makes every place agree.
extra = [(0x03ED, resource(0x03ED, struct.pack('>IHHIHH', 180 << 16, 1, 1, 180 << 16, 1, 1))),
         (0x03F3, resource(0x03F3, bytes(9) + b'\x01')),  # print flags
         (0x041E, resource(0x041E, struct.pack('>I', 0))),  # URL list, empty
         (0x0424, resource(0x0424, xmp))]  # XML data


def thumbnail(size):
    """A thumbnail resource of about Size bytes: a JPEG of ImageMagick's with the resource's head."""
    side = 32
    while True:
        jpeg = run('convert', photo, '-resize', '%dx%d!' % (side, side), '+noise', 'Random', '-quality', '95', 'jpeg:-')
        if len(jpeg) >= size:
            break
        side += 8
    head = struct.pack('>IIIIIIHH', 1, side, side, (side * 24 + 31) // 32 * 4, (side * 24 + 31) // 32 * 4 * side,
                       len(jpeg), 24, 1)
    return (0x040C, resource(0x040C, head + jpeg))


def cut_inside_byline(block):
    """Where the By-line's "ü" starts, plus one: the cut falls inside its UTF-8."""
    at = block.index('Jürgen Müller'.encode())
    return at + len('Jürgen M'.encode()) + 1


for name, size in (('photoshop-2-segments.jpg', 30000), ('photoshop-3-segments.jpg', 90000)):
    path = copy(name)
    exiftool(path, '-tagsfromfile', base, '-Photoshop:all', '-IPTC:all')
    thumb = thumbnail(size)
    # The thumbnail first, so that the IPTC resource and every one after it lie past the first cut.
    order = [thumb] + [r for r in own if r[0] == 0x0404] + [r for r in own if r[0] not in (0x0404, 0x040C)] + extra
    full = b''.join(r for _, r in order)
    cuts = [cut_inside_byline(full)]
    if name.startswith('photoshop-3'):
        cuts.insert(0, cuts[0] // 2)
    assert all(b - a <= 65533 - len(HEAD) for a, b in zip([0] + cuts, cuts + [len(full)])), name
    with_app13(path, full, cuts)

# IPTC held in two and in three IPTC resources of one block, each resource with fields of its own,
# beside a URL resource.
first = iptc_dataset(2, 0, b'\0\4') + iptc_dataset(2, 5, b'Flower') + iptc_dataset(2, 120, b'A flower by the path')
second = iptc_dataset(2, 80, b'Ann Example') + iptc_dataset(2, 90, b'Lyon')
third = iptc_dataset(2, 25, b'flower') + iptc_dataset(2, 25, b'summer') + iptc_dataset(2, 110, b'Example Agency')
url = resource(0x040B, b'https://example.org/flower')
for name, parts in (('iptc-2-resources.jpg', [first, second]), ('iptc-3-resources.jpg', [first, second, third])):
    path = copy(name)
    exiftool(path, '-IPTC:all=')
    with_app13(path, b''.join(resource(0x0404, p) for p in parts) + url, [])

# Two XMP packets, each in a standard APP1 segment of its own, as exiftool writes each.
path = copy('xmp-2-packets.jpg')
other = copy('xmp-other.jpg')
exiftool(path, '-XMP-dc:Subject=first packet', '-XMP-dc:Title=The first packet', '-XMP-xmp:Rating=3')
exiftool(other, '-XMP-dc:Subject=second packet', '-XMP-dc:Creator=Ann Example', '-XMP-photoshop:City=Lyon')
shutil.copyfile(path, os.path.join(out, 'xmp-1-packet.jpg'))
segs, rest = segments(open(path, 'rb').read())
xmp_id = b'http://ns.adobe.com/xap/1.0/\0'
second_packet = next(p for m, p in segments(open(other, 'rb').read())[0] if m == 0xE1 and p.startswith(xmp_id))
at = next(i for i, (m, p) in enumerate(segs) if m == 0xE1 and p.startswith(xmp_id))
write_jpeg(path, segs[:at + 1] + [(0xE1, second_packet)] + segs[at + 1:], rest)
os.remove(other)
os.remove(base)
