#!/usr/bin/python3
"""Draws the program's icons and splash picture.

Uses only the Python standard library: a small supersampling rasteriser that fills polygons, circles, rings and
thick lines, and writers for PNG and for 32-bit ICO files. Run it from anywhere; it rewrites the images under
resources/vexaimages and resources/darkstyle. The images are committed, so a build never needs Python.
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

# Colours chosen to read well on the dark palette (window grey 53).
LIGHT = (225, 225, 225, 255)
MID = (150, 150, 150, 255)
DIM = (110, 110, 110, 255)
ACCENT = (255, 193, 142, 255)  # the palette's highlight
RED = (230, 70, 60, 255)
GREEN = (90, 200, 90, 255)
BLUE = (80, 150, 240, 255)
YELLOW = (240, 210, 70, 255)
CYAN = (80, 210, 220, 255)
VIOLET = (170, 110, 230, 255)


class Canvas:
    def __init__(self, w, h, scale=1.0, samples=4, bg=(0, 0, 0, 0)):
        self.w, self.h, self.scale, self.n = w, h, scale, samples
        self.px = [[list(map(float, bg)) for _ in range(w)] for _ in range(h)]

    def _blend(self, x, y, rgba, cov):
        if cov <= 0:
            return
        p = self.px[y][x]
        a = rgba[3] / 255.0 * cov
        da = p[3] / 255.0
        oa = a + da * (1 - a)
        if oa <= 0:
            return
        for i in range(3):
            p[i] = (rgba[i] * a + p[i] * da * (1 - a)) / oa
        p[3] = oa * 255.0

    def fill(self, shape, rgba):
        x0, y0, x1, y1 = shape.bbox()
        s = self.scale
        ix0, iy0 = max(0, int(math.floor(x0 * s))), max(0, int(math.floor(y0 * s)))
        ix1, iy1 = min(self.w - 1, int(math.ceil(x1 * s))), min(self.h - 1, int(math.ceil(y1 * s)))
        n = self.n
        for y in range(iy0, iy1 + 1):
            for x in range(ix0, ix1 + 1):
                hits = 0
                for sy in range(n):
                    for sx in range(n):
                        if shape.inside((x + (sx + 0.5) / n) / s, (y + (sy + 0.5) / n) / s):
                            hits += 1
                self._blend(x, y, rgba, hits / (n * n))

    def rows(self):
        return [[tuple(max(0, min(255, int(round(c)))) for c in p) for p in row] for row in self.px]


class Poly:
    def __init__(self, pts):
        self.pts = pts

    def bbox(self):
        xs, ys = [p[0] for p in self.pts], [p[1] for p in self.pts]
        return min(xs), min(ys), max(xs), max(ys)

    def inside(self, x, y):
        c = False
        pts = self.pts
        j = len(pts) - 1
        for i in range(len(pts)):
            xi, yi = pts[i]
            xj, yj = pts[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                c = not c
            j = i
        return c


def rect(x, y, w, h):
    return Poly([(x, y), (x + w, y), (x + w, y + h), (x, y + h)])


class Circle:
    def __init__(self, cx, cy, r, inner=0.0):
        self.cx, self.cy, self.r, self.inner = cx, cy, r, inner

    def bbox(self):
        return self.cx - self.r, self.cy - self.r, self.cx + self.r, self.cy + self.r

    def inside(self, x, y):
        d = (x - self.cx) ** 2 + (y - self.cy) ** 2
        return self.inner ** 2 <= d <= self.r ** 2


class Line:
    """A thick polyline with round joins and caps."""

    def __init__(self, pts, width):
        self.pts, self.hw = pts, width / 2.0

    def bbox(self):
        xs, ys = [p[0] for p in self.pts], [p[1] for p in self.pts]
        return min(xs) - self.hw, min(ys) - self.hw, max(xs) + self.hw, max(ys) + self.hw

    def inside(self, x, y):
        for (ax, ay), (bx, by) in zip(self.pts, self.pts[1:]):
            dx, dy = bx - ax, by - ay
            ll = dx * dx + dy * dy
            t = 0.0 if ll == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / ll))
            if (x - ax - t * dx) ** 2 + (y - ay - t * dy) ** 2 <= self.hw ** 2:
                return True
        return False


def arc(cx, cy, r, a0, a1, steps=24):
    """Points along a circular arc; angles in degrees, clockwise on screen (y grows downwards)."""
    return [(cx + r * math.cos(math.radians(a0 + (a1 - a0) * i / steps)),
             cy + r * math.sin(math.radians(a0 + (a1 - a0) * i / steps))) for i in range(steps + 1)]


def arrow_head(tip, direction_deg, size):
    a = math.radians(direction_deg)
    back = (tip[0] - size * math.cos(a), tip[1] - size * math.sin(a))
    nx, ny = -math.sin(a) * size * 0.6, math.cos(a) * size * 0.6
    return Poly([tip, (back[0] + nx, back[1] + ny), (back[0] - nx, back[1] - ny)])


# ---------------------------------------------------------------------------------------------- writers

def write_png(path, rows):
    h, w = len(rows), len(rows[0])
    raw = b"".join(b"\x00" + b"".join(struct.pack("BBBB", *p) for p in row) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def write_ico(path, images):
    """images: list of row lists (square). Writes 32-bit BGRA DIB entries with an all-zero AND mask."""
    entries, blobs = [], []
    offset = 6 + 16 * len(images)
    for rows in images:
        n = len(rows)
        mask_stride = ((n + 31) // 32) * 4
        dib = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, n * n * 4 + mask_stride * n, 0, 0, 0, 0)
        for row in reversed(rows):
            dib += b"".join(struct.pack("BBBB", p[2], p[1], p[0], p[3]) for p in row)
        dib += b"\x00" * (mask_stride * n)
        size_byte = 0 if n >= 256 else n
        entries.append(struct.pack("<BBBBHHII", size_byte, size_byte, 0, 0, 1, 32, len(dib), offset))
        blobs.append(dib)
        offset += len(dib)
    with open(path, "wb") as f:
        f.write(struct.pack("<HHH", 0, 1, len(images)) + b"".join(entries) + b"".join(blobs))


# ---------------------------------------------------------------------------------------------- icons
# Each drawing function paints into a 32 x 32 unit space.

def frame(c, col=LIGHT):
    c.fill(Line([(4, 6), (28, 6), (28, 26), (4, 26), (4, 6)], 2), col)


def i_labels(c):
    c.fill(Line([(6, 22), (11, 12), (15, 18)], 4), RED)
    c.fill(Line([(14, 10), (19, 6), (22, 12)], 4), GREEN)
    c.fill(Line([(17, 24), (22, 18), (27, 22)], 4), BLUE)


def magnifier(c):
    c.fill(Circle(13, 13, 9, 6.5), LIGHT)
    c.fill(Line([(20, 20), (28, 28)], 4), LIGHT)


def i_zoomin(c):
    magnifier(c)
    c.fill(Line([(9, 13), (17, 13)], 2.2), ACCENT)
    c.fill(Line([(13, 9), (13, 17)], 2.2), ACCENT)


def i_zoomout(c):
    magnifier(c)
    c.fill(Line([(9, 13), (17, 13)], 2.2), ACCENT)


def cube(c, edge):
    bands = [VIOLET, BLUE, CYAN, GREEN, YELLOW, RED]
    for i, col in enumerate(bands):
        c.fill(rect(4, 11 + i * 3, 17, 3), col)
    c.fill(Poly([(4, 11), (11, 4), (28, 4), (21, 11)]), DIM)
    c.fill(Poly([(21, 11), (28, 4), (28, 22), (21, 29)]), MID)
    c.fill(Line([(4, 11), (11, 4), (28, 4), (28, 22), (21, 29), (4, 29), (4, 11), (21, 11), (28, 4)], 1.4), edge)
    c.fill(Line([(21, 11), (21, 29)], 1.4), edge)


def i_cube(c):
    cube(c, LIGHT)


def i_cube_selected(c):
    c.fill(Circle(16, 16, 16), (255, 193, 142, 70))
    cube(c, ACCENT)


def i_modelsearch(c):
    for p in [(8, 8), (8, 18), (18, 13)]:
        c.fill(Circle(p[0], p[1], 2.5), ACCENT)
    c.fill(Line([(8, 8), (18, 13), (8, 18)], 1.2), ACCENT)
    c.fill(Circle(19, 19, 7, 5), LIGHT)
    c.fill(Line([(24, 24), (29, 29)], 3.5), LIGHT)


def i_preview(c):
    frame(c)
    c.fill(Poly([(6, 24), (13, 14), (18, 20), (21, 17), (26, 24)]), GREEN)
    c.fill(Circle(21, 11, 2.5), YELLOW)


def i_decisions(c):
    cols = [[RED, GREEN, GREEN], [RED, BLUE, GREEN], [BLUE, BLUE, YELLOW]]
    for r in range(3):
        for k in range(3):
            c.fill(rect(5 + k * 7.5, 5 + r * 7.5, 6.5, 6.5), cols[r][k])


def i_nolabels(c):
    frame(c, MID)
    c.fill(Line([(8, 23), (24, 9)], 2.2), LIGHT)


def checker(c, x0, y0, size, cells):
    step = size / cells
    for r in range(cells):
        for k in range(cells):
            col = (200, 200, 200, 255) if (r + k) % 2 == 0 else (90, 90, 90, 255)
            c.fill(rect(x0 + k * step, y0 + r * step, step, step), col)


def i_alpha(c):
    checker(c, 4, 4, 24, 4)
    c.fill(Circle(18, 18, 10), (80, 150, 240, 170))


def i_alpha_small(c):
    checker(c, 10, 10, 12, 2)
    c.fill(Circle(18, 18, 5), (80, 150, 240, 170))


def i_unknown(c):
    c.fill(Circle(16, 16, 14), (170, 110, 230, 200))
    c.fill(Line(arc(16, 12, 5, 180, 400, 16) + [(16, 19)], 3), LIGHT)
    c.fill(Circle(16, 24.5, 2), LIGHT)


def i_brush(c):
    c.fill(Line([(27, 5), (15, 17)], 3.5), (170, 120, 70, 255))
    c.fill(Poly([(13, 15), (17, 19), (12, 26), (5, 28), (7, 21)]), ACCENT)


def i_objects(c):
    c.fill(Circle(10, 11, 5), GREEN)
    c.fill(Circle(22, 21, 6), RED)
    c.fill(Line([(4, 5), (16, 5), (16, 17), (4, 17), (4, 5)], 1.2), LIGHT)
    c.fill(Line([(15, 14), (29, 14), (29, 28), (15, 28), (15, 14)], 1.2), LIGHT)


def circular_arrow(c, clockwise, col):
    if clockwise:
        pts = arc(16, 16, 10, 200, 470)
        c.fill(Line(pts, 3), col)
        c.fill(arrow_head((pts[-1][0] - 1, pts[-1][1] + 4), 180 + 470 - 90 + 180, 8), col)
    else:
        pts = arc(16, 16, 10, 340, 70)
        c.fill(Line(pts, 3), col)
        c.fill(arrow_head((pts[-1][0] + 1, pts[-1][1] + 4), 70 - 90 + 180 + 180, 8), col)


def i_retrain(c):
    circular_arrow(c, True, GREEN)
    c.fill(Circle(16, 16, 3), ACCENT)


def i_crop(c):
    c.fill(Line([(9, 3), (9, 23), (29, 23)], 3), LIGHT)
    c.fill(Line([(3, 9), (23, 9), (23, 29)], 3), ACCENT)


def i_cropmode(c):
    for x in range(5, 27, 6):
        c.fill(Line([(x, 6), (x + 3, 6)], 2), LIGHT)
        c.fill(Line([(x, 26), (x + 3, 26)], 2), LIGHT)
    for y in range(6, 26, 6):
        c.fill(Line([(5, y), (5, y + 3)], 2), LIGHT)
        c.fill(Line([(27, y), (27, y + 3)], 2), LIGHT)
    c.fill(rect(10, 11, 12, 10), (255, 193, 142, 140))


def undo_arrow(c, mirror):
    def m(p):
        return (32 - p[0], p[1]) if mirror else p
    pts = [m(p) for p in arc(17, 18, 9, 270, 450)] + [m((12, 27))]
    c.fill(Line([m((10, 9))] + pts, 3), LIGHT)
    c.fill(Poly([m((3, 9)), m((12, 2)), m((12, 16))]), ACCENT)


def i_undo(c):
    undo_arrow(c, False)


def i_redo(c):
    undo_arrow(c, True)


def i_rotate(c):
    c.fill(Line(arc(16, 17, 10, 150, 390), 3), LIGHT)
    c.fill(Poly([(19, 9), (29, 14), (29, 3)]), ACCENT)


def i_rotate_left(c):
    c.fill(Line(arc(16, 17, 10, 30, -210), 3), LIGHT)
    c.fill(Poly([(13, 9), (3, 14), (3, 3)]), ACCENT)


def i_open_obj_pipeline(c):
    c.fill(Poly([(3, 8), (12, 8), (15, 11), (29, 11), (29, 27), (3, 27)]), (200, 160, 80, 255))
    c.fill(Poly([(3, 14), (29, 14), (29, 27), (3, 27)]), (235, 195, 110, 255))
    c.fill(Line([(9, 20), (16, 20), (23, 20)], 2), (60, 60, 60, 255))
    for x in (9, 16, 23):
        c.fill(Circle(x, 20, 2.2), (60, 60, 60, 255))


def i_process_objects(c):
    for k in range(8):
        a = math.radians(k * 45)
        c.fill(Line([(16 + 9 * math.cos(a), 16 + 9 * math.sin(a)), (16 + 13 * math.cos(a), 16 + 13 * math.sin(a))],
                    4), LIGHT)
    c.fill(Circle(16, 16, 10, 4.5), LIGHT)
    c.fill(Circle(16, 16, 3), GREEN)


def i_errors(c):
    frame(c, MID)
    c.fill(Line([(9, 10), (23, 22)], 3.5), RED)
    c.fill(Line([(23, 10), (9, 22)], 3.5), RED)


def i_soft(c):
    for i in range(24):
        t = i / 23.0
        col = (int(60 + 190 * t), int(120 + 60 * math.sin(t * math.pi)), int(240 - 190 * t), 255)
        c.fill(rect(4 + i, 8, 1.05, 16), col)
    c.fill(Line([(4, 8), (28, 8), (28, 24), (4, 24), (4, 8)], 1.2), LIGHT)


def i_visualization(c):
    cols = [RED, YELLOW, GREEN, CYAN, BLUE, VIOLET]
    for i, col in enumerate(cols):
        a0 = i * 60 - 90
        pts = [(16, 16)] + arc(16, 16, 13, a0, a0 + 60, 8)
        c.fill(Poly(pts), col)
    c.fill(Circle(16, 16, 5), (53, 53, 53, 255))


def i_object_labels(c):
    for x in range(4, 18, 4):
        c.fill(Line([(x, 5), (x + 2, 5)], 1.6), LIGHT)
        c.fill(Line([(x, 17), (x + 2, 17)], 1.6), LIGHT)
    c.fill(Line([(4, 5), (4, 17)], 1.6), LIGHT)
    c.fill(Line([(18, 5), (18, 17)], 1.6), LIGHT)
    c.fill(Poly([(14, 19), (24, 19), (29, 24), (24, 29), (14, 29)]), ACCENT)
    c.fill(Circle(17, 24, 1.5), (53, 53, 53, 255))


def i_camera(c):
    c.fill(Poly([(3, 10), (10, 10), (12, 6), (20, 6), (22, 10), (29, 10), (29, 26), (3, 26)]), MID)
    c.fill(Circle(16, 17, 7), (40, 40, 40, 255))
    c.fill(Circle(16, 17, 5), BLUE)
    c.fill(Circle(14, 15, 1.5), LIGHT)
    c.fill(Circle(25.5, 13, 1.3), RED)


def i_images(c):
    c.fill(rect(9, 3, 20, 16), DIM)
    c.fill(rect(3, 11, 20, 17), (70, 70, 70, 255))
    c.fill(Line([(3, 11), (23, 11), (23, 28), (3, 28), (3, 11)], 1.6), LIGHT)
    c.fill(Poly([(5, 26), (11, 18), (15, 23), (17, 21), (21, 26)]), GREEN)


def i_operator(c):
    c.fill(Circle(16, 10, 6), LIGHT)
    c.fill(Poly(arc(16, 30, 12, 180, 360, 16)), LIGHT)
    c.fill(Circle(16, 10, 6, 4.5), ACCENT)


def i_cancel(c):
    c.fill(Circle(16, 16, 13), RED)
    c.fill(Line([(11, 11), (21, 21)], 3), LIGHT)
    c.fill(Line([(21, 11), (11, 21)], 3), LIGHT)


ICONS = {
    "icon_labels": i_labels, "icon_zoomin": i_zoomin, "icon_zoomout": i_zoomout, "icon_cube": i_cube,
    "icon_cube_selected": i_cube_selected, "icon_modelsearch": i_modelsearch, "icon_preview": i_preview,
    "icon_decisions": i_decisions, "icon_nolabels": i_nolabels, "icon_alpha": i_alpha,
    "icon_alpha_small": i_alpha_small, "icon_unknown": i_unknown, "icon_brush": i_brush,
    "icon_objects": i_objects, "icon_retrain": i_retrain, "icon_crop": i_crop, "icon_undo": i_undo,
    "icon_redo": i_redo, "icon_cropmode": i_cropmode, "icon_rotate": i_rotate, "icon_rotate_left": i_rotate_left,
    "icon_open_obj_pipeline": i_open_obj_pipeline, "icon_process_objects": i_process_objects,
    "icon_errors": i_errors, "icon_soft": i_soft, "icon_visualization": i_visualization,
    "icon_object_labels": i_object_labels, "icon_camera": i_camera, "icon_images": i_images,
    "icon_operator": i_operator, "icon_cancel": i_cancel,
}


# ---------------------------------------------------------------------------------------------- style images
# The check and radio indicators, tree branches and the docking buttons, in a 16 x 16 unit space.

def indicator(kind, state, variant):
    def draw(c):
        edge = {"normal": LIGHT, "pressed": ACCENT, "disabled": DIM}[variant]
        fill = (61, 61, 61, 255) if variant != "pressed" else (90, 80, 70, 255)
        mark = {"normal": ACCENT, "pressed": LIGHT, "disabled": MID}[variant]
        if kind == "checkbox":
            c.fill(rect(1.5, 1.5, 13, 13), edge)
            c.fill(rect(2.7, 2.7, 10.6, 10.6), fill)
            if state == "checked":
                c.fill(Line([(4.5, 8.2), (7, 11), (11.8, 5)], 2), mark)
            elif state == "indeterminate":
                c.fill(rect(4.5, 7, 7, 2.2), mark)
        else:
            c.fill(Circle(8, 8, 6.8), edge)
            c.fill(Circle(8, 8, 5.6), fill)
            if state == "checked":
                c.fill(Circle(8, 8, 3), mark)
    return draw


def branch(kind):
    def draw(c):
        if kind == "open":
            c.fill(Poly([(4, 6), (12, 6), (8, 11)]), LIGHT)
        elif kind == "closed":
            c.fill(Poly([(6, 4), (11, 8), (6, 12)]), LIGHT)
        elif kind == "vline":
            c.fill(rect(7.5, 0, 1, 16), DIM)
        elif kind == "more":
            c.fill(rect(7.5, 0, 1, 16), DIM)
            c.fill(rect(8, 7.5, 8, 1), DIM)
        elif kind == "end":
            c.fill(rect(7.5, 0, 1, 8.5), DIM)
            c.fill(rect(8, 7.5, 8, 1), DIM)
    return draw


def i_close(c):
    c.fill(Line([(4.5, 4.5), (11.5, 11.5)], 1.8), LIGHT)
    c.fill(Line([(11.5, 4.5), (4.5, 11.5)], 1.8), LIGHT)


def i_undock(c):
    c.fill(Line([(3, 6), (3, 13), (10, 13), (10, 6), (3, 6)], 1.3), LIGHT)
    c.fill(Line([(7, 9), (13, 3)], 1.5), ACCENT)
    c.fill(Poly([(9, 2.5), (13.5, 2.5), (13.5, 7)]), ACCENT)


def style_images():
    out = {}
    for kind in ("checkbox", "radiobutton"):
        states = ("checked", "unchecked", "indeterminate") if kind == "checkbox" else ("checked", "unchecked")
        for state in states:
            for variant in ("normal", "pressed", "disabled"):
                name = "icon_%s_%s" % (kind, state) + ("" if variant == "normal" else "_" + variant)
                out[name] = indicator(kind, state, variant)
    for kind in ("open", "closed", "vline", "more", "end"):
        out["icon_branch_" + kind] = branch(kind)
    out["icon_close"] = i_close
    out["icon_undock"] = i_undock
    return out


# ---------------------------------------------------------------------------------------------- splash

def splash():
    w, h = 480, 300
    c = Canvas(w, h, samples=2, bg=(28, 30, 34, 255))
    # soft vertical gradient band
    for y in range(0, h, 4):
        t = y / h
        c.fill(rect(0, y, w, 4), (int(40 + 20 * t), int(42 + 16 * t), int(50 + 10 * t), 255))
    # a spectral cube: coloured band slices fanned out behind a front face
    bands = [(120, 60, 200), (70, 90, 230), (60, 160, 235), (70, 200, 200), (90, 200, 110), (200, 210, 70),
             (240, 160, 60), (230, 80, 60)]
    for i, col in enumerate(reversed(bands)):
        d = (len(bands) - 1 - i) * 9
        c.fill(Poly([(60 + d, 150 - d), (180 + d, 150 - d), (180 + d, 240 - d), (60 + d, 240 - d)]),
               col + (235,))
    c.fill(Line([(60, 150), (180, 150), (180, 240), (60, 240), (60, 150)], 2), LIGHT)
    c.fill(Line([(60, 150), (123, 87), (243, 87), (243, 177), (180, 240)], 2), LIGHT)
    c.fill(Line([(180, 150), (243, 87)], 2), LIGHT)
    # a spectrum curve over the right side
    pts = [(270 + x, 175 - 55 * math.exp(-((x - 60) / 28.0) ** 2) - 30 * math.exp(-((x - 140) / 20.0) ** 2))
           for x in range(0, 181, 4)]
    c.fill(Line(pts, 3), ACCENT)
    c.fill(Line([(270, 190), (455, 190)], 1.5), MID)
    c.fill(Line([(270, 190), (270, 95)], 1.5), MID)
    # an accent bar under which the version text is drawn at run time
    c.fill(rect(100, 255, 350, 2), ACCENT)
    return c.rows()


def main():
    img_dir = os.path.join(ROOT, "vexaimages")
    style_dir = os.path.join(ROOT, "darkstyle")
    os.makedirs(img_dir, exist_ok=True)
    os.makedirs(style_dir, exist_ok=True)
    for name, fn in ICONS.items():
        images = []
        for size in (24, 48):
            c = Canvas(size, size, scale=size / 32.0)
            fn(c)
            images.append(c.rows())
        write_ico(os.path.join(img_dir, name + ".ico"), images)
    for name, fn in style_images().items():
        c = Canvas(16, 16, scale=1.0)
        fn(c)
        write_png(os.path.join(style_dir, name + ".png"), c.rows())
    write_png(os.path.join(img_dir, "vexa_splash_5.0_30oct23.png"), splash())


if __name__ == "__main__":
    main()
