#!/usr/bin/python3
"""JPEG 2000 pictures as OpenJPEG's own opj_decompress (Debian libopenjp2-tools) shows them, for the
test that opens every JPEG 2000 file.

  j2000_pictures.py make FOLDER
      writes, with opj_compress, what the public test files lack, all lossless: grey pictures of
      each precision from 1 to 16 bits and colour ones from 2 (opj_compress reads no 1-bit colour) (JP2 files and bare code streams), signed
      samples, chroma sampled 4:2:0 and 4:2:2 in a bare code stream (YCbCr) and off the grid in a
      JP2 file, bare code streams of three components in other samplings (chroma 4 x 4 or every
      other row, luma coarser than chroma, one chroma alone sampled), an RGB picture with all three
      components sampled alike (2 x 2, 2 x 1, 1 x 2, 4 x 4, 3 x 5) with and without the
      multiple-component transform (JP2 files and bare code streams), sYCC JP2 files sampled
      1 x 1, 4 x 4, 4 x 4 and all 2 x 2 (opj_decompress shows them unconverted: the reference
      converts them by its own formula), grey sampled every third column and other row off the grid (with a full alpha too), a picture with an alpha for the
      whole picture (colour and grey, 8 and 16 bits) and one whose opacity belongs to its red
      alone, and a tile part whose length claims 4 GB in a file holding all its data and its end
      marker (a JP2 file and a bare code stream).
      Prints the names written, one a line.

  j2000_pictures.py refs LIST OUT
      for line i of LIST (a file), OUT/i.ref gets "WIDTH HEIGHT KIND\\n" and the picture as 8-bit
      RGBA rows; or OUT/i.err opj_decompress's complaint; OUT/i.cut beside either where the file
      ends before its data. KIND is "exact" where the samples are
      shown as they are (each scaled to 8 bits), "colour" where a colour conversion lies between
      (YCbCr, e-sYCC, CMYK, CIELab, an ICC profile; a CMYK profile, which opj_decompress does
      not apply, applied by LittleCMS through Pillow), "scaled" where a component of more than 16
      bits came through 16 (opj_decompress writes no more), "partial" where opj_decompress decodes only
      with -allow-partial (the file ends inside its data).

opj_decompress writes each component (its colour conversions and profile applied) to a PGM file of
its own; each sample becomes (v x 255 + max / 2) / max. A component sampled coarser than the
picture gives each pixel the sample at or before it on its own row and column (the first one for
pixels before it): opj_decompress -upsample blanks those. Two components are grey and alpha, four
colour and alpha (as opj_decompress takes them), except that an opacity a channel definition box
ties to one colour is no opacity of the picture: the picture is then opaque.
"""
import glob
import os
import re
import shutil
import struct
import subprocess
import sys

sys.dont_write_bytecode = True  # the shared helper beside this script leaves no cache in the sources
from jp2_boxes import boxes, header_boxes


def run(*args):
    return subprocess.run(list(args), capture_output=True, timeout=300)


# ---------------------------------------------------------------- making


def plane(w, h, top, seed):
    """w x h levels reaching 0 and top, every neighbour different where the range allows."""
    out = []
    for y in range(h):
        for x in range(w):
            v = (x * (seed + 3) * 131 + y * 977 * (seed + 1) + (x * y) * 7) % (top + 1)
            if x == 0 and y == 0:
                v = top
            if x == 1 and y == 0:
                v = 0
            out.append(v)
    return out


def raw_file(path, planes, bits):
    with open(path, "wb") as f:
        for p in planes:
            for v in p:
                if bits > 8:
                    f.write(struct.pack(">H", v & 0xFFFF))
                else:
                    f.write(struct.pack("B", v & 0xFF))


def compress(folder, name, w, h, planes, bits, signed=False, sampling=None, origin=None):
    raw = os.path.join(folder, name + ".raw")
    raw_file(raw, planes, bits)
    spec = "%d,%d,%d,%d,%s" % (w, h, len(planes), bits, "s" if signed else "u")
    if sampling:
        spec += "@" + ":".join("%dx%d" % s for s in sampling)
    args = ["opj_compress", "-n", "3", "-i", raw, "-o", os.path.join(folder, name), "-F", spec]
    if origin:
        args += ["-d", "%d,%d" % origin]
    r = run(*args)
    os.remove(raw)
    if r.returncode != 0 or not os.path.exists(os.path.join(folder, name)):
        raise RuntimeError("opj_compress failed for %s: %s" % (name, r.stderr.decode(errors="replace")))
    return name


