#!/usr/bin/env python3
"""Makes the sources of the metadata save tests in the folder given: a PNG with text chunks of
every kind before and after its image data, a JPEG and a PNG whose EXIF block holds a padding
tag that brings it near 64 KB and over it, a PNG whose XMP is kept as ImageMagick keeps it (hex
under "Raw profile type xmp"), and the JPEG given with a second picture after it (a gain map,
listed by a multi-picture index and by its XMP). Pixels come from the JPEG given as the second
argument (decoded by ImageMagick into raw RGB)."""
import struct
import subprocess
import sys
import zlib

out, photo = sys.argv[1], sys.argv[2]
W, H = 96, 64


def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)


def itxt(key, lang, translated, text, compressed=False):
    body = text.encode('utf-8')
    if compressed:
        body = zlib.compress(body)
    return chunk(b'iTXt', key.encode('latin-1') + b'\0' + bytes([1 if compressed else 0, 0]) + lang.encode() + b'\0' +
                 translated.encode('utf-8') + b'\0' + body)


rgb = subprocess.run(['convert', photo, '-resize', '%dx%d!' % (W, H), '-depth', '8', 'rgb:-'], check=True,
                     capture_output=True).stdout
assert len(rgb) == W * H * 3
idat = chunk(b'IDAT', zlib.compress(b''.join(b'\0' + rgb[y * W * 3:(y + 1) * W * 3] for y in range(H))))
ihdr = chunk(b'IHDR', struct.pack('>IIBBBBB', W, H, 8, 2, 0, 0, 0))
sig = b'\x89PNG\r\n\x1a\n'

xmp = ('<?xpacket begin="\ufeff" id="W5M0MpCehiHzreSzNTczkc9d"?>'
       '<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
       '<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/">'
       '<dc:creator><rdf:Seq><rdf:li>Анна Петрова 王芳</rdf:li></rdf:Seq></dc:creator>'
       '</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end="w"?>')


def iptc_dataset(record, number, value):
    return bytes([0x1C, record, number]) + struct.pack('>H', len(value)) + value


# IPTC in UTF-8 as ImageMagick and exiftool keep it in a PNG: the records in hex under their key.
iptc = (iptc_dataset(1, 0, b'\0\x04') + iptc_dataset(1, 90, b'\x1b%G') + iptc_dataset(2, 0, b'\0\x04') +
        iptc_dataset(2, 80, 'Анна Петрова'.encode()) + iptc_dataset(2, 25, 'один'.encode()) +
        iptc_dataset(2, 25, '二'.encode()))
iptc_hex = iptc.hex()
iptc_text = ('\niptc\n%8d\n' % len(iptc) + '\n'.join(iptc_hex[i:i + 72] for i in range(0, len(iptc_hex), 72)) +
             '\n').encode()

before = (chunk(b'tEXt', b'Title\0Caf\xe9 au lait') +
          chunk(b'zTXt', b'Raw profile type iptc\0\0' + zlib.compress(iptc_text)) +
          chunk(b'zTXt', b'Comment\0\0' + zlib.compress(b'A compressed comment')) +
          itxt('Artist', 'ru', 'Художник', 'Artist Кириллица') +
          itxt('Description', 'ja', '説明', '日本語の説明文です', compressed=True))
after = (itxt('XML:com.adobe.xmp', '', '', xmp) +
         chunk(b'tEXt', b'Copyright\0\xa9 2026 Zarvo') +
         chunk(b'zTXt', b'Source\0\0' + zlib.compress(b'Text after the image data')) +
         itxt('Disclaimer', 'zh-CN', '免责声明', '中文免责声明'))
open(out + '/text.png', 'wb').write(sig + ihdr + before + idat + after + chunk(b'IEND', b''))


def tiff(padding, thumb):
    """A little-endian EXIF block: IFD0 (camera, orientation 6, resolution), its EXIF directory with a
    padding tag of the given size, IFD1 with the JPEG thumbnail."""

    def ifd(tags, at, following):
        # A directory at offset at, its values over 4 bytes right behind it.
        extra = at + 2 + 12 * len(tags) + 4
        head, tail = struct.pack('<H', len(tags)), b''
        for tag, typ, count, value in sorted(tags, key=lambda t: t[0]):
            if len(value) <= 4:
                head += struct.pack('<HHI', tag, typ, count) + value.ljust(4, b'\0')
            else:
                head += struct.pack('<HHII', tag, typ, count, extra + len(tail))
                tail += value + (b'\0' if len(value) & 1 else b'')
        return head + struct.pack('<I', following) + tail

    asc = lambda s: (2, len(s) + 1, s.encode() + b'\0')
    rat = lambda n, d: (5, 1, struct.pack('<II', n, d))
    short = lambda v: (3, 1, struct.pack('<H', v))
    long_ = lambda v: (4, 1, struct.pack('<I', v))
    exif_tags = [(0x9000, 7, 4, b'0232'), (0x9003,) + asc('2026:01:02 03:04:05'), (0x9101, 7, 4, bytes([1, 2, 3, 0])),
                 (0xA000, 7, 4, b'0100'), (0xA001,) + short(1), (0xA002,) + long_(W), (0xA003,) + long_(H),
                 (0xEA1C, 7, len(padding), padding)]
    # Header, IFD0, EXIF directory, IFD1, thumbnail; the offsets settle on the second layout.
    exif_at = ifd1_at = thumb_at = 0
    for _ in range(3):
        ifd0 = ifd([(0x010F,) + asc('Zarvo Test Camera'), (0x0110,) + asc('Model 70K'), (0x0112,) + short(6),
                    (0x011A,) + rat(180, 1), (0x011B,) + rat(180, 1), (0x0128,) + short(2), (0x0213,) + short(1),
                    (0x8769,) + long_(exif_at)], 8, ifd1_at)
        exif_at = 8 + len(ifd0)
        sub = ifd(exif_tags, exif_at, 0)
        ifd1_at = exif_at + len(sub)
        ifd1 = ifd([(0x0103,) + short(6), (0x011A,) + rat(72, 1), (0x011B,) + rat(72, 1), (0x0128,) + short(2),
                    (0x0201,) + long_(thumb_at), (0x0202,) + long_(len(thumb))], ifd1_at, 0)
        thumb_at = ifd1_at + len(ifd1)
    return b'II*\0' + struct.pack('<I', 8) + ifd0 + sub + ifd1 + thumb


