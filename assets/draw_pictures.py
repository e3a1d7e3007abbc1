#!/usr/bin/python3
"""Draw the program's pictures: the elliptical window background, the four
button faces and the application icon: scalable (SVG) and at every size a
desktop asks for (16 to 256 px), every size from the same drawing.

Re-run from anywhere with:  /usr/bin/python3 assets/draw_pictures.py
The PNGs are written next to this script. Output is deterministic.
Needs Pillow (Debian: python3-pil) and the Noto Sans CJK fonts
(Debian: fonts-noto-cjk).
"""
from pathlib import Path

from PIL import Image, ImageDraw, ImageFont

OUT = Path(__file__).resolve().parent
SS = 8                      # supersampling factor for antialiased shapes
SURROUND = (212, 208, 200)  # light grey outside the ellipses (cut away)
CJK_BOLD = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc"


def mix(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def shade(c, k):
    return tuple(max(0, min(255, round(x * k))) for x in c)


def smooth(t):
    t = max(0.0, min(1.0, t))
    return t * t * (3 - 2 * t)


def vertical_gradient(size, colour_at):
    """An RGB image whose row y has colour colour_at(y / (h - 1))."""
    w, h = size
    column = Image.new("RGB", (1, h))
    for y in range(h):
        column.putpixel((0, y), colour_at(y / (h - 1)))
    return column.resize((w, h), Image.NEAREST)


def ellipse_mask(size, box):
    mask = Image.new("L", size, 0)
    ImageDraw.Draw(mask).ellipse(box, fill=255)
    return mask


def cjk_font(px):
    """Noto Sans CJK Bold, Simplified Chinese face."""
    for index in range(8):
        font = ImageFont.truetype(CJK_BOLD, px, index=index)
        if font.getname()[0].endswith(" SC"):
            return font
    raise RuntimeError("no Simplified Chinese face in " + CJK_BOLD)


# --------------------------------------------------------------- background
BANDS = [(226, 204, 160),   # tan
         (200, 230, 182),   # pale green
         (186, 184, 236),   # blue-violet
         (182, 220, 242),   # light blue
         (214, 232, 150),   # yellow-green
         (226, 204, 160)]   # tan


def band_colour(t):
    """Flat horizontal bands with soft blended seams between them."""
    p = max(0.0, min(len(BANDS) - 1.0, t * len(BANDS) - 0.5))
    i = min(len(BANDS) - 2, int(p))
    return mix(BANDS[i], BANDS[i + 1], smooth((p - i - 0.3) / 0.4))


def draw_background():
    w, h = 200, 121
    W, H = w * SS, h * SS
    img = Image.new("RGB", (W, H), SURROUND)
    bands = vertical_gradient((W, H), band_colour)
    rim = vertical_gradient((W, H), lambda t: shade(band_colour(t), 0.62))
    # The window is stretched about 1.9x horizontally, so the rim is
    # drawn thinner left/right than top/bottom to look even on screen.
    rx, ry = 1.8 * SS, 3.2 * SS
    img.paste(shade(BANDS[0], 0.45), (0, 0, W, H), ellipse_mask((W, H), (0, 0, W - 1, H - 1)))
    img.paste(rim, (0, 0), ellipse_mask((W, H), (SS * 0.6, SS * 0.9, W - 1 - SS * 0.6, H - 1 - SS * 0.9)))
    img.paste(bands, (0, 0), ellipse_mask((W, H), (rx, ry, W - 1 - rx, H - 1 - ry)))
    img.resize((w, h), Image.LANCZOS).save(OUT / "background.png", optimize=True)


# ------------------------------------------------------------------ buttons
BUTTONS = {"encrypt": "加密", "decrypt": "解密", "exit": "退出", "browse": "浏览"}
PILL_TOP = (200, 16, 32)
PILL_BOTTOM = (240, 104, 138)
PILL_RIM = (128, 8, 24)


def pill_face(k):
    """The blank face at k times the size (74 by 38 pixels at k = 1)."""
    w, h = 74 * k, 38 * k
    W, H = w * SS, h * SS
    pw, ph = 60 * k, 29 * k              # pill size; the widget clips to 54x25
    x0, y0 = (w - pw) / 2 * SS, (h - ph) / 2 * SS
    x1, y1 = x0 + pw * SS, y0 + ph * SS
    u = k * SS                           # one pixel at 1x
    img = Image.new("RGB", (W, H), SURROUND)
    img.paste(PILL_RIM, (0, 0, W, H), ellipse_mask((W, H), (x0, y0, x1, y1)))
    # body: red at the top fading to pink, leaving a thicker rim below
    body = (x0 + u, y0 + u, x1 - u, y1 - 3.5 * u)
    grad = vertical_gradient((W, H), lambda t: mix(
        PILL_TOP, PILL_BOTTOM, smooth((t * H - body[1]) / (body[3] - body[1]))))
    img.paste(grad, (0, 0), ellipse_mask((W, H), body))
    # soft gloss across the upper half
    gloss = ellipse_mask((W, H), (x0 + 9 * u, y0 + 2 * u, x1 - 9 * u, y0 + 11 * u))
    img.paste((255, 150, 160), (0, 0), gloss.point(lambda v: v * 70 // 255))
    return img.resize((w, h), Image.LANCZOS)


def draw_buttons():
    # The faces at 1x, and at 2x for screens of denser pixels (the program picks).
    for k, suffix in ((1, ""), (2, "@2x")):
        font = cjk_font(14 * k)
        face = pill_face(k)
        for name, label in BUTTONS.items():
            img = face.copy()
            d = ImageDraw.Draw(img)
            # centre the ink itself, not the font's line box
            l, t, r, b = d.textbbox((0, 0), label, font=font)
            x, y = (img.width - (r - l)) // 2 - l, (img.height - (b - t)) // 2 - t
            d.text((x + k, y + k), label, font=font, fill=(110, 0, 16))
            d.text((x, y), label, font=font, fill=(255, 240, 0))
            img.save(OUT / f"button_{name}{suffix}.png", optimize=True)


# --------------------------------------------------------------------- icon
# The helmet is described on a 32-unit grid and scaled to any size.
STEEL_LIGHT = (226, 230, 236)
STEEL_DARK = (104, 110, 122)
OUTLINE = (36, 38, 46)
PLUME = (212, 30, 30)
PLUME_DARK = (128, 12, 18)
PLUME_LIGHT = (250, 110, 96)

HELMET = [(7, 15), (8.2, 11), (11, 8.3), (16, 7.3), (21, 8.3), (23.8, 11), (25, 15),
          (25, 26), (27.5, 30), (4.5, 30), (7, 26)]
PLUME_SHAPE = [(14.5, 7), (13.6, 4), (15.2, 1.6), (19, 0.7), (24, 1.3), (28, 3.6),
               (30.5, 7.5), (31.2, 12), (30, 17.5), (28.6, 13), (27, 9.6), (24, 7.2),
               (20, 6.4), (17.5, 7.6)]
PLUME_STROKES = [(PLUME_LIGHT, [(16, 3), (19.5, 2), (24, 2.6), (27.5, 4.8)]),
                 (PLUME_DARK, [(18, 4.6), (22.5, 4.2), (26.5, 6.2), (29, 10.5)])]


def draw_helmet(size):
    k = size * SS / 32
    S = size * SS

    def pts(points):
        return [(x * k, y * k) for x, y in points]

    def box(x0, y0, x1, y1):
        return (x0 * k, y0 * k, x1 * k, y1 * k)

    def outlined(points, width):
        d.line(pts(points + points[:1]), fill=OUTLINE, width=round(width * k), joint="curve")

    img = Image.new("RGBA", (S, S), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    # plume, behind the helmet
    outlined(PLUME_SHAPE, 1.6)
    d.polygon(pts(PLUME_SHAPE), fill=PLUME)
    for colour, stroke in PLUME_STROKES:
        d.line(pts(stroke), fill=colour, width=round(1.0 * k), joint="curve")
    # helmet shell: outline, then a left-lit horizontal steel gradient
    outlined(HELMET, 1.6)
    shell = Image.new("L", (S, S), 0)
    ImageDraw.Draw(shell).polygon(pts(HELMET), fill=255)
    steel = Image.new("RGB", (S, 1))
    for x in range(S):
        steel.putpixel((x, 0), mix(STEEL_LIGHT, STEEL_DARK, smooth((x / (S - 1) - 0.3) / 0.55)))
    img.paste(steel.resize((S, S)), (0, 0), shell)
    # collar band, eye slit and the central ridge
    d.rectangle(box(7, 26, 25, 27), fill=OUTLINE)
    d.rectangle(box(8.5, 15, 23.5, 18), fill=OUTLINE)
    d.rectangle(box(15, 7.6, 17, 26), fill=(244, 246, 250), outline=OUTLINE, width=round(0.5 * k))
    # breathing holes on the shaded side
    for row in range(2):
        for col in range(2):
            x, y = 20 + col * 2, 21 + row * 2      # on whole pixels at 32 px
            d.ellipse(box(x - 0.05, y - 0.05, x + 1.05, y + 1.05), fill=OUTLINE)
    # plume socket
    d.ellipse(box(14, 5.4, 18, 8.8), fill=(214, 176, 60), outline=OUTLINE, width=round(0.6 * k))
    return img.resize((size, size), Image.LANCZOS)


ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)


def icon_name(size):
    """The 32 px icon is the window's own, named without its size."""
    return "icon.png" if size == 32 else f"icon-{size}.png"


def svg_colour(c):
    return "#%02x%02x%02x" % c


def svg_points(points):
    return " ".join(f"{x:g},{y:g}" for x, y in points)


def helmet_svg():
    """The helmet of draw_helmet as an SVG on its 32-unit grid. PIL draws a
    rectangle's or an ellipse's outline inside its box, SVG on its edge, so
    those are drawn half a stroke smaller."""
    steel = "".join(
        f'<stop offset="{t:.2f}" stop-color="{svg_colour(mix(STEEL_LIGHT, STEEL_DARK, smooth((t - 0.3) / 0.55)))}"/>'
        for t in (i / 20 for i in range(21)))
    outline = svg_colour(OUTLINE)
    round_joins = 'fill="none" stroke-linejoin="round" stroke-linecap="round"'
    parts = [
        '<?xml version="1.0" encoding="UTF-8"?>',
        '<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">',
        '<title>文本加密器</title>',
        f'<defs><linearGradient id="steel" gradientUnits="userSpaceOnUse" x1="0" y1="0" x2="32" y2="0">{steel}</linearGradient></defs>',
        # plume, behind the helmet
        f'<polygon points="{svg_points(PLUME_SHAPE)}" {round_joins} stroke="{outline}" stroke-width="1.6"/>',
        f'<polygon points="{svg_points(PLUME_SHAPE)}" fill="{svg_colour(PLUME)}"/>',
    ]
    for colour, stroke in PLUME_STROKES:
        parts.append(f'<polyline points="{svg_points(stroke)}" {round_joins} '
                     f'stroke="{svg_colour(colour)}" stroke-width="1"/>')
    parts += [
        # helmet shell: outline, then the left-lit steel
        f'<polygon points="{svg_points(HELMET)}" {round_joins} stroke="{outline}" stroke-width="1.6"/>',
        f'<polygon points="{svg_points(HELMET)}" fill="url(#steel)"/>',
        # collar band, eye slit and the central ridge
        f'<rect x="7" y="26" width="18" height="1" fill="{outline}"/>',
        f'<rect x="8.5" y="15" width="15" height="3" fill="{outline}"/>',
        f'<rect x="15.25" y="7.85" width="1.5" height="17.9" fill="#f4f6fa" '
        f'stroke="{outline}" stroke-width="0.5"/>',
    ]
    # breathing holes on the shaded side
    for row in range(2):
        for col in range(2):
            x, y = 20 + col * 2, 21 + row * 2
            parts.append(f'<circle cx="{x + 0.5:g}" cy="{y + 0.5:g}" r="0.55" fill="{outline}"/>')
    # plume socket
    parts += [f'<ellipse cx="16" cy="7.1" rx="1.7" ry="1.4" fill="#d6b03c" '
              f'stroke="{outline}" stroke-width="0.6"/>',
              '</svg>', '']
    return "\n".join(parts)


def draw_icons():
    for size in ICON_SIZES:
        draw_helmet(size).save(OUT / icon_name(size), optimize=True)
    (OUT / "icon.svg").write_text(helmet_svg(), encoding="utf-8")


if __name__ == "__main__":
    draw_background()
    draw_buttons()
    draw_icons()
