#!/usr/bin/env python3
"""Draws the window's pictures as 16-colour PNG files in images/.

The toolbar strip and the icons are drawn here, pixel by pixel or from simple
shapes, so they can be changed and redrawn: run this script and commit its
output. Needs only Python's standard library.
"""
import os
import struct
import zlib

# Sixteen colours; index 0 is transparent.
PALETTE = {
    '.': (192, 192, 192, 0),
    'k': (0, 0, 0, 255),
    'r': (128, 0, 0, 255),
    'g': (0, 128, 0, 255),
    'o': (128, 128, 0, 255),
    'n': (0, 0, 128, 255),
    't': (0, 128, 128, 255),
    'd': (128, 128, 128, 255),
    's': (192, 192, 192, 255),
    'R': (255, 0, 0, 255),
    'G': (0, 255, 0, 255),
    'Y': (255, 255, 0, 255),
    'B': (0, 0, 255, 255),
    'C': (0, 255, 255, 255),
    'w': (255, 255, 255, 255),
    'm': (255, 0, 255, 255),
}
KEYS = list(PALETTE)


def write_png(path, rows):
    """Writes rows of palette characters as a 4-bit indexed PNG."""
    height, width = len(rows), len(rows[0])
    assert all(len(row) == width for row in rows), path
    raw = bytearray()
    for row in rows:
        raw.append(0)  # filter: none
        indices = [KEYS.index(c) for c in row] + [0]
        for i in range(0, width, 2):
            raw.append(indices[i] << 4 | indices[i + 1])

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body))

    png = b'\x89PNG\r\n\x1a\n'
    png += chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 4, 3, 0, 0, 0))
    png += chunk(b'PLTE', b''.join(bytes(PALETTE[k][:3]) for k in KEYS))
    png += chunk(b'tRNS', bytes([PALETTE[KEYS[0]][3]]))
    png += chunk(b'IDAT', zlib.compress(bytes(raw), 9))
    png += chunk(b'IEND', b'')
    with open(path, 'wb') as out:
        out.write(png)


# Toolbar buttons, 16 x 15 each, in the order of the buttons.
BUTTONS = {
    'new': [
        "................",
        "..kkkkkkk.......",
        "..kwwwwwkk......",
        "..kwwwwwkwk.....",
        "..kwwwwwkkkk....",
        "..kwwwwwwwwk....",
        "..kwwwwwwwwk....",
        "..kwwwwwwwwk....",
        "..kwwwwwwwwk....",
        "..kwwwwwwwwk....",
        "..kwwwwwwwwk....",
        "..kwwwwwwwwk....",
        "..kwwwwwwwwk....",
        "..kkkkkkkkkk....",
        "................",
    ],
    'open': [
        "................",
        "..........kkk...",
        ".........k...k.k",
        "..............kk",
        ".kkk.........kkk",
        "kYwYkkkkkkk.....",
        "kwYwYwYwYwk.....",
        "kYwYwYwkkkkkkkkk",
        "kwYwYwkooooooook",
        "kYwYwkoooooooook",
        "kwYwkoooooooook.",
        "kYwkoooooooook..",
        "kwkoooooooook...",
        "kkkkkkkkkkkk....",
        "................",
    ],
    'save': [
        "................",
        ".kkkkkkkkkkkkkk.",
        ".kokwwwwwwwwkok.",
        ".kokwwwwwwwwkok.",
        ".kokwwwwwwwwkok.",
        ".kokwwwwwwwwkok.",
        ".kookkkkkkkkook.",
        ".kooooooooooook.",
        ".kookkkkkkkkook.",
        ".kookkkkkssskok.",
        ".kookkkkkssskok.",
        ".kookkkkkssskok.",
        "..kkkkkkkkkkkkk.",
        "................",
        "................",
    ],
    'cut': [
        "................",
        "....k.....k.....",
        "....k.....k.....",
        "....k.....k.....",
        "....kk...kk.....",
        ".....k...k......",
        ".....kk.kk......",
        "......kkk.......",
        ".......k........",
        "......nkn.......",
        "....nnn.nnn.....",
        "...n..n.n..n....",
        "...n..n.n..n....",
        "...n..n.n..n....",
        "....nn...nn.....",
    ],
    'copy': [
        "................",
        ".kkkkkkkk.......",
        ".kwwwwwwk.......",
        ".kwddddwk.......",
        ".kwwwwwwk.......",
        ".kwddkkkkkkkkkk.",
        ".kwwwkwwwwwwwwk.",
        ".kwddkwddddddwk.",
        ".kwwwkwwwwwwwwk.",
        ".kkkkkwddddddwk.",
        ".....kwwwwwwwwk.",
        ".....kwddddddwk.",
        ".....kwwwwwwwwk.",
        ".....kwwwwwwwwk.",
        ".....kkkkkkkkkk.",
    ],
    'paste': [
        "....kkkkk.......",
        ".kkkkssskkkk....",
        ".kookkkkkook....",
        ".koooooooook....",
        ".kooookkkkkkkkk.",
        ".kooookwwwwwwwk.",
        ".kooookwddddwwk.",
        ".kooookwwwwwwwk.",
        ".kooookwddddddk.",
        ".kooookwwwwwwwk.",
        ".kooookwddddwwk.",
        ".kooookwwwwwwwk.",
        ".kkkkkkwwwwwwwk.",
        "......kwwwwwwwk.",
        "......kkkkkkkkk.",
    ],
    'print': [
        "................",
        "....kkkkkkkk....",
        "....kwwwwwwk....",
        "....kwddddwk....",
        "....kwwwwwwk....",
        ".kkkkkkkkkkkkkk.",
        ".ksssssssssGGsk.",
        ".kssssssssssssk.",
        ".kddddddddddddk.",
        ".kkkkkkkkkkkkkk.",
        "...kwwwwwwwwk...",
        "...kwddddddwk...",
        "...kwwwwwwwwk...",
        "...kkkkkkkkkk...",
        "................",
    ],
    'about': [
        "................",
        ".....nnnnn......",
        "....nnBBBnn.....",
        "...nnB...Bnn....",
        "...nn.....nn....",
        "..........nn....",
        ".........nn.....",
        "........nn......",
        ".......nn.......",
        ".......nn.......",
        "................",
        ".......nn.......",
        ".......nn.......",
        "................",
        "................",
    ],
}