thumb = subprocess.run(['convert', photo, '-resize', '40x30!', '-quality', '50', '-strip', 'jpg:-'], check=True,
                       capture_output=True).stdout
jpeg = subprocess.run(['convert', photo, '-resize', '%dx%d!' % (W, H), '-quality', '90', '-strip', 'jpg:-'], check=True,
                      capture_output=True).stdout
# Near the limit: the segment holds about 65,400 of its 65,533 bytes.
base = len(tiff(b'', thumb)) + 6
near = b'Exif\0\0' + tiff(bytes(65400 - base - 12), thumb)
assert len(near) <= 65533, len(near)
app1 = b'\xff\xe1' + struct.pack('>H', len(near) + 2) + near
open(out + '/near64k.jpg', 'wb').write(jpeg[:2] + app1 + jpeg[2:])
# Over it: about 70 KB, which a PNG holds and a JPEG cannot.
over = tiff(bytes(70000 - base), thumb)
png = sig + ihdr + chunk(b'eXIf', over) + idat + chunk(b'IEND', b'')
open(out + '/over64k.png', 'wb').write(png)

# XMP in hex under its raw profile key, as ImageMagick writes it.
xmp_bytes = xmp.encode()
xmp_hex = xmp_bytes.hex()
xmp_text = ('\nxmp\n%8d\n' % len(xmp_bytes) + '\n'.join(xmp_hex[i:i + 72] for i in range(0, len(xmp_hex), 72)) +
            '\n').encode()
open(out + '/raw-profile-xmp.png', 'wb').write(sig + ihdr + chunk(b'zTXt', b'Raw profile type xmp\0\0' +
                                                                  zlib.compress(xmp_text)) + idat + chunk(b'IEND', b''))

# The photo with a gain map after it, as phones write an HDR photo: its XMP names the gain map
# (hdrgm and a container directory with the map's length) and an MPF index in APP2 gives both
# pictures' places, counted from the index's own TIFF header.
gain = subprocess.run(['convert', '-size', '48x32', 'gradient:gray20-gray80', '-quality', '80', '-strip', 'jpg:-'],
                      check=True, capture_output=True).stdout
camera = open(photo, 'rb').read()
at = 2
while camera[at + 1] in range(0xE0, 0xF0) and camera[at + 1] != 0xE1:
    at += 2 + struct.unpack('>H', camera[at + 2:at + 4])[0]
if camera[at + 1] == 0xE1:
    at += 2 + struct.unpack('>H', camera[at + 2:at + 4])[0]
gm_xmp = ('<?xpacket begin="\ufeff" id="W5M0MpCehiHzreSzNTczkc9d"?>'
          '<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
          '<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/"'
          ' xmlns:hdrgm="http://ns.adobe.com/hdr-gain-map/1.0/"'
          ' xmlns:Container="http://ns.google.com/photos/1.0/container/"'
          ' xmlns:Item="http://ns.google.com/photos/1.0/container/item/" hdrgm:Version="1.0">'
          '<dc:title><rdf:Alt><rdf:li xml:lang="x-default">Evening with a gain map</rdf:li></rdf:Alt></dc:title>'
          '<Container:Directory><rdf:Seq>'
          '<rdf:li rdf:parseType="Resource"><Container:Item Item:Semantic="Primary" Item:Mime="image/jpeg"/></rdf:li>'
          '<rdf:li rdf:parseType="Resource"><Container:Item Item:Semantic="GainMap" Item:Mime="image/jpeg"'
          ' Item:Length="%d"/></rdf:li>'
          '</rdf:Seq></Container:Directory></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end="w"?>' % len(gain))
xmp_payload = b'http://ns.adobe.com/xap/1.0/\0' + gm_xmp.encode()
xmp_seg = b'\xff\xe1' + struct.pack('>H', len(xmp_payload) + 2) + xmp_payload
mpf_len = 4 + 50 + 32
primary_len = len(camera) + len(xmp_seg) + 4 + mpf_len
mpf_header_at = at + len(xmp_seg) + 4 + 4
mpf = (b'MPF\0' + b'MM\0\x2a' + struct.pack('>I', 8) + struct.pack('>H', 3) +
       struct.pack('>HHI', 0xB000, 7, 4) + b'0100' + struct.pack('>HHII', 0xB001, 4, 1, 2) +
       struct.pack('>HHII', 0xB002, 7, 32, 50) + struct.pack('>I', 0) +
       struct.pack('>IIIHH', 0x20030000, primary_len, 0, 0, 0) +
       struct.pack('>IIIHH', 0x00000000, len(gain), primary_len - mpf_header_at, 0, 0))
assert len(mpf) == mpf_len
mpf_seg = b'\xff\xe2' + struct.pack('>H', len(mpf) + 2) + mpf
primary = camera[:at] + xmp_seg + mpf_seg + camera[at:]
assert len(primary) == primary_len
open(out + '/gain-map.jpg', 'wb').write(primary + gain)
