#!/usr/bin/env python3
"""Converts the Lucide drawings the app uses into built-in outline data.

Reads the SVG files of an installed `lucide-static` npm package and writes
Pontil/ui/LucideOutlines.cpp (and the package's licence next to it), so that an
ordinary build needs neither npm nor any parsing at run time.

Every drawing becomes a sequence of four operations in grid units (24 x 24,
origin top-left, y down): move, line, cubic curve, close.
  * path commands are made absolute; H/V/implicit repeats become lines;
  * a quadratic curve is raised to the cubic with the same shape;
  * an elliptical arc becomes the fewest equal cubic parts of at most 90
    degrees; radii too small to reach the end point are scaled up the way
    SVG renderers do;
  * <line> and <polyline> become moves and lines;
  * <circle> becomes four quarter arcs from its leftmost point through its
    bottom, right and top points, then a close;
  * <rect> starts at (x + rx, y) and runs clockwise, one cubic per corner;
  * every number is rounded to three decimal places.

Usage: lucide_outlines.py PACKAGE_DIR [OUTPUT_DIR]
"""

import json
import math
import re
import shutil
import sys
import xml.etree.ElementTree as ET
from decimal import ROUND_HALF_UP, Decimal
from pathlib import Path

NAMES = [
    "arrow-down-to-line", "arrow-left", "arrow-up", "audio-lines", "badge-check", "bell",
    "bell-off", "bell-ring", "cast", "check", "chevron-down", "chevron-left", "chevron-right",
    "chevron-up", "circle", "circle-arrow-down", "circle-check", "circle-pause", "circle-x",
    "clipboard", "copy", "corner-down-left", "delete", "download", "ellipsis", "eye", "file",
    "file-archive", "file-text", "file-up", "film", "folder-open", "gamepad-2", "hand", "hash",
    "headphones", "house", "image", "images", "keyboard", "laptop", "link", "lock", "map-pin",
    "maximize-2", "message-square", "messages-square", "mic", "mic-off", "minimize-2", "monitor",
    "mouse-pointer-2", "music", "network", "pause", "phone", "phone-off", "play", "radar", "radio",
    "rotate-cw", "screen-share", "send", "settings", "skip-back", "skip-forward", "smartphone",
    "square-pen", "tablet", "triangle-alert", "tv", "unplug", "video", "volume-1", "volume-2",
    "volume-x", "wifi", "x", "zap",
]

SVG_NS = "{http://www.w3.org/2000/svg}"


def quarter_kappa(angle):
    """Distance of a cubic's control points from its ends, per unit radius."""
    return 4.0 / 3.0 * math.tan(angle / 4.0)


class Outline:
    """Collects operations in absolute coordinates, full precision."""

    def __init__(self):
        self.ops = []

    def move(self, x, y):
        self.ops.append(("M", x, y))

    def line(self, x, y):
        self.ops.append(("L", x, y))

    def cubic(self, x1, y1, x2, y2, x, y):
        self.ops.append(("C", x1, y1, x2, y2, x, y))

    def close(self):
        self.ops.append(("Z",))


def arc_to_cubics(out, x1, y1, rx, ry, phi_deg, large, sweep, x2, y2):
    """Appends an SVG elliptical arc as cubic parts (SVG 1.1 appendix F.6)."""
    if x1 == x2 and y1 == y2:
        return
    rx, ry = abs(rx), abs(ry)
    if rx == 0 or ry == 0:
        out.line(x2, y2)
        return
    phi = math.radians(phi_deg % 360)
    cos_p, sin_p = math.cos(phi), math.sin(phi)
    dx, dy = (x1 - x2) / 2.0, (y1 - y2) / 2.0
    x1p = cos_p * dx + sin_p * dy
    y1p = -sin_p * dx + cos_p * dy
    # Radii too small for the chord grow until the arc just reaches.
    lam = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry)
    if lam > 1:
        s = math.sqrt(lam)
        rx, ry = rx * s, ry * s
    num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p
    den = rx * rx * y1p * y1p + ry * ry * x1p * x1p
    coef = math.sqrt(max(0.0, num / den))
    if large == sweep:
        coef = -coef
    cxp = coef * rx * y1p / ry
    cyp = -coef * ry * x1p / rx
    cx = cos_p * cxp - sin_p * cyp + (x1 + x2) / 2.0
    cy = sin_p * cxp + cos_p * cyp + (y1 + y2) / 2.0

    def angle(ux, uy, vx, vy):
        return math.atan2(ux * vy - uy * vx, ux * vx + uy * vy)

    ux, uy = (x1p - cxp) / rx, (y1p - cyp) / ry
    vx, vy = (-x1p - cxp) / rx, (-y1p - cyp) / ry
    theta1 = angle(1.0, 0.0, ux, uy)
    delta = angle(ux, uy, vx, vy)
    if not sweep and delta > 0:
        delta -= 2 * math.pi
    elif sweep and delta < 0:
        delta += 2 * math.pi

    parts = max(1, math.ceil(abs(delta) / (math.pi / 2) - 1e-9))
    step = delta / parts
    k = quarter_kappa(step)

    def on_ellipse(px, py):
        return (cx + rx * cos_p * px - ry * sin_p * py, cy + rx * sin_p * px + ry * cos_p * py)

    a = theta1
    for i in range(parts):
        b = a + step
        ca, sa, cb, sb = math.cos(a), math.sin(a), math.cos(b), math.sin(b)
        c1 = on_ellipse(ca - k * sa, sa + k * ca)
        c2 = on_ellipse(cb + k * sb, sb - k * cb)
        end = (x2, y2) if i == parts - 1 else on_ellipse(cb, sb)
        out.cubic(c1[0], c1[1], c2[0], c2[1], end[0], end[1])
        a = b


