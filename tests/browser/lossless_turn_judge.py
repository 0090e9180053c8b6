#!/usr/bin/env python3
"""Judges files turned in place by the browser's "Rotate Marked Files" against copies of their sources.

    lossless_turn_judge.py JUDGE_DIR < list   # a line a file: SOURCE, OUTPUT, TURN, TURNED, WHY (tabs between)

TURN is the user's turn as an EXIF orientation (6 right, 8 left); TURNED is 1 when the program turned
the file, 0 when it said WHY not. Prints one line a fault and exits 1 if there is any.

A JPEG turned: its picture is jpegtran's (-copy none -trim) of the source's by the source's orientation
followed by the user's turn, decoded by djpeg, every pixel; every segment that is not the picture, the
EXIF block, the JFIF header or a thumbnail segment (JFXX, FlashPix) is the source's byte for byte, in
order; what follows the picture is the source's byte for byte (an AFCP trailer's offsets moved with
it); exiftool's whole list is the source's (metadata_judge.py in JUDGE_DIR) with the orientation 1 and
the EXIF size the picture's; the EXIF, JFXX and FlashPix thumbnails are the source's turned alike.
A TIFF turned: its picture is the source's as shown, turned, every pixel; exiftool's whole list
likewise. A file not turned is its source byte for byte.
"""
import base64
import concurrent.futures
import io
import json
import os
import subprocess
import sys

import numpy as np
from PIL import Image, ImageOps

sys.path.insert(0, sys.argv[1])
import metadata_judge as mj  # noqa: E402

# Each orientation as the matrix taking a stored pixel offset (x right, y down) to where it is shown.
ORIENT = {1: (1, 0, 0, 1), 2: (-1, 0, 0, 1), 3: (-1, 0, 0, -1), 4: (1, 0, 0, -1),
          5: (0, 1, 1, 0), 6: (0, -1, 1, 0), 7: (0, -1, -1, 0), 8: (0, 1, -1, 0)}
JPEGTRAN = {2: "-flip horizontal", 3: "-rotate 180", 4: "-flip vertical", 5: "-transpose", 6: "-rotate 90",
            7: "-transverse", 8: "-rotate 270"}


def compose(first, then):
    f, t = ORIENT.get(first, ORIENT[1]), ORIENT.get(then, ORIENT[1])
    m = (t[0] * f[0] + t[1] * f[2], t[0] * f[1] + t[1] * f[3], t[2] * f[0] + t[3] * f[2], t[2] * f[1] + t[3] * f[3])
    return next(o for o, v in ORIENT.items() if v == m)


def turn_array(a, o):
    """The stored picture a as orientation o shows it."""
    if o in (5, 6, 7, 8):
        a = np.swapaxes(a, 0, 1)  # transpose
        o = {5: 1, 6: 2, 7: 3, 8: 4}[o]
    if o in (2, 3):
        a = a[:, ::-1]
    if o in (3, 4):
        a = a[::-1]
    return a


def run(args, data=None):
    r = subprocess.run(args, input=data, capture_output=True, timeout=300)
    return r.returncode, r.stdout


def segments(d):
    """([(marker, payload)] of every segment, the offset just past the end-of-image marker or None)."""
    segs, i = [], 2
    if d[:2] != b"\xff\xd8":
        return None, None
    while i + 4 <= len(d):
        if d[i] != 0xFF:
            return segs, None
        while i + 1 < len(d) and d[i + 1] == 0xFF:
            i += 1
        m = d[i + 1]
        if m == 0xD9:
            return segs, i + 2
        if m in range(0xD0, 0xD8) or m == 0x01:
            i += 2
            continue
        ln = d[i + 2] << 8 | d[i + 3]
        if m == 0xDA:
            j = i + 2 + ln
            while j + 1 < len(d):
                if d[j] == 0xFF and d[j + 1] not in (0, 0xFF) and not 0xD0 <= d[j + 1] <= 0xD7:
                    break
                j += 1
            segs.append((m, b""))
            i = j
            continue
        segs.append((m, d[i + 4:i + 2 + ln]))
        i += 2 + ln
    return segs, None


def kept_segment(m, p):
    """Whether a segment is carried as it is (not the picture's coding, EXIF, JFIF or a thumbnail)."""
    if m in (0xC4, 0xDB, 0xDA, 0xDD, 0xCC) or 0xC0 <= m <= 0xCF:
        return False
    if m == 0xE1 and p.startswith(b"Exif\0"):
        return False
    if m == 0xE0 and (p.startswith(b"JFIF\0") or p.startswith(b"JFXX\0")):
        return False
    if m == 0xE2 and p.startswith(b"FPXR\0"):
        return False
    if m == 0xEE and p.startswith(b"Adobe"):  # the library writes its own, of the same colour transform
        return False
    return True


