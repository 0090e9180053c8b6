#!/usr/bin/python3
# The outside readers' picture of each file of a list, for the test that opens every test image:
# the first picture of the file, turned by its orientation (its colour profile applied where the
# editor applies it), cut to whole blocks of F x F pixels and
# reduced to the blocks' means: its colours over black (premultiplied by alpha), then its alpha, from
# which the picture over any background follows. F keeps the longer side near 256 blocks.
#
# Usage: reference_pictures.py LIST OUT [magick]. LIST holds one file a line; for line i, OUT/i.ref
# gets "WIDTH HEIGHT F READER\n", the colours as 8-bit RGB rows and the alpha as 8-bit rows, or OUT/i.err the reader's
# complaint. Pillow reads unless "magick" is given: then ImageMagick does (its first picture, as a
# 32-bit PNG; a warning on its error output counts as a complaint, kept beside the picture).
import io
import os
import subprocess
import sys
import warnings

from PIL import Image, ImageCms, ImageOps

sys.dont_write_bytecode = True  # the shared helper beside this script leaves no cache in the sources
from jp2_boxes import header_boxes




def reduce_both(im):
    im = im.convert("RGBA")
    w, h = im.size
    f = max(1, (max(w, h) + 255) // 256)
    cw, ch = w // f * f, h // f * f
    if cw == 0 or ch == 0:
        f, cw, ch = 1, w, h
    im = im.crop((0, 0, cw, ch))
    black = Image.new("RGBA", im.size, (0, 0, 0, 255))
    over = Image.alpha_composite(black, im).convert("RGB")
    alpha = im.getchannel("A")
    if f > 1:
        over = over.reduce(f)
        alpha = alpha.reduce(f)
    return w, h, f, over.tobytes() + alpha.tobytes()


def box_profile(path):
    """The ICC profile Pillow does not hand on: a JP2/JPX file's first colour box (Method 2 or 3)
    or a BMP's version 5 header ('MBED'); None where there is none."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] == b"BM" and len(data) >= 138 and int.from_bytes(data[14:18], "little") >= 124:
        if data[14 + 56:14 + 60] == b"DEBM":
            at = 14 + int.from_bytes(data[14 + 112:14 + 116], "little")
            return data[at:at + int.from_bytes(data[14 + 116:14 + 120], "little")] or None
        return None
    if data[4:8] != b"jP  ":
        return None

    for sub, sbody, send in header_boxes(data):
        if sub == b"colr":
            return data[sbody + 3:send] if data[sbody] in (2, 3) else None
    return None


def pillow(path):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        im = Image.open(path)
        im.load()
    icc = im.info.get("icc_profile")
    if not icc and im.format in ("JPEG2000", "BMP"):
        icc = box_profile(path)
    kind = im.format
    im = ImageOps.exif_transpose(im)
    return with_profile(im, kind, icc, os.path.splitext(path)[1].lower()) if icc else im


def with_profile(im, kind, icc, ext):
    """The embedded profile applied as the editor applies it: into sRGB, perceptual intent. A
    JPEG's RGB pictures; a PNG's, TIFF's, JPEG 2000 file's or BMP's colour pictures through an RGB
    profile and grey ones through a grey profile, their alpha kept as it is. Others are left as
    read."""
    if kind == "JPEG":
        if im.mode != "RGB":
            return im
    elif kind not in ("PNG", "TIFF", "JPEG2000", "BMP") or ext not in (".png", ".tif", ".tiff", ".jp2", ".jpx", ".jpf", ".bmp"):
        return im
    try:
        profile = ImageCms.ImageCmsProfile(io.BytesIO(icc))
    except Exception:  # a profile no one can read converts nothing
        return im
    if im.mode == "P":
        im = im.convert("RGBA" if "transparency" in im.info else "RGB")
    space = profile.profile.xcolor_space
    if im.mode in ("RGB", "RGBA") and space == "RGB ":
        base = im.convert("RGB")
    elif im.mode in ("L", "LA") and space == "GRAY":
        base = im.getchannel("L")
    else:
        return im
    out = ImageCms.profileToProfile(base, profile, ImageCms.createProfile("sRGB"),
                                    renderingIntent=ImageCms.Intent.PERCEPTUAL, outputMode="RGB")
    if im.mode in ("RGBA", "LA"):
        out.putalpha(im.getchannel("A"))
    return out


def magick(path):
    # ImageMagick 6 writes the alpha of some pictures it says have none (32-bit BMPs) as 0 into a
    # 32-bit PNG: where it says so, the picture is opaque.
    alpha = subprocess.run(["identify", "-format", "%A", path + "[0]"], capture_output=True, timeout=300)
    opaque = alpha.stdout.decode("utf-8", "replace").strip() in ("False", "Undefined")
    r = subprocess.run(["convert", path + "[0]", "-auto-orient"] + (["-alpha", "opaque"] if opaque else []) + ["png32:-"],
                       capture_output=True, timeout=300)
    if r.returncode != 0 or not r.stdout:
        raise RuntimeError(r.stderr.decode("utf-8", "replace").strip() or "no picture")
    im = Image.open(io.BytesIO(r.stdout))
    im.load()
    return im, r.stderr.decode("utf-8", "replace").strip()


def main():
    files = [l.rstrip("\n") for l in open(sys.argv[1], encoding="utf-8") if l.strip()]
    out = sys.argv[2]
    use_magick = len(sys.argv) > 3 and sys.argv[3] == "magick"
    for i, path in enumerate(files):
        warning = ""
        try:
            if use_magick:
                im, warning = magick(path)
            else:
                im = pillow(path)
            w, h, f, data = reduce_both(im)
        except Exception as e:  # the reader refused the file: its words
            with open(os.path.join(out, "%d.err" % i), "w", encoding="utf-8") as e_out:
                e_out.write((type(e).__name__ + ": " + str(e))[:300])
            continue
        with open(os.path.join(out, "%d.ref" % i), "wb") as r_out:
            r_out.write(("%d %d %d %s\n" % (w, h, f, "ImageMagick" if use_magick else "Pillow")).encode())
            r_out.write(data)
        if warning:
            with open(os.path.join(out, "%d.warn" % i), "w", encoding="utf-8") as w_out:
                w_out.write(warning[:300])


main()
