#!/usr/bin/env python3
"""Draws the icons of the Windows programs and writes them as .ico files into a folder.

make_icons.py FOLDER writes three icons, each at 16, 32 and 48 pixels in 32-bit colour with
an alpha channel:
  cyrtools.ico     the programs' own icon: a white Cyrillic letter Ya on a blue square
  kbdtray-on.ico   the tray icon while the conversion is on: the letter on a green square
  kbdtray-off.ico  the tray icon while it is off: a pale letter on a grey square, struck
                   through by a dark red bar from corner to corner
The drawing is made of a rounded square and straight strokes, each pixel sampled 4 x 4 times
for smooth edges, so the script needs nothing beyond Python itself and gives the same bytes on
every run. Exit status 0 on success, 1 when a file cannot be written.
"""

import math
import struct
import sys
from pathlib import Path

SIZES = (16, 32, 48)
SAMPLES = 4  # samples per pixel along each axis

# The letter Ya in a unit square (x to the right, y downwards): a stem on the right, a bowl on
# its upper half opening to the right, and a leg from the bowl's foot to the lower left.
BOWL_CENTRE = (0.47, 0.37)
BOWL_RADIUS = 0.15


def letter_strokes():
    """Gives the letter's strokes as segments ((x0, y0), (x1, y1)) in the unit square."""
    stem_x = 0.70
    top, middle, bottom = BOWL_CENTRE[1] - BOWL_RADIUS, BOWL_CENTRE[1] + BOWL_RADIUS, 0.80
    strokes = [((stem_x, top), (stem_x, bottom)),
               ((stem_x, top), (BOWL_CENTRE[0], top)),
               ((stem_x, middle), (BOWL_CENTRE[0], middle)),
               ((0.55, middle), (0.32, bottom))]
    steps = 12  # the bowl's left half as a polygon of this many sides
    points = [(BOWL_CENTRE[0] - BOWL_RADIUS * math.sin(math.pi * i / steps),
               BOWL_CENTRE[1] - BOWL_RADIUS * math.cos(math.pi * i / steps))
              for i in range(steps + 1)]
    strokes += list(zip(points, points[1:]))
    return strokes


def distance_to_segment(point, segment):
    """Gives the distance from point to the segment."""
    (px, py), ((ax, ay), (bx, by)) = point, segment
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length2))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def inside_rounded_square(x, y, margin=0.04, radius=0.18):
    """Tells whether (x, y) of the unit square lies in the rounded square of the background."""
    low, high = margin + radius, 1.0 - margin - radius
    nearest_x, nearest_y = min(max(x, low), high), min(max(y, low), high)
    return math.hypot(x - nearest_x, y - nearest_y) <= radius


def draw(size, background, ink, bar=None):
    """Gives the image of one icon as size x size (r, g, b, a) pixels, top row first."""
    strokes = letter_strokes()
    half_width = 0.055 if size >= 32 else 0.07  # thicker strokes stay readable at 16 pixels
    slash = (((0.12, 0.12), (0.88, 0.88)),)
    rows = []
    for row in range(size):
        pixels = []
        for column in range(size):
            totals = [0.0, 0.0, 0.0, 0.0]  # premultiplied colour and coverage
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (column + (sx + 0.5) / SAMPLES) / size
                    y = (row + (sy + 0.5) / SAMPLES) / size
                    if not inside_rounded_square(x, y):
                        continue
                    colour = background
                    if min(distance_to_segment((x, y), s) for s in strokes) <= half_width:
                        colour = ink
                    if bar and distance_to_segment((x, y), slash[0]) <= 0.07:
                        colour = bar
                    for i in range(3):
                        totals[i] += colour[i]
                    totals[3] += 1
            covered = totals[3]
            if covered == 0:
                pixels.append((0, 0, 0, 0))
            else:
                pixels.append(tuple(round(totals[i] / covered) for i in range(3)) +
                              (round(255 * covered / (SAMPLES * SAMPLES)),))
        rows.append(pixels)
    return rows


def bitmap_entry(rows):
    """Gives one image of an .ico file: a BITMAPINFOHEADER, the BGRA pixels bottom row first,
    and the 1-bit mask (all zeros: the alpha channel says what shows)."""
    size = len(rows)
    header = struct.pack('<IiiHHIIiiII', 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b''.join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_row = ((size + 31) // 32) * 4  # each mask row is padded to 32 bits
    return header + pixels + bytes(mask_row * size)


def icon_file(images):
    """Gives the bytes of an .ico file holding the images, given as (size, entry bytes)."""
    head = struct.pack('<HHH', 0, 1, len(images))
    offset = len(head) + 16 * len(images)
    directory, data = b'', b''
    for size, entry in images:
        directory += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(entry),
                                 offset + len(data))
        data += entry
    return head + directory + data


ICONS = {
    'cyrtools.ico': dict(background=(31, 78, 156), ink=(255, 255, 255)),
    'kbdtray-on.ico': dict(background=(30, 150, 60), ink=(255, 255, 255)),
    'kbdtray-off.ico': dict(background=(128, 128, 128), ink=(215, 215, 215),
                            bar=(150, 20, 20)),
}


def main(arguments):
    if len(arguments) != 1:
        print('usage: make_icons.py FOLDER', file=sys.stderr)
        return 2
    folder = Path(arguments[0])
    try:
        folder.mkdir(parents=True, exist_ok=True)
        for name, colours in ICONS.items():
            images = [(size, bitmap_entry(draw(size, **colours))) for size in SIZES]
            (folder / name).write_bytes(icon_file(images))
    except OSError as error:
        print(f'make_icons.py: {error}', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
