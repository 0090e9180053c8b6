#!/usr/bin/env python3
"""Writes src/imaging/processing/PxBlackBodyTable.inc: the colour of a black-body radiator from
1000 K to 40000 K in steps of 100 K (391 rows of red, green, blue, the largest scaled to 255).

The anchor rows below are the program's reference colours and are kept exactly; the rows between
two anchors are interpolated linearly in temperature (rounded to the nearest integer), so every
channel stays monotonic between anchors as it is across them."""
import os

ANCHORS = [
    (1000, 255, 56, 0), (1500, 255, 109, 0), (2000, 255, 137, 18), (2500, 255, 161, 72),
    (3000, 255, 180, 107), (3500, 255, 196, 137), (4000, 255, 209, 163), (4500, 255, 219, 186),
    (5000, 255, 228, 206), (5500, 255, 236, 224), (6000, 255, 243, 239), (6500, 255, 249, 253),
    (6600, 254, 249, 255), (7000, 245, 243, 255), (8000, 227, 233, 255), (9000, 214, 225, 255),
    (10000, 204, 219, 255), (12000, 191, 211, 255), (15000, 179, 204, 255), (20000, 168, 197, 255),
    (25000, 163, 193, 255), (30000, 159, 191, 255), (40000, 155, 188, 255),
]


def row(t):
    for (t0, *c0), (t1, *c1) in zip(ANCHORS, ANCHORS[1:]):
        if t0 <= t <= t1:
            f = (t - t0) / (t1 - t0)
            return [int(a + (b - a) * f + 0.5) for a, b in zip(c0, c1)]
    raise ValueError(t)


def main():
    out = os.path.join(os.path.dirname(__file__), "..", "src", "imaging", "processing", "PxBlackBodyTable.inc")
    lines = ["// Written by scripts/gen-blackbody-table.py; do not edit by hand.",
             "// Red, green, blue of a black-body radiator, 1000 K to 40000 K in steps of 100 K."]
    for t in range(1000, 40001, 100):
        r, g, b = row(t)
        lines.append(f"{{{r}, {g}, {b}}},  // {t} K")
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
