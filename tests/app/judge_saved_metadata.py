#!/usr/bin/env python3
"""Judges saved pictures against their sources with the shared metadata judge (exiftool's whole list).

    judge_saved_metadata.py JUDGE README LIST

JUDGE: metadata_judge.py; README: the program's README.md; LIST: lines "source<TAB>output<TAB>road".
Every difference the judge finds (a field lost, changed or invented, a new -validate warning, a
resolution, a preview that no longer decodes) is a fault, unless a line of the README's "What it does
not do" names it for the output's type: each rule below quotes its line, and a rule whose words the
README no longer holds is itself a fault. Prints one line per fault; exits 1 when there is any.
"""
import importlib.util
import json
import os
import re
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

sys.dont_write_bytecode = True  # the shared helper beside this script leaves no cache in the sources
from jp2_boxes import boxes

spec = importlib.util.spec_from_file_location("metadata_judge", sys.argv[1])
J = importlib.util.module_from_spec(spec)
spec.loader.exec_module(J)
README = open(sys.argv[2], encoding="utf-8").read()
NOT_DONE = README[README.find("## What it does not do"):]

NO_PLACE = {".bmp", ".gif", ".pcx", ".tga", ".ico", ".ppm", ".pgm", ".pbm", ".pnm", ".pxm"}


def ext(path):
    return os.path.splitext(path)[1].lower()


_paths = {}


def paths(path):
    """{(fam0, fam1, name): set of exiftool family-5 paths (where in the file each field lies)}."""
    if path in _paths:
        return _paths[path]
    out = subprocess.run(["exiftool", "-j", "-a", "-u", "-G0:1:5", "-n", path], capture_output=True, timeout=120).stdout
    res = {}
    t = out.decode("utf-8", "replace")
    if t.strip():
        for k, _ in json.loads(t, object_pairs_hook=list)[0]:
            if k == "SourceFile":
                continue
            g, _, n = k.rpartition(":")
            parts = g.split(":")
            f0 = parts[0]
            # exiftool leaves out a family-1 name equal to the family-0 one: "IPTC:JPEG-APP13-...".
            if len(parts) == 2 and re.match(r"(JPEG|TIFF|PNG|PSD|JP2|GIF|J2C)(-|$)", parts[1]):
                parts = [f0, f0, parts[1]]
            f1 = parts[1] if len(parts) > 1 else f0
            where = parts[2] if len(parts) > 2 else ""
            res.setdefault((f0, f1, n), set()).add(where)
    _paths[path] = res
    return res


def jpeg_xmp_packets(path):
    """The XMP packets of a JPEG's APP1 segments, in file order."""
    b = open(path, "rb").read()
    if b[:2] != b"\xff\xd8":
        return []
    head = b"http://ns.adobe.com/xap/1.0/\0"
    i, packets = 2, []
    while i + 4 <= len(b) and b[i] == 0xFF and b[i + 1] not in (0xDA, 0xD9):
        n = b[i + 2] << 8 | b[i + 3]
        d = b[i + 4:i + 2 + n]
        if b[i + 1] == 0xE1 and d.startswith(head):
            packets.append(d[len(head):])
        i += 2 + n
    return packets


_first_packet = {}


def first_packet_fields(source):
    if source not in _first_packet:
        packets = jpeg_xmp_packets(source)
        f = {}
        if len(packets) > 1:
            with tempfile.NamedTemporaryFile(suffix=".xmp", delete=False) as t:
                t.write(packets[0])
            f = J.fields(t.name)
            os.unlink(t.name)
        _first_packet[source] = f
    return _first_packet[source]


def source_paths_of(ctx, key):
    return paths(ctx["source"]).get(key, set())


CARRIED_SEGMENTS = ("JPEG-APP1-IFD", "JPEG-APP1-XMP", "JPEG-APP2-ICC_Profile", "JPEG-APP13-Photoshop", "JPEG-APP0-JFIF",
                    "JPEG-APP0-CIFF", "JPEG-APP2-MPF")


