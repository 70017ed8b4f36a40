#!/usr/bin/env python3
"""Scales an ImageMagick drawing (MVG) drawn on the pixel grid by a whole factor, so that the
picture drawn from the output at N times the size looks like the one drawn from the input: every
pixel of the small picture becomes an N x N block of the large one, and edges stay on block
edges rather than falling half-way through a pixel.

    scale-mvg.py N 'fill #fff rectangle 2,2 4,4 ...'   (prints the scaled drawing)

ImageMagick puts pixel i's centre at i, and widens every filled shape by half a pixel on each
side (rectangle 2,2 4,4 fills pixels 2 to 4). That half pixel does not grow with the picture, so
a filled shape's outline is moved out by (N - 1) / 2 after the scaling to make up for it; a
stroked shape needs no such help, its stroke width is scaled instead.
Understands what the skin uses: fill, stroke, stroke-width, rectangle, roundrectangle, line,
polygon (convex), circle and point; anything else is passed through as it is.
"""
import math
import re
import sys

PAIR = re.compile(r"^-?[0-9.]+,-?[0-9.]+$")


def fmt(v):
    s = f"{v:.3f}".rstrip("0").rstrip(".")
    return "0" if s in ("-0", "") else s


def pair(token):
    x, y = token.split(",")
    return float(x), float(y)


def offset_convex(points, d):
    """The convex polygon moved outwards by d along every edge's normal."""
    n = len(points)
    area = sum(points[i][0] * points[(i + 1) % n][1] - points[(i + 1) % n][0] * points[i][1] for i in range(n))
    sign = 1.0 if area > 0 else -1.0
    lines = []
    for i in range(n):
        (x0, y0), (x1, y1) = points[i], points[(i + 1) % n]
        length = math.hypot(x1 - x0, y1 - y0)
        # Outward normal for the polygon's winding (y grows downwards, as in the picture).
        nx, ny = sign * (y1 - y0) / length, -sign * (x1 - x0) / length
        lines.append(((x0 + nx * d, y0 + ny * d), (x1 - x0, y1 - y0)))
    out = []
    for i in range(n):
        (p, r), (q, s) = lines[i - 1], lines[i]
        cross = r[0] * s[1] - r[1] * s[0]
        if abs(cross) < 1e-9:
            out.append(q)
            continue
        t = ((q[0] - p[0]) * s[1] - (q[1] - p[1]) * s[0]) / cross
        out.append((p[0] + t * r[0], p[1] + t * r[1]))
    return out


def scale(n, mvg):
    tokens = mvg.split()
    centre = lambda x, y: (n * x + (n - 1) / 2, n * y + (n - 1) / 2)
    grow = (n - 1) / 2
    filled, stroked = True, False
    out = [] if n == 1 else [f"stroke-width {fmt(n)}"]
    i = 0
    while i < len(tokens):
        t = tokens[i]
        i += 1
        if t == "fill" and i < len(tokens):
            filled = tokens[i] != "none"
            out += [t, tokens[i]]
            i += 1
        elif t == "stroke" and i < len(tokens):
            stroked = tokens[i] != "none"
            out += [t, tokens[i]]
            i += 1
        elif t == "stroke-width" and i < len(tokens):
            out += [t, fmt(float(tokens[i]) * n)]
            i += 1
        elif t in ("rectangle", "roundrectangle"):
            (x0, y0), (x1, y1) = pair(tokens[i]), pair(tokens[i + 1])
            i += 2
            (x0, y0), (x1, y1) = centre(x0, y0), centre(x1, y1)
            if not stroked:
                x0, y0, x1, y1 = x0 - grow, y0 - grow, x1 + grow, y1 + grow
            out += [t, f"{fmt(x0)},{fmt(y0)}", f"{fmt(x1)},{fmt(y1)}"]
            if t == "roundrectangle":
                rx, ry = pair(tokens[i])
                i += 1
                out.append(f"{fmt(rx * n)},{fmt(ry * n)}")
        elif t == "line":
            a, b = centre(*pair(tokens[i])), centre(*pair(tokens[i + 1]))
            i += 2
            out += [t, f"{fmt(a[0])},{fmt(a[1])}", f"{fmt(b[0])},{fmt(b[1])}"]
        elif t == "polygon":
            points = []
            while i < len(tokens) and PAIR.match(tokens[i]):
                points.append(centre(*pair(tokens[i])))
                i += 1
            if not stroked and n > 1:
                points = offset_convex(points, grow)
            out += [t] + [f"{fmt(x)},{fmt(y)}" for x, y in points]
        elif t == "circle":
            (cx, cy), (px, py) = pair(tokens[i]), pair(tokens[i + 1])
            i += 2
            radius = math.hypot(px - cx, py - cy)
            new_radius = radius * n + (0 if stroked else grow)
            ux, uy = ((px - cx) / radius, (py - cy) / radius) if radius else (1.0, 0.0)
            ncx, ncy = centre(cx, cy)
            out += [t, f"{fmt(ncx)},{fmt(ncy)}", f"{fmt(ncx + ux * new_radius)},{fmt(ncy + uy * new_radius)}"]
        elif t == "point":
            x, y = pair(tokens[i])
            i += 1
            if n == 1:
                out += [t, f"{fmt(x)},{fmt(y)}"]
            else:
                out += ["rectangle", f"{fmt(n * x)},{fmt(n * y)}", f"{fmt(n * x + n - 1)},{fmt(n * y + n - 1)}"]
        else:
            out.append(t)
    return " ".join(out)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: scale-mvg.py N MVG")
    print(scale(int(sys.argv[1]), sys.argv[2]))