def afcp_moved(t, old_at, shift):
    """An AFCP trailer's bytes with its offsets (from the file's start) moved by shift."""
    t = bytearray(t)
    if len(t) < 24 or t[-12:-8] != b"AXS!":
        return bytes(t)
    start = int.from_bytes(t[-8:-4], "big")
    h = start - old_at
    if h < 0 or t[h:h + 4] != b"AXS!":
        return bytes(t)
    t[-8:-4] = (start + shift).to_bytes(4, "big")
    for k in range(int.from_bytes(t[h + 6:h + 8], "big")):
        e = h + 12 + 12 * k + 8
        off = int.from_bytes(t[e:e + 4], "big")
        if old_at <= off < old_at + len(t):
            t[e:e + 4] = (off + shift).to_bytes(4, "big")
    return bytes(t)


def decode(b):
    try:
        im = Image.open(io.BytesIO(b))
        im.load()
        return np.asarray(im.convert("RGB"), dtype=np.float64)
    except Exception:
        return None


THUMBS = (("EXIF", "IFD1", "ThumbnailImage"), ("JFIF", "JFXX", "ThumbnailImage"), ("FlashPix", "FlashPix", "PreviewImage"))


def extracted(path):
    """{tag: bytes} of the thumbnails the file holds, in one exiftool run."""
    have = ["-%s:%s" % (g1, n) for g0, g1, n in THUMBS if (g0, g1, n) in mj.fields(path)]
    if not have:
        return {}
    _, out = run(["exiftool", "-j", "-b", "-G1"] + have + [path])
    try:
        got = json.loads(out)[0]
    except (ValueError, IndexError):
        return {}
    return {k: base64.b64decode(v[7:]) for k, v in got.items() if isinstance(v, str) and v.startswith("base64:")}


def thumbnails_turned(src, out, total, faults):
    """Each thumbnail and preview the source holds is in the output, turned as the picture was."""
    src_t, out_t = extracted(src), extracted(out)
    for _, g1, n in THUMBS:
        tag = g1 + ":" + n
        was = decode(src_t.get(tag, b""))
        if was is None:
            continue
        got = decode(out_t.get(tag, b""))
        if got is None:
            faults.append("%s: %s lost or does not decode" % (out, tag))
            continue
        want = turn_array(was, total)
        if got.shape != want.shape:
            faults.append("%s: %s is %dx%d, not %dx%d (the source's turned)" %
                          (out, tag, got.shape[1], got.shape[0], want.shape[1], want.shape[0]))
            continue
        # Written again as JPEG: within its coding error, far from the unturned one.
        diff = np.abs(got - want).mean()
        if diff > 6:
            faults.append("%s: %s differs from the source's turned by %.1f on average" % (out, tag, diff))


def preview_dropped(src):
    """Whether a rewritten EXIF may leave out its maker note's preview: one that does not decode in
    the source (past the end of the file), or one too large for a JPEG's 64 KB EXIF beside the rest."""
    if mj.kind(src) != "JPEG" or not any(k[0] == "MakerNotes" and k[2] == "PreviewImageLength" for k in mj.fields(src)):
        return False
    got = mj.embedded(src).get("PreviewImage")
    if got is None or got[1] is None:
        return True
    segs, _ = segments(open(src, "rb").read())
    exif = next((len(p) for m, p in segs or [] if m == 0xE1 and p.startswith(b"Exif\0")), 0)
    # One lying outside the segment must fit in it beside the rest.
    return exif + len(got[0]) > 65533


def judge_metadata(src, out, total, faults):
    lost, changed, invented = mj.compare_fields(src, out)
    for k, sv, _ in lost:
        faults.append("%s: lost %s = %s" % (out, mj.k2s(k), mj.short(sv)))
    for k, sv, ov in changed:
        if k == ("FlashPix", "FlashPix", "ScreenNail"):
            continue  # the preview's container: it holds the turned preview, judged below
        faults.append("%s: changed %s: %s -> %s" % (out, mj.k2s(k), mj.short(sv), mj.short(ov)))
    for k, _, ov in invented:
        faults.append("%s: invented %s = %s" % (out, mj.k2s(k), mj.short(ov)))
    dropped = preview_dropped(src)
    for w in mj.new_warnings(src, out):
        if dropped and ("PreviewImageLength is zero" in w or "PreviewImageStart is zero" in w):
            continue  # the README's: a preview a JPEG's EXIF cannot hold, or none there was, states 0
        faults.append("%s: new warning %s" % (out, w))
    for r in mj.resolution_problems(mj.fields(src), mj.fields(out), swapped=total >= 5):
        faults.append("%s: resolution %s" % (out, r))
    S, O = mj.fields(src), mj.fields(out)
    upright = [[1]] + ([None] if mj.kind(out) == "TIFF" else [])  # a TIFF without the tag stands upright
    if ("EXIF", "IFD0", "Orientation") in S and O.get(("EXIF", "IFD0", "Orientation")) not in upright:
        faults.append("%s: orientation %s, not 1" % (out, O.get(("EXIF", "IFD0", "Orientation"))))
    w, h = O.get(("File", "File", "ImageWidth"), [None])[0], O.get(("File", "File", "ImageHeight"), [None])[0]
    for name, want in (("ExifImageWidth", w), ("ExifImageHeight", h)):
        key = ("EXIF", "ExifIFD", name)
        if key in S and O.get(key) != [want]:
            faults.append("%s: %s %s, not the picture's %s" % (out, name, O.get(key), want))