def in_other_programs_segment(ctx, key):
    p = source_paths_of(ctx, key)
    return bool(p) and all(x.startswith("JPEG-APP") and not x.startswith(CARRIED_SEGMENTS) for x in p)


def in_trailer(ctx, key):
    p = source_paths_of(ctx, key)
    return key[0] in ("AFCP", "FotoStation", "PhotoMechanic", "MPF", "Samsung", "Google") or (
        bool(p) and all("Trailer" in x or x.startswith("JPEG-APP2-MPF") for x in p))


def srgb_profile(ctx):
    d = J.icc_desc(J.fields(ctx["source"])) or ""
    return "srgb" in d.lower().replace(" ", "")


# Each rule: the README's words, the kinds of difference it covers, and when it holds.
RULES = [
    ("have no place for a photo's EXIF, IPTC, XMP or colour profile",
     ("lost",), lambda c, k, t: c["out"] in NO_PLACE - {".gif"} or (c["out"] == ".gif" and k[0] in ("EXIF", "MakerNotes", "IPTC", "Photoshop", "PrintIM", "GeoTiff", "Meta", "FlashPix", "Ducky", "JUMBF"))),
    ("(BMP and PCX hold a resolution, the others none either",
     ("resolution",), lambda c, k, t: c["out"] in NO_PLACE - {".bmp", ".pcx"} and t.startswith("no resolution stated")),
    ("is converted to sRGB when it opens and is saved as sRGB without a profile",
     ("lost",), lambda c, k, t: (k[0] == "ICC_Profile" or (k[0] == "PNG" and k[2] == "ProfileName")) and not srgb_profile(c)),
    ("They stay in PNG output only: JPEG and TIFF have no place for them.",
     ("lost",), lambda c, k, t: k[0] == "PNG" and c["out"] != ".png"),
    ("What a JPEG holds after the end of its picture",
     ("lost", "preview"), lambda c, k, t: k is not None and J.kind(c["source"]) == "JPEG" and in_trailer(c, k)),
    ("IPTC kept in a file's trailer (the AFCP and FotoStation kinds) is not read.",
     ("lost",), lambda c, k, t: J.kind(c["source"]) == "JPEG" and in_trailer(c, k)),
    ("A PSD's Photo Mechanic trailer (its tags, colour class, rotation and crop after the file's data) goes into no saved file",
     ("lost",), lambda c, k, t: ext(c["source"]) == ".psd" and k[0] == "PhotoMechanic"),
    ("a PNG or a TIFF, which hold one packet, gets the first",
     ("lost", "changed"), lambda c, k, t: k[0] == "XMP" and c["out"] in (".png", ".tif", ".tiff") and
     (k not in first_packet_fields(c["source"]) or all(J.same(a, b) for a, b in zip(first_packet_fields(c["source"])[k], c["ov"] or []))) and
     len(jpeg_xmp_packets(c["source"])) > 1),
    ("stay in a saved JPEG as they came and are left out of every other type",
     ("lost", "preview"), lambda c, k, t: c["out"] not in (".jpg", ".jpeg") and k is not None and in_other_programs_segment(c, k)),
    ("stay in a saved JPEG as they came and are left out of every other type",
     ("changed",), lambda c, k, t: c["out"] not in (".jpg", ".jpeg") and any(
         x.startswith("JPEG-APP") and not x.startswith(CARRIED_SEGMENTS) for x in source_paths_of(c, k))),
    ("go into a saved JPEG as COM segments",
     ("lost", "changed"), lambda c, k, t: k[2] == "Comment" and c["out"] not in (".jpg", ".jpeg", ".png", ".gif")),
    ("exiftool, reading the GIF's bytes as UTF-8, shows each byte outside ASCII there as \"?\"",
     ("changed",), lambda c, k, t: k[2] == "Comment" and c["out"] == ".png" and ext(c["source"]) in (".gif", ".ppm", ".pgm", ".pbm") and
     all(str(v) in re.sub(r"[^\x00-\x7f]", "?", str(c["ov"][0])).split("\n") for v in J.fields(c["source"]).get(k, []))),
    ("readers take one text of a keyword: several comments go into it one to a line",
     ("changed",), lambda c, k, t: k[2] == "Comment" and c["out"] == ".png" and
     len(c["ov"] or []) == 1 and all(str(v) in str(c["ov"][0]).split("\n") for v in J.fields(c["source"]).get(k, []))),
    ("nor what the XMP says of it (a gain map's properties, the container's directory of pictures, a motion photo's offsets)",
     ("lost",), lambda c, k, t: k[0] == "XMP" and (k[1] in ("XMP-hdrgm", "XMP-Container", "XMP-GContainer") or
                                                 re.match(r"(MotionPhoto|MicroVideo)", k[2]) is not None)),
    ("the note naming the extension (HasExtendedXMP) is not kept",
     ("lost",), lambda c, k, t: k[2] == "HasExtendedXMP"),
    ("carries OpenJPEG's own comment",
     ("invented", "changed"), lambda c, k, t: k[2] == "Comment" and c["out"] in (".jp2", ".j2k", ".j2c")),
    ("every other type (JPEG, PNG, TIFF, PSD, a code stream and the rest) has no place for them",
     ("lost",), lambda c, k, t: c["out"] != ".jp2" and bool(source_paths_of(c, k)) and
     all("GeoJP2" in x or "-XML" in x for x in source_paths_of(c, k))),
    ("A JPEG 2000 code stream (.j2k, .j2c) has no place for",
     ("lost", "resolution"), lambda c, k, t: c["out"] in (".j2k", ".j2c") and (k is None or k[0] != "File")),
    ("which knows only the baseline values, then warns \"Invalid value for IFD0 tag 0x0106 PhotometricInterpretation\"",
     ("warning",), lambda c, k, t: c["out"] in (".tif", ".tiff") and "Invalid value for IFD0 tag 0x0106 PhotometricInterpretation" in t),
    ("Of it the photo's EXIF gets the make and model",
     ("invented",), lambda c, k, t: k[0] in ("EXIF", "MakerNotes") and has_ciff_heap(c)),
    ("exiftool's check then warns \"Oversized StripByteCounts\", counting the rows unpadded",
     ("warning",), lambda c, k, t: c["out"] in (".tif", ".tiff") and "Oversized IFD0 StripByteCounts" in t),
    ("A TIFF page's tags that place it in its document",
     ("lost",), lambda c, k, t: k[1] == "IFD0" and k[2] in ("PageNumber", "DocumentName", "PageName", "XPosition", "YPosition")
     and J.kind(c["source"]) == "TIFF"),
    ("nor are the directories of a multi-page TIFF's other pages",
     ("lost", "changed"), lambda c, k, t: k[0] == "EXIF" and re.fullmatch(r"IFD[1-9][0-9]*", k[1]) is not None
     and J.kind(c["source"]) == "TIFF" and any(re.fullmatch(r"TIFF-IFD[1-9][0-9]*", x) for x in source_paths_of(c, k))),
    ("stored with a compression method other than PNG's one (deflate) is not read",
     ("lost",), lambda c, k, t: k[0] == "PNG" and k[2] in ("ProfileName", "ICC_Profile") and (("PNG", "PNG", "ICC_Profile") in J.fields(c["source"]))),
    ("it names every other profile it holds (\"ICC profile\")",
     ("invented",), lambda c, k, t: c["out"] == ".png" and k[2] == "ProfileName"),
    ("not into a TIFF: in a TIFF's main directory it makes the file a raw DNG to every reader",
     ("lost",), lambda c, k, t: c["out"] in (".tif", ".tiff") and k[1] == "IFD0" and k[2] in ("DNGVersion", "DNGBackwardVersion")),
    ("TIFF keeps all of it but the EXIF thumbnail and the tags of its directory",
     ("lost", "changed"), lambda c, k, t: c["out"] in (".tif", ".tiff") and k[0] == "EXIF" and k[1] == "IFD1"),
    ("A TIFF's tags of how its own picture was stored",
     ("lost",), lambda c, k, t: k[0] == "EXIF" and k[1] == "IFD0" and J.kind(c["source"]) == "TIFF" and k[2] in (
         "JPEGRestartInterval", "JPEGLosslessPredictors", "JPEGPointTransforms", "JPEGQTables", "JPEGDCTables", "JPEGACTables")),
    ("exiftool's check warns \"Unknown SIZ segment\" of every JPEG 2000 code stream",
     ("warning",), lambda c, k, t: c["out"] in (".j2k", ".j2c") and "Unknown SIZ segment" in t),
    ("not what else Photoshop notes of each layer (its colour label, its modify dates and the like)",
     ("lost",), lambda c, k, t: k[0] == "Photoshop" and k[2].startswith("Layer")),
    ("Its other fields (how the picture and its colours are stored, the measured exposure, file names and numbers, the time zone codes, the white sample) have no place in EXIF and are not carried into other types.",
     ("lost",), lambda c, k, t: any(x.startswith("JPEG-APP0-CIFF") for x in source_paths_of(c, k)) and c["out"] not in (".jpg", ".jpeg")),
    ("keeps both blocks as they came, so the saved file disagrees with itself where the photo did",
     ("resolution",), lambda c, k, t: source_holds_disagreement(c, t)),
    ("a value that names neither centred (1) nor co-sited (2) is saved in a JPEG as 1",
     ("changed",), lambda c, k, t: c["out"] in (".jpg", ".jpeg") and k[1] == "IFD0" and k[2] == "YCbCrPositioning" and
     c["ov"] == [1] and all(v not in (1, 2) for v in J.fields(c["source"]).get(k, []))),
]

