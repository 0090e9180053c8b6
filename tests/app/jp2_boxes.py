"""The boxes of a JPEG 2000 file (JP2, JPX), as the test scripts look inside one."""


def boxes(data, start=0, end=None, clamp=False):
    """Yields (type, start of contents, end) of each box of data[start:end] in turn.

    A length of 1 takes the 64-bit length that follows the type; 0 runs to the end. The walk stops
    at a box whose length does not fit: shorter than its own head, or reaching past the end, which
    with clamp is still yielded, cut at the end, before the walk stops.
    """
    end = len(data) if end is None else end
    at = start
    while at + 8 <= end:
        n, kind, body = int.from_bytes(data[at:at + 4], "big"), bytes(data[at + 4:at + 8]), at + 8
        if n == 1:
            if at + 16 > end:
                return
            n, body = int.from_bytes(data[at + 8:at + 16], "big"), at + 16
        elif n == 0:
            n = end - at
        if n < body - at:
            return
        if at + n > end:
            if clamp:
                yield kind, body, end
            return
        yield kind, body, at + n
        at += n


def header_boxes(data):
    """The boxes inside a JP2 file's (first) header box: (type, start of contents, end)."""
    if data[4:8] != b"jP  ":
        return []
    for kind, body, end in boxes(data):
        if kind == b"jp2h":
            return list(boxes(data, body, end))
    return []
