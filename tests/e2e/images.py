"""Pictures of the test desktop: a screenshot read from PPM, and the few measures the tests take of one.

Debian's python3 and standard library only.
"""


class ImageError(Exception):
    """Bytes that are no picture this module reads."""


class Image:
    """An RGB picture read from a binary PPM (P6) file."""

    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    @classmethod
    def from_ppm(cls, raw):
        tokens, pos = [], 0
        while len(tokens) < 4:
            while raw[pos:pos + 1].isspace():
                pos += 1
            if raw[pos:pos + 1] == b"#":
                pos = raw.index(b"\n", pos) + 1
                continue
            start = pos
            while not raw[pos:pos + 1].isspace():
                pos += 1
            tokens.append(raw[start:pos])
        if tokens[0] != b"P6" or tokens[3] != b"255":
            raise ImageError(f"not an 8-bit PPM picture: {tokens!r}")
        width, height = int(tokens[1]), int(tokens[2])
        data = raw[pos + 1:pos + 1 + width * height * 3]
        if len(data) != width * height * 3:
            raise ImageError("PPM picture cut short")
        return cls(width, height, data)

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def crop(self, x, y, width, height):
        if x < 0 or y < 0 or x + width > self.width or y + height > self.height:
            raise ImageError(f"crop {width}x{height}+{x}+{y} outside a {self.width}x{self.height} picture")
        rows = [self.data[((y + r) * self.width + x) * 3:((y + r) * self.width + x + width) * 3]
                for r in range(height)]
        return Image(width, height, b"".join(rows))

    def colours(self):
        return {self.data[i:i + 3] for i in range(0, len(self.data), 3)}


def mean_difference(a, b):
    """Mean absolute difference per colour channel between two pictures of the same size."""
    if (a.width, a.height) != (b.width, b.height):
        raise ValueError("pictures of different sizes")
    return sum(abs(p - q) for p, q in zip(a.data, b.data)) / max(1, len(a.data))


def ink(image, threshold=110):
    """The dark pixels of a picture (text on a light face), relative to their bounding box's corner."""
    dots = [(x, y) for y in range(image.height) for x in range(image.width)
            if sum(image.pixel(x, y)) < 3 * threshold]
    if not dots:
        return frozenset()
    left = min(x for x, _ in dots)
    top = min(y for _, y in dots)
    return frozenset((x - left, y - top) for x, y in dots)