faults_of_rules = [r[0] for r in RULES if r[0] not in NOT_DONE]


def jp2_resolution(source):
    """The pixels per metre a JPEG 2000 file's resolution box states (display, else capture), or None.

    Read from the boxes themselves, numerator over denominator times ten to the exponent: exiftool's
    numbers leave the exponent apart. A box found loose at the top level, outside its header, counts
    too: exiftool and the program read it there.
    """
    if ext(source) not in (".jp2", ".jpx", ".jpf"):
        return None
    b = open(source, "rb").read()
    found = {}

    def walk(i, end):
        for t, body, stop in boxes(b, i, end, clamp=True):
            if t in (b"jp2h", b"res "):
                walk(body, stop)
            elif t in (b"resd", b"resc") and stop - body >= 10 and t not in found:
                vn, vd, hn, hd = (int.from_bytes(b[body + k:body + k + 2], "big") for k in (0, 2, 4, 6))
                ve, he = (int.from_bytes(b[body + k:body + k + 1], "big", signed=True) for k in (8, 9))
                if vn and vd and hn and hd:
                    found[t] = (hn / hd * 10.0 ** he, vn / vd * 10.0 ** ve)

    walk(0, len(b))
    return found.get(b"resd") or found.get(b"resc")


def stated_by(ppm, text):
    """Whether every number a resolution line gives is the box's, in pixels per metre or per inch."""
    said = re.sub(r"\bIFD\d\b", "", text.split(":", 1)[-1].split("(")[0])
    nums = [float(n) for n in re.findall(r"\d+(?:\.\d+)?", said)]
    ok = [v * k for v in ppm for k in (1.0, 0.0254)]
    return bool(nums) and all(any(abs(n - o) <= max(0.01 * o, 0.6) for o in ok) for n in nums)