# Small pixel letters for the icons.
FONT_3X5 = {
    'T': ["kkk", ".k.", ".k.", ".k.", ".k."],
    'I': ["kkk", ".k.", ".k.", ".k.", "kkk"],
    'D': ["kk.", "k.k", "k.k", "k.k", "kk."],
    'O': [".k.", "k.k", "k.k", "k.k", ".k."],
    'C': [".kk", "k..", "k..", "k..", ".kk"],
    '1': [".k.", "kk.", ".k.", ".k.", "kkk"],
}
FONT_5X7 = {
    'T': ["kkkkk", "..k..", "..k..", "..k..", "..k..", "..k..", "..k.."],
    'I': ["kkkkk", "..k..", "..k..", "..k..", "..k..", "..k..", "kkkkk"],
}


# The viewer's buttons, 16 x 15 each, in the order the frame adds them:
# first, previous, next and last file, zoom out, zoom in.
def _arrow(right, bar):
    """A filled triangle pointing left or right, with a bar at its tip for
    first and last."""
    rows = [['.'] * 16 for _ in range(15)]
    for y in range(2, 13):
        half = 5 - abs(y - 7)  # 0 at the top and bottom, 5 in the middle
        for i in range(half + 1):
            x = (6 + i) if right else (9 - i)
            rows[y][x] = 'n' if i == half else 'B'
        if bar:
            rows[y][12 if right else 3] = 'k'
            rows[y][13 if right else 2] = 'k'
    return [''.join(r) for r in rows]


def _magnifier(plus):
    rows = [list(line) for line in [
        "................",
        "....kkkkk.......",
        "...kwwwwwk......",
        "..kwwwwwwwk.....",
        "..kwwwwwwwk.....",
        "..kwwwwwwwk.....",
        "..kwwwwwwwk.....",
        "..kwwwwwwwk.....",
        "...kwwwwwk......",
        "....kkkkkdk.....",
        "..........dk....",
        "...........dk...",
        "............dk..",
        ".............k..",
        "................",
    ]]
    for x in range(4, 9):
        rows[5][x] = 'k'
    if plus:
        for y in range(3, 8):
            rows[y][6] = 'k'
    return [''.join(r) for r in rows]


VIEWER_BUTTONS = {
    'first': _arrow(False, True),
    'previous': _arrow(False, False),
    'next': _arrow(True, False),
    'last': _arrow(True, True),
    'zoom-out': _magnifier(False),
    'zoom-in': _magnifier(True),
}


