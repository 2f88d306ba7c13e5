#!/usr/bin/env python3
"""Draws Picmoor's icon and pointers into the text form of docs/resources.md.

Run from anywhere; rewrites icon.ptr, drag.ptr and canvas.ptr beside it.
Characters: '.' transparent, '#' black, 'o' white, the rest by colour lines.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))

COLOURS = {
    'b': '5A8CD8',  # sky
    'g': '3C9A3C',  # hill
    'y': 'F0C828',  # sun
    'w': 'F4F4F4',  # paper
    's': '9C9C9C',  # fold shadow
    'f': 'B07838',  # frame wood
}


def picture(size, mono):
    """A sheet of paper with a folded corner showing a small landscape."""
    rows = [['.'] * size for _ in range(size)]
    left, right = 0, size - 1 - max(1, size // 8)
    top, bottom = max(1, size // 8), size - 1
    fold = max(3, size // 4)

    def inside(x, y):
        return left <= x <= right and top <= y <= bottom and not (x - (right - fold) > y - top)

    for y in range(size):
        for x in range(size):
            if not inside(x, y):
                continue
            edge = not (inside(x - 1, y) and inside(x + 1, y) and inside(x, y - 1) and inside(x, y + 1))
            rows[y][x] = '#' if edge else ('o' if mono else 'w')
    # The folded corner: a triangle below the cut.
    for i in range(fold + 1):
        for j in range(i + 1):
            x, y = right - fold + i, top + j
            if rows[y][x] == '.':
                rows[y][x] = '#' if (j == 0 or i == fold or j == i) else ('o' if mono else 's')
    for i in range(fold + 1):
        x, y = right - fold + i, top + i
        rows[y][x] = '#'
        rows[top + fold][right - fold + i] = '#'
        rows[top + i][right - fold] = '#'
    # The landscape in the lower part of the sheet.
    px0, px1 = left + 2, right - 2
    py0, py1 = top + fold + 2, bottom - 2
    if px1 - px0 >= 3 and py1 - py0 >= 3:
        h = py1 - py0
        for y in range(py0, py1 + 1):
            for x in range(px0, px1 + 1):
                hill = py1 - (h * 0.45) * (1 - ((x - px0) / max(1, px1 - px0) - 0.35) ** 2 * 2.2)
                border = y in (py0, py1) or x in (px0, px1)
                sun = (x - (px1 - h * 0.35)) ** 2 + (y - (py0 + h * 0.3)) ** 2 <= (h * 0.18) ** 2
                if mono:
                    rows[y][x] = '#' if border or (y >= hill and (x + y) % 2 == 0) or sun else 'o'
                else:
                    rows[y][x] = '#' if border else 'g' if y >= hill else 'y' if sun else 'b'
    return [''.join(r) for r in rows]


def icon(size):
    """The frame icon: a wooden picture frame round the landscape."""
    rows = [['.'] * size for _ in range(size)]
    m = max(1, size // 16)
    for y in range(m, size - m):
        for x in range(0, size):
            rows[y][x] = 'f'
    for x in range(size):
        rows[m][x] = rows[size - m - 1][x] = '#'
    for y in range(m, size - m):
        rows[y][0] = rows[y][size - 1] = '#'
    t = max(2, size // 8)
    x0, x1, y0, y1 = t, size - 1 - t, m + t, size - m - 1 - t
    h = y1 - y0
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            hill = y1 - (h * 0.5) * (1 - ((x - x0) / (x1 - x0) - 0.35) ** 2 * 2.2)
            sun = (x - (x1 - h * 0.3)) ** 2 + (y - (y0 + h * 0.3)) ** 2 <= (h * 0.17) ** 2
            border = y in (y0, y1) or x in (x0, x1)
            rows[y][x] = '#' if border else 'g' if y >= hill else 'y' if sun else 'b'
    return [''.join(r) for r in rows]


def pointing_hand():
    """32 x 32: a hand whose index finger points left; its tip is the hot
    spot (2, 23) from the lower-left corner, that is row 8 from the top."""
    size = 32
    fill = [[False] * size for _ in range(size)]

    def box(x0, y0, x1, y1):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                fill[y][x] = True

    box(3, 6, 17, 10)        # index finger
    fill[6][3] = fill[10][3] = False
    box(2, 7, 2, 9)          # its rounded tip, row 8 in the middle
    box(14, 8, 27, 24)       # palm and back of the hand
    for top in (11, 15, 19):  # three folded fingers
        box(9, top, 16, top + 3)
        fill[top][9] = fill[top + 3][9] = False
    box(15, 4, 22, 8)        # thumb over the finger
    fill[4][15] = False
    box(27, 10, 29, 22)      # cuff
    rows = []
    for y in range(size):
        row = ''
        for x in range(size):
            if not fill[y][x]:
                row += '.'
                continue
            edge = any(not (0 <= x + dx < size and 0 <= y + dy < size and fill[y + dy][x + dx])
                       for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
            row += '#' if edge else 'o'
        rows.append(row)
    # Creases between the folded fingers and along the thumb.
    for top in (15, 19):
        rows[top] = rows[top][:10] + '#' * 6 + rows[top][16:]
    rows[8] = rows[8][:16] + '#' * 6 + rows[8][22:]
    return rows


def write(name, hotspot, images, colours):
    lines = [f'# {name}: drawn by make_pictures.py', f'hotspot {hotspot[0]} {hotspot[1]}']
    for c in colours:
        lines.append(f'color {c} {COLOURS[c]}')
    for size, kind, rows in images:
        lines.append(f'image {size} {size} {kind}')
        lines.extend(rows)
    with open(os.path.join(HERE, name), 'w') as f:
        f.write('\n'.join(lines) + '\n')


write('icon.ptr', (0, 0), [(32, 'color', icon(32)), (16, 'color', icon(16))], 'bgyf')
write('drag.ptr', (0, 0),
      [(s, kind, picture(s, kind == 'mono')) for s in (16, 20, 32, 40) for kind in ('color', 'mono')], 'bgyws')
write('canvas.ptr', (2, 23), [(32, 'mono', pointing_hand())], '')
