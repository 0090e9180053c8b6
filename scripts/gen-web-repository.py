#!/usr/bin/python3
"""Draws the web gallery's navigator icons, the navigator bar and the slide-show state pictures
into share/zarvo-lumigrafter/Web_Repository/other/. Run again after changing a drawing; the
outputs are committed so the build needs no Python."""
import os
from PIL import Image, ImageDraw

OUT = os.path.join(os.path.dirname(__file__), "..", "share", "zarvo-lumigrafter", "Web_Repository", "other")
S = 24           # icon size
INK = (90, 90, 90, 255)


def icon(name, draw_fn):
    im = Image.new("RGBA", (S, S), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    d.ellipse((0, 0, S - 1, S - 1), outline=INK, width=2)
    draw_fn(d)
    im.save(os.path.join(OUT, name), optimize=True)


def tri(d, x0, x1, y0, y1, right=True):
    if right:
        d.polygon([(x0, y0), (x1, (y0 + y1) / 2), (x0, y1)], fill=INK)
    else:
        d.polygon([(x1, y0), (x0, (y0 + y1) / 2), (x1, y1)], fill=INK)


def main():
    os.makedirs(OUT, exist_ok=True)
    icon("start.png", lambda d: tri(d, 9, 17, 6, 17))
    icon("stop.png", lambda d: d.rectangle((8, 8, 15, 15), fill=INK))
    icon("forward.png", lambda d: (tri(d, 7, 12, 7, 16), tri(d, 12, 17, 7, 16)))
    icon("back.png", lambda d: (tri(d, 11, 16, 7, 16, False), tri(d, 6, 11, 7, 16, False)))
    icon("gotoend.png", lambda d: (tri(d, 7, 14, 7, 16), d.rectangle((15, 7, 16, 16), fill=INK)))
    icon("gotofirst.png", lambda d: (tri(d, 9, 16, 7, 16, False), d.rectangle((7, 7, 8, 16), fill=INK)))
    icon("gohome.png", lambda d: (d.polygon([(5, 12), (12, 5), (19, 12)], fill=INK),
                                  d.rectangle((8, 12, 16, 18), fill=INK)))
    # The thin rule drawn above and below the picture in the slide show (no alpha: it is tinted
    # whole).
    bar = Image.new("RGB", (320, 3), (255, 255, 255))
    ImageDraw.Draw(bar).line((0, 1, 319, 1), fill=(128, 128, 128))
    bar.save(os.path.join(OUT, "bar.png"), optimize=True)
    # Slide-show state: play1 while a show runs, play2 while it stands.
    for name, playing in (("play1.gif", True), ("play2.gif", False)):
        im = Image.new("P", (60, 16), 0)
        im.putpalette([255, 255, 255, 90, 90, 90] + [0, 0, 0] * 254)
        d = ImageDraw.Draw(im)
        if playing:
            for i in range(3):
                d.polygon([(6 + 16 * i, 3), (14 + 16 * i, 8), (6 + 16 * i, 13)], fill=1)
        else:
            d.rectangle((22, 3, 26, 13), fill=1)
            d.rectangle((31, 3, 35, 13), fill=1)
        im.save(os.path.join(OUT, name), transparency=0)


if __name__ == "__main__":
    main()