class Canvas:
    def __init__(self, width, height):
        self.rows = [['.'] * width for _ in range(height)]

    def put(self, x, y, colour):
        if 0 <= y < len(self.rows) and 0 <= x < len(self.rows[0]):
            self.rows[y][x] = colour

    def rect(self, x, y, w, h, fill, outline='k'):
        for j in range(h):
            for i in range(w):
                edge = i in (0, w - 1) or j in (0, h - 1)
                self.put(x + i, y + j, outline if edge else fill)

    def letter(self, x, y, glyph, colour):
        for j, line in enumerate(glyph):
            for i, c in enumerate(line):
                if c != '.':
                    self.put(x + i, y + j, colour)

    def lines(self):
        return [''.join(row) for row in self.rows]


def cube(canvas, x, y, face, depth, front, top, side, glyph, ink):
    """A cube seen from the front, a little from above and the right: the
    front face square at (x, y), the top and right faces slanted by depth."""
    for d in range(1, depth + 1):
        for i in range(face):  # top face, one slanted row per step of depth
            canvas.put(x + i + d, y - d, 'k' if i in (0, face - 1) or d == depth else top)
        for j in range(face):  # right face
            canvas.put(x + face - 1 + d, y + j - d, 'k' if j in (0, face - 1) or d == depth else side)
    canvas.rect(x, y, face, face, front)
    gw, gh = len(glyph[0]), len(glyph)
    canvas.letter(x + (face - gw) // 2, y + (face - gh + 1) // 2, glyph, ink)


def app_icon(size):
    """Three lettered cubes: two side by side, one on top between them."""
    canvas = Canvas(size, size)
    if size == 32:
        face, depth, font = 13, 3, FONT_5X7
        bottom, left, right, top_x, top_y = 18, 1, 15, 8, 5
    else:
        face, depth, font = 8, 1, FONT_3X5
        bottom, left, right, top_x, top_y = 8, 0, 7, 4, 0
    cube(canvas, top_x, top_y, face, depth, 'Y', 'w', 'o', font['T'], 'r')
    cube(canvas, left, bottom, face, depth, 'C', 'w', 't', font['I'], 'n')
    cube(canvas, right, bottom, face, depth, 'G', 'w', 'g', font['T'], 'k')
    return canvas.lines()


def document_icon(size):
    """A dog-eared page with ruled lines and red lettering."""
    canvas = Canvas(size, size)
    if size == 32:
        left, top, right, bottom, ear = 5, 1, 26, 30, 6
    else:
        left, top, right, bottom, ear = 2, 0, 13, 15, 4
    for y in range(top, bottom + 1):
        for x in range(left, right + 1):
            if x - (right - ear) > y - top:
                continue  # the folded corner
            edge = x in (left, right) or y in (top, bottom) or x - (right - ear) == y - top
            canvas.put(x, y, 'k' if edge else 'w')
    for i in range(1, ear):  # the fold itself
        for j in range(i):
            canvas.put(right - ear + i, top + 1 + j, 's')
    if size == 32:
        for n, ch in enumerate("DOC1"):
            canvas.letter(left + 3 + 4 * n, top + 9, FONT_3X5[ch], 'R')
        rule_from = top + 17
    else:
        for x in range(left + 2, right - 5):
            canvas.put(x, top + 3, 'R')
            canvas.put(x, top + 4, 'R')
        rule_from = top + 7
    for y in range(rule_from, bottom - 1, 3):
        for x in range(left + 2, right - 1):
            canvas.put(x, y, 'd')
    return canvas.lines()


def main():
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'images')
    os.makedirs(here, exist_ok=True)
    for name, rows in BUTTONS.items():
        assert len(rows) == 15 and all(len(r) == 16 for r in rows), name
    strip = [''.join(BUTTONS[name][y] for name in BUTTONS) for y in range(15)]
    write_png(os.path.join(here, 'toolbar.png'), strip)
    for name, rows in VIEWER_BUTTONS.items():
        assert len(rows) == 15 and all(len(r) == 16 for r in rows), name
    strip = [''.join(VIEWER_BUTTONS[name][y] for name in VIEWER_BUTTONS) for y in range(15)]
    write_png(os.path.join(here, 'viewer-toolbar.png'), strip)
    for size in (16, 32):
        write_png(os.path.join(here, f'TrelvaneImageTool-{size}.png'), app_icon(size))
        write_png(os.path.join(here, f'TrelvaneDocument-{size}.png'), document_icon(size))


if __name__ == '__main__':
    main()