TOKEN = re.compile(r"[MmLlHhVvCcSsQqTtAaZz]|[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?")


def tokenize(d):
    """Splits path data; arc flags may be written without separators."""
    tokens = []
    pos = 0
    while pos < len(d):
        ch = d[pos]
        if ch in " ,\t\r\n":
            pos += 1
            continue
        m = TOKEN.match(d, pos)
        if not m:
            raise ValueError(f"bad path data at {pos}: {d[pos:pos + 20]!r}")
        tokens.append(m.group(0))
        pos = m.end()
    return tokens


ARITY = {"M": 2, "L": 2, "H": 1, "V": 1, "C": 6, "S": 4, "Q": 4, "T": 2, "A": 7, "Z": 0}


def read_numbers(tokens, i, count, cmd):
    values = []
    for _ in range(count):
        if cmd.upper() == "A" and len(values) in (3, 4) and tokens[i] not in "01":
            # A flag glued to the next number ("01.5") arrives as one token.
            tok = tokens[i]
            if tok[0] in "01" and len(tok) > 1:
                tokens[i:i + 1] = [tok[0], tok[1:]]
        values.append(float(tokens[i]))
        i += 1
    return values, i


def convert_path(out, d):
    tokens = tokenize(d)
    i = 0
    cx = cy = 0.0
    start_x = start_y = 0.0
    cmd = None
    closed = False
    while i < len(tokens):
        tok = tokens[i]
        if tok.isalpha():
            cmd = tok
            i += 1
        elif cmd is None:
            raise ValueError("path data must start with a command")
        rel = cmd.islower()
        up = cmd.upper()
        if up == "Z":
            out.close()
            cx, cy = start_x, start_y
            closed = True
            continue
        if closed and up != "M":
            # Drawing on after a close starts a new subpath at the old start.
            out.move(cx, cy)
        closed = False
        values, i = read_numbers(tokens, i, ARITY[up], cmd)
        if up == "M":
            x, y = values
            if rel:
                x, y = cx + x, cy + y
            out.move(x, y)
            cx, cy = start_x, start_y = x, y
            cmd = "l" if rel else "L"  # implicit repeats are lines
        elif up == "L":
            x, y = values
            if rel:
                x, y = cx + x, cy + y
            out.line(x, y)
            cx, cy = x, y
        elif up == "H":
            x = values[0] + (cx if rel else 0.0)
            out.line(x, cy)
            cx = x
        elif up == "V":
            y = values[0] + (cy if rel else 0.0)
            out.line(cx, y)
            cy = y
        elif up == "C":
            p = values
            if rel:
                p = [p[j] + (cx if j % 2 == 0 else cy) for j in range(6)]
            out.cubic(*p)
            cx, cy = p[4], p[5]
        elif up == "Q":
            qx, qy, x, y = values
            if rel:
                qx, qy, x, y = qx + cx, qy + cy, x + cx, y + cy
            # Degree elevation: the same curve as a cubic.
            out.cubic(cx + 2.0 / 3.0 * (qx - cx), cy + 2.0 / 3.0 * (qy - cy),
                      x + 2.0 / 3.0 * (qx - x), y + 2.0 / 3.0 * (qy - y), x, y)
            cx, cy = x, y
        elif up == "A":
            rx, ry, rot, large, sweep, x, y = values
            if rel:
                x, y = cx + x, cy + y
            arc_to_cubics(out, cx, cy, rx, ry, rot, bool(large), bool(sweep), x, y)
            cx, cy = x, y
        else:
            raise ValueError(f"path command {cmd} is not used by the icon set")


def num(el, name, default=None):
    value = el.get(name)
    if value is None:
        if default is None:
            raise ValueError(f"<{el.tag}> lacks {name}")
        return default
    return float(value)


def convert_circle(out, el):
    cx, cy, r = num(el, "cx", 0.0), num(el, "cy", 0.0), num(el, "r")
    k = quarter_kappa(math.pi / 2) * r
    out.move(cx - r, cy)
    out.cubic(cx - r, cy + k, cx - k, cy + r, cx, cy + r)
    out.cubic(cx + k, cy + r, cx + r, cy + k, cx + r, cy)
    out.cubic(cx + r, cy - k, cx + k, cy - r, cx, cy - r)
    out.cubic(cx - k, cy - r, cx - r, cy - k, cx - r, cy)
    out.close()


