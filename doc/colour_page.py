"""Draws text with SGR colour sequences (as a terminal shows it) into a PNG:

    colour_page.py TEXT_FILE PNG_FILE

Only what the listing uses is understood: 0 (reset), 1 (bold), 7 and 27 (reverse on, off),
30-37 and 90-97 (foreground); CR is dropped, a form feed is shown as "^L". It draws in
DejaVu Sans Mono, white on black, as a terminal of the xterm palette would."""
import re
import sys

from PIL import Image, ImageDraw, ImageFont

PALETTE = {30: (0, 0, 0), 31: (205, 49, 49), 32: (13, 188, 121), 33: (229, 229, 16),
           34: (36, 114, 200), 35: (188, 63, 188), 36: (17, 168, 205), 37: (229, 229, 229),
           39: (229, 229, 229), 90: (118, 118, 118)}
BACKGROUND = (0, 0, 0)
FONT_DIR = "/usr/share/fonts/truetype/dejavu/"
SGR = re.compile(r"\x1b\[([0-9;]*)m")


def runs(line):
    """The line as (text, colour, bold, reverse) runs."""
    colour, bold, reverse = 39, False, False
    at = 0
    for match in SGR.finditer(line):
        if match.start() > at:
            yield line[at:match.start()], colour, bold, reverse
        for code in [int(c) for c in (match.group(1) or "0").split(";") if c != ""] or [0]:
            if code == 0:
                colour, bold, reverse = 39, False, False
            elif code == 1:
                bold = True
            elif code == 7:
                reverse = True
            elif code == 27:
                reverse = False
            elif code in PALETTE:
                colour = code
        at = match.end()
    if at < len(line):
        yield line[at:], colour, bold, reverse


def main():
    text = open(sys.argv[1], encoding="latin-1").read().replace("\r", "").replace("\f", "^L")
    lines = text.split("\n")
    regular = ImageFont.truetype(FONT_DIR + "DejaVuSansMono.ttf", 15)
    heavy = ImageFont.truetype(FONT_DIR + "DejaVuSansMono-Bold.ttf", 15)
    width = int(regular.getlength("M"))
    height = 19
    columns = max(len(SGR.sub("", line)) for line in lines)
    image = Image.new("RGB", ((columns + 2) * width, (len(lines) + 1) * height), BACKGROUND)
    draw = ImageDraw.Draw(image)
    for row, line in enumerate(lines):
        column = 1
        for piece, colour, bold, reverse in runs(line):
            x, y = column * width, (row + 0.5) * height
            ink, paper = PALETTE[colour], BACKGROUND
            if reverse:
                ink, paper = paper, ink
            draw.rectangle([x, y, x + len(piece) * width - 1, y + height - 1], fill=paper)
            draw.text((x, y), piece, font=heavy if bold else regular, fill=ink)
            column += len(piece)
    image.save(sys.argv[2])


main()