def source_holds_disagreement(ctx, text):
    """Whether a line "A disagrees with B" sets the source's own resolution (its EXIF's, else its
    JFIF density; a PNG's pHYs first) against the other one an XMP or Photoshop block of the source
    states: the disagreement is the source's, kept as it came."""
    if " disagrees with " not in text:
        return False
    s = [r for r in J.stated(J.fields(ctx["source"])) if r[1] is not None]
    o = [r for r in J.stated(J.fields(ctx["output"])) if r[1] is not None]
    order = ("pHYs", "IFD0") if J.kind(ctx["source"]) == "PNG" else ("IFD0", "JFIF")
    own = next((t for place in order for t in s if t[0] == place), None)
    if own is None:
        return False

    def apart(a, b):
        return abs(a[1] - b[1]) > 0.005 * max(a[1], b[1]) or abs(a[2] - b[2]) > 0.005 * max(a[2], b[2])

    for a in o:
        for b in o:
            if text != "%s disagrees with %s" % (J.fmt_res([a]), J.fmt_res([b])):
                continue
            for mine, kept in ((a, b), (b, a)):
                if kept[0] in ("XMP-tiff", "Photoshop") and J.res_matches(mine, own) and any(
                        t[0] == kept[0] and J.res_matches(kept, t) and apart(t, own) for t in s):
                    return True
    return False