def convert_rect(out, el):
    x, y = num(el, "x", 0.0), num(el, "y", 0.0)
    w, h = num(el, "width"), num(el, "height")
    rx_attr, ry_attr = el.get("rx"), el.get("ry")
    rx = float(rx_attr) if rx_attr is not None else None
    ry = float(ry_attr) if ry_attr is not None else None
    if rx is None:
        rx = ry if ry is not None else 0.0
    if ry is None:
        ry = rx
    rx, ry = min(rx, w / 2.0), min(ry, h / 2.0)
    k = quarter_kappa(math.pi / 2)
    kx, ky = k * rx, k * ry
    right, bottom = x + w, y + h
    out.move(x + rx, y)
    out.line(right - rx, y)
    if rx > 0 and ry > 0:
        out.cubic(right - rx + kx, y, right, y + ry - ky, right, y + ry)
    out.line(right, bottom - ry)
    if rx > 0 and ry > 0:
        out.cubic(right, bottom - ry + ky, right - rx + kx, bottom, right - rx, bottom)
    out.line(x + rx, bottom)
    if rx > 0 and ry > 0:
        out.cubic(x + rx - kx, bottom, x, bottom - ry + ky, x, bottom - ry)
    out.line(x, y + ry)
    if rx > 0 and ry > 0:
        out.cubic(x, y + ry - ky, x + rx - kx, y, x + rx, y)
    out.close()


def convert_points(out, el):
    values = [float(v) for v in re.split(r"[\s,]+", el.get("points", "").strip()) if v]
    for j in range(0, len(values) - 1, 2):
        (out.move if j == 0 else out.line)(values[j], values[j + 1])


def convert_svg(path):
    root = ET.parse(path).getroot()
    out = Outline()
    for el in root.iter():
        tag = el.tag.replace(SVG_NS, "")
        if tag in ("svg", "title", "desc", "g"):
            continue
        if tag == "path":
            convert_path(out, el.get("d"))
        elif tag == "line":
            out.move(num(el, "x1", 0.0), num(el, "y1", 0.0))
            out.line(num(el, "x2", 0.0), num(el, "y2", 0.0))
        elif tag == "polyline":
            convert_points(out, el)
        elif tag == "polygon":
            convert_points(out, el)
            out.close()
        elif tag == "circle":
            convert_circle(out, el)
        elif tag == "rect":
            convert_rect(out, el)
        else:
            raise ValueError(f"{path.name}: element <{tag}> is not used by the icon set")
    return out.ops


def fmt(v):
    q = Decimal(repr(v)).quantize(Decimal("0.001"), rounding=ROUND_HALF_UP)
    if q == 0:
        q = Decimal(0)
    text = format(q.normalize(), "f")
    return text


def camel(name):
    head, *rest = name.split("-")
    return head + "".join(part[:1].upper() + part[1:] for part in rest)


def identifier(name):
    """The C++ name of an icon: lower camel case, a C++ keyword with "_"."""
    word = camel(name)
    return word + "_" if word in ("delete",) else word


def render(version, outlines):
    lines = [
        f"// Generated by Pontil/ui/tools/lucide_outlines.py from lucide-static {version}.",
        "// Do not edit; run the tool again instead. The drawings are Lucide's",
        "// (ISC licence, some from Feather under MIT): see LUCIDE-LICENSE beside this file.",
        "// clang-format off",
        "",
        '#include "Pontil/ui/LucideOutlines.h"',
        "",
        "namespace pontil {",
        "namespace {",
        "",
    ]
    for name, ops in outlines:
        lines.append(f"constexpr LucideOp {identifier(name)}[] = {{")
        for op in ops:
            if op[0] == "Z":
                lines.append("    {'Z', {}},")
            else:
                coords = ", ".join(fmt(v) for v in op[1:])
                lines.append(f"    {{'{op[0]}', {{{coords}}}}},")
        lines.append("};")
    lines += [
        "",
        "}  // namespace",
        "",
        f"const std::array<LucideOutline, {len(outlines)}> lucideOutlines{{{{",
    ]
    for name, _ in outlines:
        lines.append(f'    {{"{name}", {identifier(name)}}},')
    lines += [
        "}};",
        "",
        "}  // namespace pontil",
        "",
    ]
    return "\n".join(lines)


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    package = Path(argv[1])
    target = Path(argv[2]) if len(argv) > 2 else Path(__file__).resolve().parent.parent
    version = json.loads((package / "package.json").read_text())["version"]
    assert NAMES == sorted(NAMES) and len(set(NAMES)) == len(NAMES), "icon list must be sorted"
    outlines = []
    for name in NAMES:
        svg = package / "icons" / f"{name}.svg"
        if not svg.exists():
            raise SystemExit(f"lucide-static {version} has no icon {name!r}")
        outlines.append((name, convert_svg(svg)))
    (target / "LucideOutlines.cpp").write_text(render(version, outlines))
    shutil.copyfile(package / "LICENSE", target / "LUCIDE-LICENSE")
    print(f"wrote {len(outlines)} outlines from lucide-static {version} to {target}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