def judge_jpeg(src, out, total, faults):
    s, o = open(src, "rb").read(), open(out, "rb").read()
    # The picture: jpegtran's, every pixel as djpeg decodes it.
    if total == 1:
        ref = s
    else:
        rc, ref = run(["jpegtran", "-copy", "none", "-trim"] + JPEGTRAN[total].split() + [src])
        if rc not in (0, 2) or not ref:  # 2: a warning, as on a damaged scan
            faults.append("%s: jpegtran cannot turn the source, the program did" % out)
            return
    rc1, want = run(["djpeg", "-pnm"], ref)
    rc2, got = run(["djpeg", "-pnm"], o)
    if want != got:
        faults.append("%s: the picture is not jpegtran's (djpeg %d/%d, %d/%d bytes)" % (out, rc1, rc2, len(want), len(got)))
    # Every segment carried as it is, in order; what follows the picture byte for byte.
    ss, s_end = segments(s)
    os_, o_end = segments(o)
    if os_ is None:
        faults.append("%s: no JPEG" % out)
        return
    # Those before the picture data: a marker inside it (a damaged scan) is the picture's.
    def head(segs):
        return segs[:next((k for k, (m, _) in enumerate(segs) if m == 0xDA), len(segs))]
    kept_s = [(m, p) for m, p in head(ss) if kept_segment(m, p)]
    kept_o = [(m, p) for m, p in head(os_) if kept_segment(m, p)]
    if kept_s != kept_o:
        faults.append("%s: segments not kept: %s" % (out, [("%02X" % m, p[:8]) for m, p in kept_s if (m, p) not in kept_o]
                                                    or "order or additions"))
    trailer_s = s[s_end:] if s_end else b""
    trailer_o = o[o_end:] if o_end else b""
    if s_end:
        want_t = afcp_moved(trailer_s, s_end, (o_end or 0) - s_end)
        if trailer_o != want_t:
            faults.append("%s: the %d bytes after the picture became %d, not kept" % (out, len(trailer_s), len(trailer_o)))
    judge_metadata(src, out, total, faults)
    thumbnails_turned(src, out, total, faults)


def shown(path, extra=1):
    try:
        im = Image.open(path)
        im.load()
        im = ImageOps.exif_transpose(im)
        # An alpha channel every pixel of which is opaque says nothing: written or left out alike.
        if im.mode == "RGBA" and im.getextrema()[3] == (255, 255):
            im = im.convert("RGB")
        return turn_array(np.asarray(im), extra)
    except Exception:
        return None


def judge_tiff(src, out, turn, total, faults):
    want, got = shown(src, turn), shown(out)
    if want is None or got is None or want.shape != got.shape or not np.array_equal(want, got):
        faults.append("%s: the picture is not the source's turned" % out)
    judge_metadata(src, out, total, faults)
    thumbnails_turned(src, out, total, faults)


def judge(line):
    src, out, turn, turned, why = line.rstrip("\n").split("\t")
    turn, faults = int(turn), []
    if turned != "1":
        if open(src, "rb").read() != open(out, "rb").read():
            faults.append("%s: not turned, yet changed" % out)
        if mj.kind(src) == "JPEG" and run(["jpegtran", "-copy", "none", "-trim", "-rotate", "90", src])[0] == 0:
            faults.append("%s: jpegtran turns it, the program did not: %s" % (out, why))
        return faults
    o = mj.fields(src).get(("EXIF", "IFD0", "Orientation"), [1])[0]
    total = compose(o if o in ORIENT else 1, turn)
    if mj.kind(src) == "JPEG":
        judge_jpeg(src, out, total, faults)
    else:
        judge_tiff(src, out, turn, total, faults)
    return faults


def main():
    lines = [l for l in sys.stdin if l.strip()]
    with concurrent.futures.ProcessPoolExecutor(4) as pool:
        results = list(pool.map(judge, lines))
    bad = 0
    for faults in results:
        for f in faults:
            print(f)
            bad += 1
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