def has_ciff_heap(ctx):
    return any(any(w.startswith("JPEG-APP0-CIFF") for w in ws) for ws in paths(ctx["source"]).values())


def judge(line):
    source, output, road = line.split("\t")[:3]
    raw = ext(source) in J.RAW_EXT
    c = {"source": source, "output": output, "out": ext(output), "ov": None}
    found = []
    try:
        lost, changed, invented = J.compare_fields(source, output, raw)
        for k, sv, ov in lost:
            found.append(("lost", k, "lost     %s = %s" % (J.k2s(k), J.short(sv)), ov))
        for k, sv, ov in changed:
            found.append(("changed", k, "changed  %s: %s -> %s" % (J.k2s(k), J.short(sv), J.short(ov)), ov))
        for k, _, ov in invented:
            found.append(("invented", k, "invented %s = %s" % (J.k2s(k), J.short(ov)), ov))
        for w in J.new_warnings(source, output):
            found.append(("warning", None, "warning  " + w, None))
        jp2 = jp2_resolution(source)
        for r in J.resolution_problems(J.fields(source), J.fields(output)):
            # The judge reads no JPEG 2000 resolution box: a value the box states is the source's own.
            if jp2 and "(source states none)" in r and stated_by(jp2, r):
                continue
            found.append(("resolution", None, r, None))
        se, oe = J.embedded(source), J.embedded(output)
        for n, (_, size, _) in se.items():
            if size and n in oe and not oe[n][1]:
                found.append(("preview", ("", "", n), "preview  %s no longer decodes (%s)" % (n, oe[n][2]), None))
        # A thumbnail the source holds (an EXIF one, a JFXX one) reaches every output that holds one.
        t = J.missing_thumbnail(source, output, se, oe)
        if t:
            found.append(("preview", ("", "", "ThumbnailImage"),
                          "preview  ThumbnailImage (%dx%d in the source) is not in the output" % t, None))
    except Exception as e:  # an unreadable output is a fault like any other
        found.append(("error", None, "not judged: %s" % e, None))
    left = []
    for kind, k, text, ov in found:
        c["ov"] = ov
        excused = False
        for words, kinds, holds in RULES:
            if kind in kinds:
                try:
                    if holds(c, k, text if kind == "resolution" else text.split(None, 1)[-1]):
                        excused = True
                        break
                except Exception:
                    pass
        if not excused:
            left.append("%s (%s) from %s: %s" % (output, road, source, text))
    return left


def main():
    lines = [l.rstrip("\n") for l in open(sys.argv[3], encoding="utf-8") if l.strip()]
    bad = ["README lacks the line the test excepts by: " + w for w in faults_of_rules]
    with ThreadPoolExecutor(max_workers=4) as pool:
        for left in pool.map(judge, lines):
            bad += left
    for b in bad:
        print(b)
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
