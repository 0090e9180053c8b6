"""Reads saved pictures back with outside readers, as a user's other programs would open them.

  read_back.py LIST OUT README
                             LIST holds one file a line. For each file, Pillow and ImageMagick
                             read it (an icon at its largest image) and write its pixels as 8-bit
                             RGBA to OUT/<n>.pillow.rgba and OUT/<n>.magick.rgba (n the file's line,
                             from 0); exiftool -validate checks every file of a type it knows.
                             Prints one line a file and reader:
                               <n> <reader> ok <width> <height> [<Pillow's mode>]
                               <n> <reader> fail <what it said, on one line>
                             A warning counts as a failure, but for one whose words a line of
                             README's "What it does not do" quotes (in double quotes): the program
                             states it there as what readers say of files that are sound. exiftool
                             prints "ok 0 0" (it gives no pixels) and nothing for a type it does
                             not know.
"""
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import warnings

from PIL import Image


def one_line(text):
    return ' '.join(str(text).split())


EXCUSES = []


def read_excuses(readme):
    """The quoted words of README's "What it does not do": the warnings the program states there."""
    section = open(readme, encoding='utf-8').read().split('## What it does not do', 1)[-1].split('\n## ', 1)[0]
    # Quotes of a few words are what readers say; a long quoted text is a label or a message.
    return [q for q in re.findall(r'"([^"\n]{12,120})"', section)]


def excused(warning):
    return any(q in warning for q in EXCUSES)


def pillow(path, out):
    try:
        with warnings.catch_warnings():
            warnings.simplefilter('error')
            try:
                with Image.open(path) as im:
                    im.load()
            except Warning as w:
                if not excused(one_line(w)):
                    raise
                # A warning the README states of sound files: the picture as Pillow reads it anyway.
                warnings.simplefilter('ignore')
            with Image.open(path) as im:
                im.load()
                mode = im.mode
                if im.mode in ('I;16', 'I;16B', 'I;16L', 'I'):
                    im = im.point(lambda v: v / 257).convert('L')
                rgba = im.convert('RGBA')
    except Exception as e:  # every refusal is the answer
        return 'fail %s: %s' % (type(e).__name__, one_line(e))
    with open(out, 'wb') as f:
        f.write(rgba.tobytes())
    return 'ok %d %d %s' % (rgba.size + (mode,))


def run(cmd):
    p = subprocess.run(cmd, capture_output=True, text=True)
    return p.returncode, one_line(p.stdout), one_line(p.stderr)


def run_lines(cmd):
    p = subprocess.run(cmd, capture_output=True, text=True)
    return p.returncode, one_line(p.stdout), p.stderr


def magick(path, out):
    frame = path
    # A Targa file has no signature: ImageMagick knows it by its extension, and not ".targa".
    if path.lower().endswith('.targa'):
        frame = 'tga:' + path
    if path.lower().endswith('.ico'):
        rc, o, e = run(['identify', '-regard-warnings', '-format', '%w\n', path])
        if rc != 0 or e:
            return 'fail ' + (e or o)
        widths = [int(v) for v in o.split()]
        frame = '%s[%d]' % (path, widths.index(max(widths)))
    # A warning README states is read past: without -regard-warnings, and each line of what
    # ImageMagick said excused.
    def said(e):
        lines = [l for l in e.splitlines() if l.strip()]
        return [l for l in lines if not excused(l)]
    rc, o, e = run_lines(['identify', '-format', '%w %h', frame])
    if rc != 0 or said(e):
        return 'fail ' + one_line('; '.join(said(e)) or o)
    w, h = (int(v) for v in o.split()[:2])
    rc, o2, e2 = run_lines(['convert', frame, '-depth', '8', 'rgba:' + out])
    if rc != 0 or said(e2):
        return 'fail ' + one_line('; '.join(said(e2)) or o2)
    return 'ok %d %d' % (w, h)


def exiftool(paths):
    """Every file's validation: a warning or an error fails it; a type exiftool does not read is left out."""
    known = set(run(['exiftool', '-listr'])[1].lower().split())
    paths = [p for p in paths if os.path.splitext(p)[1][1:].lower() in known]
    if not paths:
        return {}
    p = subprocess.run(['exiftool', '-j', '-a', '-G1', '-validate', '-warning', '-error', '-FileType'] + paths,
                       capture_output=True, text=True)
    said = {}
    for entry in json.loads(p.stdout or '[]'):
        said[entry.get('SourceFile')] = entry
    answers = {}
    for path in paths:
        entry = said.get(path, {})
        errors = [v for k, v in entry.items() if k.endswith(':Error')]
        if any('Unknown file type' in str(v) for v in errors):
            continue
        warned = ['%s: %s' % (k, v) for k, v in entry.items() if k.endswith(':Warning')]
        warned = [w for w in warned if not excused(w)]
        bad = errors + warned
        validate = [v for k, v in entry.items() if k.endswith(':Validate')]
        # The count covers the warnings listed, the ones told apart above among them.
        if validate and validate[0] != 'OK' and (warned or errors):
            bad.append('Validate: %s' % validate[0])
        answers[path] = 'fail ' + one_line('; '.join(str(b) for b in bad)) if bad else 'ok 0 0'
    return answers


def main():
    files = [l.rstrip('\n') for l in open(sys.argv[1]) if l.strip()]
    out = sys.argv[2]
    EXCUSES.extend(read_excuses(sys.argv[3]))
    lines = []
    # Pillow first, with no other thread alive: a reader of it that closes a file twice can close
    # the pipe another thread is reading from ImageMagick, whose number it took meanwhile.
    for n, path in enumerate(files):
        lines.append('%d pillow %s' % (n, pillow(path, os.path.join(out, '%d.pillow.rgba' % n))))
    with concurrent.futures.ThreadPoolExecutor(3) as pool:
        jobs = {}
        for n, path in enumerate(files):
            jobs[pool.submit(magick, path, os.path.join(out, '%d.magick.rgba' % n))] = n
        for job, n in jobs.items():
            lines.append('%d magick %s' % (n, job.result()))
    for start in range(0, len(files), 200):
        answers = exiftool(files[start:start + 200])
        for n, path in enumerate(files[start:start + 200], start):
            if path in answers:
                lines.append('%d exiftool %s' % (n, answers[path]))
    print('\n'.join(lines))


if __name__ == '__main__':
    main()