def ppm_file(path, w, h, planes):
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h))
        f.write(bytes(p[i] for i in range(w * h) for p in planes))


def tiff_file(path, w, h, planes, bits):
    """An uncompressed big-endian TIFF of 1 or 3 samples of any depth, packed as TIFF packs them."""
    spp = len(planes)
    rows = bytearray()
    for y in range(h):
        acc, n = 0, 0
        for x in range(w):
            for p in planes:
                acc, n = acc << bits | p[y * w + x], n + bits
                while n >= 8:
                    rows.append(acc >> (n - 8) & 0xFF)
                    n -= 8
        if n:
            rows.append(acc << (8 - n) & 0xFF)
    entries = [(256, 3, 1, w), (257, 3, 1, h), (258, 3, spp, None), (259, 3, 1, 1), (262, 3, 1, 2 if spp == 3 else 1),
               (273, 4, 1, None), (277, 3, 1, spp), (278, 3, 1, h), (279, 4, 1, len(rows)), (284, 3, 1, 1)]
    ifd_at = 8
    extra_at = ifd_at + 2 + 12 * len(entries) + 4
    bps_at = extra_at
    data_at = bps_at + (2 * spp if spp > 2 else 0)
    out = bytearray(b"MM\x00\x2a" + struct.pack(">I", ifd_at))
    out += struct.pack(">H", len(entries))
    for tag, typ, count, value in entries:
        if tag == 258:
            value = bits if spp == 1 else bps_at
        if tag == 273:
            value = data_at
        if typ == 3 and count == 1:
            out += struct.pack(">HHIHH", tag, typ, count, value, 0)
        else:
            out += struct.pack(">HHII", tag, typ, count, value)
    out += struct.pack(">I", 0)
    if spp > 2:
        out += struct.pack(">%dH" % spp, *([bits] * spp))
    out += rows
    open(path, "wb").write(bytes(out))


def from_tiff(folder, name, w, h, planes, bits):
    tif = os.path.join(folder, name + ".tif")
    tiff_file(tif, w, h, planes, bits)
    r = run("opj_compress", "-n", "3", "-i", tif, "-o", os.path.join(folder, name))
    os.remove(tif)
    if r.returncode != 0 or not os.path.exists(os.path.join(folder, name)):
        raise RuntimeError("opj_compress failed for %s: %s" % (name, r.stderr.decode(errors="replace")))
    return name


def png_with_alpha(path, w, h, grey, bits):
    from PIL import Image
    import numpy as np
    y, x = np.mgrid[0:h, 0:w]
    top = (1 << bits) - 1
    a = (x * top // (w - 1)).astype(np.int64)
    a[(x + y) % 5 == 0] = 0
    a[(x + 2 * y) % 7 == 0] = top
    r = (x * 37 * (top // 255) + y * 11) % (top + 1)
    g = (y * 53 * (top // 255) + 7) % (top + 1)
    b = ((x ^ y) * 29 * (top // 255) + 40) % (top + 1)
    if bits == 8:
        if grey:
            im = Image.fromarray(np.stack([r, a], -1).astype(np.uint8), "LA")
        else:
            im = Image.fromarray(np.stack([r, g, b, a], -1).astype(np.uint8), "RGBA")
        im.save(path)
        return
    # Pillow does not write 16-bit colour PNG: a 16-bit PAM, which opj_compress reads as well.
    chans = [r, a] if grey else [r, g, b, a]
    with open(path, "wb") as f:
        f.write(("P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL %d\nTUPLTYPE %s\nENDHDR\n" %
                 (w, h, len(chans), top, "GRAYSCALE_ALPHA" if grey else "RGB_ALPHA")).encode())
        for yy in range(h):
            for xx in range(w):
                for c in chans:
                    f.write(struct.pack(">H", int(c[yy, xx])))


def alpha_for_one_colour(path):
    """The opacity of a JP2 file's channel definitions tied to its first colour (red)."""
    data = bytearray(open(path, "rb").read())
    for kind, body, end in header_boxes(data):
        if kind == b"cdef":
            n = int.from_bytes(data[body:body + 2], "big")
            for i in range(n):
                at = body + 2 + 6 * i
                if int.from_bytes(data[at + 2:at + 4], "big") in (1, 2):
                    data[at + 4:at + 6] = (1).to_bytes(2, "big")
            open(path, "wb").write(bytes(data))
            return
    raise RuntimeError("no channel definition box in " + path)


def make(folder):
    os.makedirs(folder, exist_ok=True)
    made = []
    w, h = 29, 19
    # opj_compress reads raw samples of even depths only: the precisions come from TIFF files.
    for bits in range(1, 17):
        top = (1 << bits) - 1
        made.append(from_tiff(folder, "grey-%02d.jp2" % bits, w, h, [plane(w, h, top, 1)], bits))
        made.append(from_tiff(folder, "rgb-%02d.j2k" % bits, w, h, [plane(w, h, top, s) for s in (1, 2, 3)], bits))
    made.append(compress(folder, "grey-12-signed.j2k", w, h, [[v - 2048 for v in plane(w, h, 4095, 4)]], 12, signed=True))
    made.append(compress(folder, "rgb-6-signed.jp2", w, h, [[v - 32 for v in plane(w, h, 63, s)] for s in (1, 2, 3)], 6, signed=True))
    # YCbCr by the shape of a bare code stream: chroma sampled coarser than luma.
    for name, sx, sy in (("ycc-420.j2k", 2, 2), ("ycc-422.j2k", 2, 1)):
        cw, ch = (w + sx - 1) // sx, (h + sy - 1) // sy
        made.append(compress(folder, name, w, h, [plane(w, h, 255, 1), plane(cw, ch, 255, 2), plane(cw, ch, 255, 3)], 8,
                             sampling=[(1, 1), (sx, sy), (sx, sy)]))
    # sYCC in samplings opj_decompress does not convert (converted here all the same).
    for name, samp in (("sycc-144.jp2", [(1, 1), (4, 4), (4, 4)]), ("sycc-222.jp2", [(2, 2), (2, 2), (2, 2)])):
        planes = [plane((w + sx - 1) // sx, (h + sy - 1) // sy, 255, i + 1) for i, (sx, sy) in enumerate(samp)]
        made.append(compress(folder, name, w, h, planes, 8, sampling=samp))
    # Chroma sampled in layouts opj_decompress does not convert (shown as they are), and luma
    # sampled coarser than chroma: no YCbCr.
    for name, samp in (("ycc-144.j2k", [(1, 1), (4, 4), (4, 4)]), ("ycc-112.j2k", [(1, 1), (1, 2), (1, 2)]),
                       ("ycc-211.j2k", [(2, 2), (1, 1), (1, 1)]), ("ycc-121.j2k", [(1, 1), (2, 2), (1, 1)])):
        planes = [plane((w + sx - 1) // sx, (h + sy - 1) // sy, 255, i + 1) for i, (sx, sy) in enumerate(samp)]
        made.append(compress(folder, name, w, h, planes, 8, sampling=samp))
    # An RGB picture with its three components all sampled alike, with the multiple-component
    # transform (the decoder gives RGB again) and without: RGB, whatever the sampling.
    src = os.path.join(folder, "rgb-src.ppm")
    ppm_file(src, w, h, [plane(w, h, 255, s) for s in (1, 2, 3)])
    for sx, sy in ((2, 2), (2, 1), (1, 2), (4, 4), (3, 5)):
        for mct in (0, 1):
            for ext in ("j2k", "jp2"):
                name = "rgb-sampled-%dx%d-mct%d.%s" % (sx, sy, mct, ext)
                r = run("opj_compress", "-n", "3", "-i", src, "-o", os.path.join(folder, name), "-s", "%d,%d" % (sx, sy),
                        "-mct", str(mct))
                if r.returncode != 0 or not os.path.exists(os.path.join(folder, name)):
                    raise RuntimeError("opj_compress failed for %s: %s" % (name, r.stderr.decode(errors="replace")))
                made.append(name)
    os.remove(src)
    # A tile part whose length claims 4 GB in a file that holds all its data and its end marker.
    for name, base in (("rgb-tile-length-past-end.j2k", "rgb-08.j2k"), ("grey-tile-length-past-end.jp2", "grey-08.jp2")):
        data = bytearray(open(os.path.join(folder, base), "rb").read())
        sot = data.index(b"\xff\x90")
        data[sot + 6:sot + 10] = b"\xff\xff\xff\x00"
        open(os.path.join(folder, name), "wb").write(bytes(data))
        made.append(name)
    # Components of their own sampling, the picture's origin off the grid: sYCC 4:2:0 in a JP2
    # file (opj_compress marks a sampled raw picture so), grey, and grey with a full-size alpha.
    for name, samp, origin in (("sycc-420-off-grid.jp2", [(1, 1), (2, 2), (2, 2)], (4, 2)),
                               ("grey-sampled-off-grid.j2k", [(3, 2)], (4, 3)),
                               ("greya-sampled-off-grid.j2k", [(2, 3), (1, 1)], (7, 5))):
        # opj_compress takes each component's size as if the picture started at 0.
        planes = [plane((w + sx - 1) // sx, (h + sy - 1) // sy, 255, i + 1) for i, (sx, sy) in enumerate(samp)]
        made.append(compress(folder, name, w, h, planes, 8, sampling=samp, origin=origin))
    # Alpha for the whole picture (a channel definition of association 0) and for red alone.
    for name, grey, bits, one in (("rgba-08.jp2", False, 8, False), ("greya-08.jp2", True, 8, False),
                                  ("rgba-16.jp2", False, 16, False), ("greya-16.jp2", True, 16, False),
                                  ("rgba-red-opacity.jp2", False, 8, True)):
        src = os.path.join(folder, name + (".png" if bits == 8 else ".pam"))
        png_with_alpha(src, w, h, grey, bits)
        r = run("opj_compress", "-n", "3", "-i", src, "-o", os.path.join(folder, name))
        os.remove(src)
        if r.returncode != 0:
            raise RuntimeError("opj_compress failed for %s: %s" % (name, r.stderr.decode(errors="replace")))
        if one:
            alpha_for_one_colour(os.path.join(folder, name))
        made.append(name)
    for m in made:
        print(m)


# ---------------------------------------------------------------- references


def read_pgm(path):
    data = open(path, "rb").read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at) + 1
            continue
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    at += 1
    if fields[0] != b"P5":
        raise RuntimeError("not a PGM: " + path)
    w, h, top = int(fields[1]), int(fields[2]), int(fields[3])
    if top > 255:
        vals = struct.unpack(">%dH" % (w * h), data[at:at + 2 * w * h])
    else:
        vals = data[at:at + w * h]
    return w, h, top, vals


def dump_info(path):
    """x0, y0, x1, y1 and each component's dx, dy from opj_dump."""
    out = run("opj_dump", "-i", path).stdout.decode(errors="replace")
    grab = lambda k: int(re.search(r"\b%s=(\d+)" % k, out).group(1))
    comps = [(int(a), int(b)) for a, b in re.findall(r"dx=(\d+), dy=(\d+)", out)]
    return grab("x0"), grab("y0"), grab("x1"), grab("y1"), comps


def colour_kind(path):
    """Whether opj_decompress converts the colours: the colour box's space, a profile, or the
    shape of a bare code stream of YCbCr (three components, full luma, chroma 4:2:2 or 4:2:0)."""
    data = open(path, "rb").read()
    for kind, body, end in header_boxes(data):
        if kind == b"colr":
            meth = data[body]
            if meth in (2, 3):
                return "colour"
            enumcs = int.from_bytes(data[body + 3:body + 7], "big")
            return "colour" if enumcs in (12, 14, 18, 24) else "exact"
    x0, y0, x1, y1, comps = dump_info(path)
    if len(comps) == 3 and comps[0] == (1, 1) and comps[1] == comps[2] and comps[1] in ((2, 1), (2, 2)):
        return "colour"
    return "exact"


def whole_opacity_declared(path):
    """False where a channel definition box names opacities, none of them the whole picture's."""
    data = open(path, "rb").read()
    for kind, body, end in header_boxes(data):
        if kind == b"cdef":
            n = int.from_bytes(data[body:body + 2], "big")
            entries = [struct.unpack(">HHH", data[body + 2 + 6 * i:body + 8 + 6 * i]) for i in range(n)]
            opac = [e for e in entries if e[1] in (1, 2)]
            return not opac or any(e[2] == 0 for e in opac)
    return True


def cmyk_profile(path):
    """The CMYK profile of a JP2 file's first colour box, or None."""
    data = open(path, "rb").read()
    for kind, body, end in header_boxes(data):
        if kind == b"colr":
            if data[body] in (2, 3) and data[body + 3 + 16:body + 3 + 20] == b"CMYK":
                return data[body + 3:end]
            return None
    return None


def through_cmyk_profile(path, icc, tmp):
    """opj_decompress's CMYK samples of the bare code stream (it applies no CMYK profile of its
    own: it takes the plain formula or shows the inks as they are) into sRGB by LittleCMS, through
    Pillow, at the profile's rendering intent, as opj_decompress applies RGB and grey profiles."""
    import io
    from PIL import Image, ImageCms
    data = open(path, "rb").read()
    stream = [data[body:end] for kind, body, end in boxes(data) if kind == b"jp2c"][0]
    cs = os.path.join(tmp, "cs.j2k")
    open(cs, "wb").write(stream)
    r = run("opj_decompress", "-split-pnm", "-i", cs, "-o", os.path.join(tmp, "k.pnm"))
    files = sorted(glob.glob(os.path.join(tmp, "k_*.pgm")), key=lambda f: int(re.search(r"_(\d+)\.pgm$", f).group(1)))
    if r.returncode != 0 or len(files) < 4:
        raise RuntimeError("opj_decompress failed on the code stream of " + path)
    x0, y0, x1, y1, dims = dump_info(path)
    W, H = x1 - x0, y1 - y0
    inks = []
    for f in files[:4]:
        cw, ch, top, vals = read_pgm(f)
        if (cw, ch) != (W, H):
            raise RuntimeError("sampled CMYK components are not made here: " + path)
        inks.append(bytes((min(v, top) * 255 + top // 2) // top for v in vals))
    cmyk = bytearray(4 * W * H)
    for c in range(4):
        cmyk[c::4] = inks[c]
    profile = ImageCms.ImageCmsProfile(io.BytesIO(icc))
    rgb = ImageCms.profileToProfile(Image.frombytes("CMYK", (W, H), bytes(cmyk)), profile,
                                    ImageCms.createProfile("sRGB"), renderingIntent=profile.profile.rendering_intent,
                                    outputMode="RGB")
    return W, H, "colour", rgb.convert("RGBA").tobytes()


def enumerated_space(path):
    """The colour space a JP2 file's first colour box names by number, or None."""
    data = open(path, "rb").read()
    for kind, body, end in header_boxes(data):
        if kind == b"colr":
            return int.from_bytes(data[body + 3:body + 7], "big") if data[body] == 1 else None
    return None


def sycc_to_rgb(y, cb, cr):
    """8-bit YCbCr to RGB by opj_decompress's formula (each product cut towards zero)."""
    clamp = lambda v: min(max(v, 0), 255)
    r, g, b = bytearray(len(y)), bytearray(len(y)), bytearray(len(y))
    for i in range(len(y)):
        u, v = cb[i] - 128, cr[i] - 128
        r[i] = clamp(y[i] + int(1.402 * v))
        g[i] = clamp(y[i] - int(0.344 * u + 0.714 * v))
        b[i] = clamp(y[i] + int(1.772 * u))
    return bytes(r), bytes(g), bytes(b)


def reference(path, tmp):
    shutil.rmtree(tmp, ignore_errors=True)
    os.makedirs(tmp)
    icc = cmyk_profile(path)
    if icc is not None:
        return through_cmyk_profile(path, icc, tmp)
    kind = None
    # A PGM holds no more than 16 bits: deeper components come scaled to 16 bits by OpenJPEG.
    precs = [int(p) for p in re.findall(r"\bprec=(\d+)", run("opj_dump", "-i", path).stdout.decode(errors="replace"))]
    deep = ["-p", ",".join("16S" if p > 16 else str(p) for p in precs)] if any(p > 16 for p in precs) else []
    for extra in ([], ["-allow-partial"]):
        r = run("opj_decompress", "-split-pnm", "-i", path, "-o", os.path.join(tmp, "c.pnm"), *(deep + extra))
        files = glob.glob(os.path.join(tmp, "c*.p[gn]m"))
        if r.returncode == 0 and files:
            kind = "partial" if extra else "scaled" if deep else colour_kind(path)
            break
        complaint = (r.stdout + r.stderr).decode(errors="replace")
    if kind is None:
        lines = [l for l in complaint.splitlines() if "ERROR" in l or "rror" in l]
        raise RuntimeError(" / ".join(lines) or "opj_decompress failed")
    files.sort(key=lambda f: int(re.search(r"_(\d+)\.pgm$", f).group(1)) if re.search(r"_(\d+)\.pgm$", f) else 0)
    x0, y0, x1, y1, dims = dump_info(path)
    W, H = x1 - x0, y1 - y0
    comps = []
    for i, f in enumerate(files):
        cw, ch, top, vals = read_pgm(f)
        # A palette may hold levels past the depth it states: they show as its top level.
        levels = bytes((min(v, top) * 255 + top // 2) // top for v in vals)
        if (cw, ch) != (W, H):
            dx, dy = dims[i] if i < len(dims) else (1, 1)
            cx0, cy0 = (x0 + dx - 1) // dx, (y0 + dy - 1) // dy
            col = [min(max((x0 + i) // dx - cx0, 0), cw - 1) for i in range(W)]
            row = [min(max((y0 + j) // dy - cy0, 0), ch - 1) for j in range(H)]
            levels = bytes(levels[row[j] * cw + col[i]] for j in range(H) for i in range(W))
        comps.append(levels)
    n = len(comps)
    if n >= 3 and b"CAN NOT CONVERT" in r.stdout + r.stderr and enumerated_space(path) == 18:
        # sYCC in a sampling opj_decompress does not convert: its 4:4:4 conversion on the samples
        # each pixel takes. (It says the same of three components sampled alike in a file of no
        # colour space or of sRGB, which it takes for YCbCr by their shape: those are RGB.)
        comps[0:3] = sycc_to_rgb(*comps[0:3])
        kind = "colour"
    colours = comps[0:1] * 3 if n < 3 else comps[0:3]
    alpha = comps[1] if n == 2 else comps[3] if n == 4 else None
    if alpha is not None and not whole_opacity_declared(path):
        alpha = None
    if alpha is None:
        alpha = b"\xff" * (W * H)
    rgba = bytearray(4 * W * H)
    for c in range(3):
        rgba[c::4] = colours[c]
    rgba[3::4] = alpha
    return W, H, kind, bytes(rgba)


def ends_early(path):
    """Whether the file ends before its data: before the code stream's first tile part, inside a
    tile part's header, or before the length a tile part states (opj_decompress tells no cut from
    other damage)."""
    data = open(path, "rb").read()
    start, end = 0, len(data)
    if data[4:8] == b"jP  ":
        start = None
        for kind, body, box_end in boxes(data, 0, len(data)):
            if kind == b"jp2c":
                start, end = body, box_end
        if start is None:
            # The code stream's box runs past the end of the file, or there is none.
            at = data.find(b"jp2c")
            if at < 0:
                return True
            start = at + 4
    if data[start:start + 2] != b"\xff\x4f":
        return False
    at = start + 2
    while at + 4 <= end and data[at] == 0xFF and data[at + 1] != 0x90 and data[at + 1] != 0xD9:
        at += 2 + int.from_bytes(data[at + 2:at + 4], "big")
    if at + 2 > end:
        return True  # no tile part at all
    while at + 2 <= end and data[at:at + 2] == b"\xff\x90":
        if at + 12 > end:
            return True
        psot = int.from_bytes(data[at + 6:at + 10], "big")
        if psot == 0:
            return False
        if at + psot > end:
            # Coded data cannot hold an end marker: a stream ending in one is all there, its
            # length wrong.
            return data[end - 2:end] != b"\xff\xd9"
        at += psot
    return False


def refs(listing, out):
    files = [l.rstrip("\n") for l in open(listing, encoding="utf-8") if l.strip()]
    for i, path in enumerate(files):
        if ends_early(path):
            open(os.path.join(out, "%d.cut" % i), "w").close()
        try:
            w, h, kind, data = reference(path, os.path.join(out, "work"))
        except Exception as e:
            with open(os.path.join(out, "%d.err" % i), "w", encoding="utf-8") as f:
                f.write(str(e)[:300])
            continue
        with open(os.path.join(out, "%d.ref" % i), "wb") as f:
            f.write(("%d %d %s\n" % (w, h, kind)).encode())
            f.write(data)
    shutil.rmtree(os.path.join(out, "work"), ignore_errors=True)


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    else:
        refs(sys.argv[2], sys.argv[3])
