#!/usr/bin/env python3
"""Draws pages of vorlix-view --html in a real browser and checks the pixels.

    view_html_browser_check.py VIEWER SOURCE_DIR

Headless Chromium renders two pages to PNG files, which this script decodes
itself (8-bit RGB or RGBA, not interlaced):

- the worked example's page: its ten vertical box lines run unbroken from
  the top rule of the table to the bottom one, each at one x in every row
  and on the grid of the cells; its three rules lie a whole number of lines
  apart; and the title, a rank number, a name and a count are drawn in their
  colours;
- the page of every colour pair: the background of each line meets those of
  the lines next to it, and each of the 256 cells has its background and its
  foreground.

Positions are found from the pixels (the box lines, the bands of background
colour), not assumed. Exits with 0 when every check holds, 1 when one fails,
and 77, which CTest counts as skipped, when no chromium is installed. With
VORLIX_SCREENSHOT_DIR set, the PNG files are copied there.
"""

import os
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

SKIPPED = 77

# The VGA text-mode palette, written out again here so that the check does
# not take its expectations from the code it checks.
PALETTE = [
    (0x00, 0x00, 0x00), (0x00, 0x00, 0xAA), (0x00, 0xAA, 0x00), (0x00, 0xAA, 0xAA),
    (0xAA, 0x00, 0x00), (0xAA, 0x00, 0xAA), (0xAA, 0x55, 0x00), (0xAA, 0xAA, 0xAA),
    (0x55, 0x55, 0x55), (0x55, 0x55, 0xFF), (0x55, 0xFF, 0x55), (0x55, 0xFF, 0xFF),
    (0xFF, 0x55, 0x55), (0xFF, 0x55, 0xFF), (0xFF, 0xFF, 0x55), (0xFF, 0xFF, 0xFF),
]
BLACK, LIGHT_GREY, LIGHT_GREEN, LIGHT_RED, YELLOW, WHITE = (
    PALETTE[0], PALETTE[7], PALETTE[10], PALETTE[12], PALETTE[14], PALETTE[15])

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


class Image:
    """The pixels of a PNG file, read with zlib alone."""

    def __init__(self, path):
        data = pathlib.Path(path).read_bytes()
        if data[:8] != b"\x89PNG\r\n\x1a\n":
            raise ValueError(f"{path} is not a PNG file")
        pos, idat, header = 8, bytearray(), None
        while pos < len(data):
            length, kind = struct.unpack(">I4s", data[pos:pos + 8])
            body = data[pos + 8:pos + 8 + length]
            pos += 12 + length
            if kind == b"IHDR":
                header = struct.unpack(">IIBBBBB", body)
            elif kind == b"IDAT":
                idat += body
            elif kind == b"IEND":
                break
        width, height, depth, colour_type, _, _, interlace = header
        if depth != 8 or colour_type not in (2, 6) or interlace != 0:
            raise ValueError(f"{path}: a PNG of a kind this reader does not take: "
                             f"depth {depth}, colour type {colour_type}, "
                             f"interlace {interlace}")
        self.width, self.height = width, height
        self.bpp = 3 if colour_type == 2 else 4
        self.rows = self._unfilter(zlib.decompress(bytes(idat)))

    def _unfilter(self, raw):
        bpp, stride = self.bpp, self.width * self.bpp
        rows, previous, at = [], bytearray(stride), 0
        for _ in range(self.height):
            kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
            at += 1 + stride
            for x in range(stride):
                left = line[x - bpp] if x >= bpp else 0
                up = previous[x]
                up_left = previous[x - bpp] if x >= bpp else 0
                if kind == 1:
                    line[x] = (line[x] + left) & 0xFF
                elif kind == 2:
                    line[x] = (line[x] + up) & 0xFF
                elif kind == 3:
                    line[x] = (line[x] + (left + up) // 2) & 0xFF
                elif kind == 4:
                    guess = left + up - up_left
                    to_left, to_up = abs(guess - left), abs(guess - up)
                    to_up_left = abs(guess - up_left)
                    if to_left <= to_up and to_left <= to_up_left:
                        line[x] = (line[x] + left) & 0xFF
                    elif to_up <= to_up_left:
                        line[x] = (line[x] + up) & 0xFF
                    else:
                        line[x] = (line[x] + up_left) & 0xFF
                elif kind != 0:
                    raise ValueError(f"unknown PNG filter {kind}")
            rows.append(line)
            previous = line
        return rows

    def pixel(self, x, y):
        at = int(x) * self.bpp
        return tuple(self.rows[int(y)][at:at + 3])


def near(pixel, colour, tolerance=12):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


def render(viewer, bulletin, args, size, work, name):
    """Writes the bulletin's page and has Chromium draw it; returns the Image."""
    page = work / f"{name}.html"
    with open(page, "wb") as out:
        subprocess.run([viewer, "--html", *args, str(bulletin)], stdout=out, check=True)
    shot = work / f"{name}.png"
    # The sandbox does not start as root, and the page is our own.
    command = ["chromium", "--headless", "--no-sandbox", "--disable-gpu",
               "--hide-scrollbars", "--force-device-scale-factor=1",
               f"--user-data-dir={work / 'profile'}", f"--screenshot={shot}",
               f"--window-size={size[0]},{size[1]}", page.as_uri()]
    result = subprocess.run(command, capture_output=True, text=True, timeout=180,
                            env={**os.environ, "HOME": str(work)})
    if result.returncode != 0 or not shot.exists():
        raise RuntimeError(f"chromium exited with {result.returncode} and drew "
                           f"nothing:\n{result.stderr}")
    keep = os.environ.get("VORLIX_SCREENSHOT_DIR")
    if keep:
        shutil.copy(shot, keep)
    return Image(shot)


def ink(pixel):
    """How much of a light grey line covers the pixel, 0 to 255."""
    return max(pixel) if pixel[0] == pixel[1] == pixel[2] else 0


def check_cell(image, label, left, top, width, height, colour):
    """The glyph in the box is drawn in `colour` on black: some of its pixels
    have the colour itself, and every lit one is the colour dimmed."""
    exact, stray = 0, None
    for y in range(int(top) + 1, int(top + height)):
        for x in range(int(left) + 1, int(left + width)):
            p = image.pixel(x, y)
            if max(p) < 48:
                continue
            if near(p, colour):
                exact += 1
            scale = max(p) / max(colour)
            if not near(p, tuple(c * scale for c in colour), 24) and stray is None:
                stray = (x, y, p)
    if exact < 3:
        fail(f"{label}: {exact} pixels of {colour} in the cell at ({left:.0f}, {top:.0f})")
    if stray:
        fail(f"{label}: the pixel at {stray[:2]} is {stray[2]}, not a shade of {colour}")


def check_worked_example(image):
    """The table's box lines, its rules and four cells of the worked example."""
    # Columns of the bulletin that hold a vertical line (the margin is six
    # blanks), and its lines that hold the three rules of the table.
    bar_columns = [6, 10, 23, 28, 32, 45, 50, 54, 67, 72]
    rule_lines = [3, 5, 16]

    # For each x, the longest unbroken vertical run of grey.
    longest = []
    for x in range(image.width):
        best = run = start = best_start = 0
        for y in range(image.height):
            if ink(image.pixel(x, y)) >= 64:
                if run == 0:
                    start = y
                run += 1
                if run > best:
                    best, best_start = run, start
            else:
                run = 0
        longest.append((best, best_start))
    tall = max(length for length, _ in longest)
    if tall < 200:
        fail(f"no vertical box line: the longest grey run is {tall} pixels")
        return
    # A line is a group of neighbouring x whose runs are nearly that tall.
    groups = []
    for x, (length, _) in enumerate(longest):
        if length >= tall - 2:
            if groups and x - groups[-1][-1] <= 1:
                groups[-1].append(x)
            else:
                groups.append([x])
    if len(groups) != len(bar_columns):
        fail(f"{len(groups)} unbroken vertical lines, not {len(bar_columns)}: "
             f"at x = {[g[0] for g in groups]}")
        return
    top = min(longest[x][1] for g in groups for x in g)
    bottom = top + tall - 1
    pitch = (bottom - top) / (rule_lines[-1] - rule_lines[0])

    # The centre of each line, weighted by its grey, in two rows of the
    # table: ranks 1 and 10.
    def centre(group, y):
        spread = range(group[0] - 2, group[-1] + 3)
        weight = sum(ink(image.pixel(x, y)) for x in spread)
        return sum(x * ink(image.pixel(x, y)) for x in spread) / weight if weight else -1

    rows = {line: int(top + (line - rule_lines[0] + 0.5) * pitch) for line in (6, 15)}
    centres = {line: [centre(g, y) for g in groups] for line, y in rows.items()}
    for first, second in zip(centres[6], centres[15]):
        if abs(first - second) > 0.25:
            fail(f"a vertical line is at x = {first:.2f} in the row of rank 1 "
                 f"and at x = {second:.2f} in that of rank 10")
    cell = (centres[6][-1] - centres[6][0]) / (bar_columns[-1] - bar_columns[0])
    for column, x in zip(bar_columns, centres[6]):
        expected = centres[6][0] + (column - bar_columns[0]) * cell
        if abs(x - expected) > 0.6:
            fail(f"the vertical line of column {column} is at x = {x:.2f}, "
                 f"off the grid of the cells (x = {expected:.2f})")
    if not any(near(image.pixel(x, rows[6]), LIGHT_GREY, 2) for g in groups for x in g):
        fail("no pixel of a vertical line is light grey (AAAAAA)")

    # The rules: rows where grey runs across the table.
    span = range(groups[0][0], groups[-1][-1] + 1)
    ruled = [y for y in range(image.height)
             if sum(1 for x in span if ink(image.pixel(x, y)) >= 64) > 0.9 * len(span)]
    found = []
    for y in ruled:
        if found and y - found[-1][-1] <= 1:
            found[-1].append(y)
        else:
            found.append([y])
    expected = [top + (line - rule_lines[0]) * pitch for line in rule_lines]
    actual = [sum(g) / len(g) for g in found]
    if len(actual) != len(expected) or any(abs(a - e) > 1 for a, e in zip(actual, expected)):
        fail(f"rules at y = {[round(a, 1) for a in actual]}, "
             f"not at {[round(e, 1) for e in expected]}")

    def cell_box(line, column):
        left = centres[6][0] + (column - bar_columns[0] - 0.5) * cell
        upper = top + (line - rule_lines[0] - 0.5) * pitch
        return left, upper, cell, pitch

    for label, line, column, colour in [
            ("the header, yellow", 0, 0, YELLOW),  # "W" of "Welcome"
            ("the title, light red", 2, 6, LIGHT_RED),  # "P" of "Period"
            ("a column head, light green", 4, 7, LIGHT_GREEN),  # "N" of "Num"
            ("rank number 1, light green", 6, 9, LIGHT_GREEN),
            ("the name GAME.ZIP, yellow", 6, 11, YELLOW),  # its "G"
            ("its count 3, white", 6, 27, WHITE)]:
        check_cell(image, label, *cell_box(line, column), colour)
    # The empty second line of the bulletin is black all along.
    left, upper, _, _ = cell_box(1, 0)
    lit = [(x, y) for y in range(int(upper) + 1, int(upper + pitch))
           for x in range(int(left), int(left + 80 * cell)) if max(image.pixel(x, y)) > 0]
    if lit:
        fail(f"the empty line is lit at {lit[0]}")
    print(f"worked example: {len(groups)} vertical lines from y = {top} to {bottom}, "
          f"lines {pitch:.2f} px apart, cells {cell:.2f} px wide; "
          f"rules at y = {[round(a) for a in actual]}")


def check_all_colours(image):
    """Every cell of the page of all 256 colour pairs: "@X1E 1E " and so on,
    a line for each background and four columns for each foreground."""
    # The band of rows of each background but black: the rows in which its
    # colour fills most of the width of the grid.
    bands = {}
    for background in range(1, 16):
        colour = PALETTE[background]
        rows = [y for y in range(image.height)
                if sum(1 for x in range(0, image.width, 2)
                       if image.pixel(x, y) == colour) > image.width // 8]
        if not rows or rows[-1] - rows[0] + 1 != len(rows):
            fail(f"background {background:X}: no single band of rows ({rows[:3]}...)")
            return
        bands[background] = (rows[0], rows[-1])
    pitch = (bands[15][0] - bands[1][0]) / 14
    for background in range(1, 15):
        if bands[background][1] + 1 != bands[background + 1][0]:
            fail(f"the backgrounds of lines {background:X} and {background + 1:X} "
                 f"do not meet: rows {bands[background]} and {bands[background + 1]}")
    middle = (bands[1][0] + bands[1][1]) // 2
    lit = [x for x in range(image.width) if image.pixel(x, middle) == PALETTE[1]]
    left, right = lit[0], lit[-1] + 1
    cell = (right - left) / 64
    # Past the last cell, a line is the page's black again.
    for background, (first, last) in bands.items():
        if image.pixel(right + 3, (first + last) // 2) != BLACK:
            fail(f"line {background:X} is coloured past its last cell")

    wrong = 0
    for background in range(16):
        upper = bands[1][0] + (background - 1) * pitch
        for foreground in range(16):
            column = left + 4 * foreground * cell
            # The blank in front of the two digits shows the background alone.
            blank = image.pixel(column + cell / 2, upper + pitch / 2)
            if blank != PALETTE[background]:
                fail(f"cell {background:X}{foreground:X}: background {blank}, "
                     f"not {PALETTE[background]}")
                wrong += 1
            if foreground == background:
                continue
            exact = sum(1 for y in range(int(upper) + 1, int(upper + pitch))
                        for x in range(int(column + cell) + 1, int(column + 3 * cell))
                        if near(image.pixel(x, y), PALETTE[foreground]))
            if exact < 3:
                fail(f"cell {background:X}{foreground:X}: {exact} pixels of the "
                     f"foreground {PALETTE[foreground]}")
                wrong += 1
    print(f"all colours: 16 lines {pitch:.2f} px apart whose backgrounds meet, "
          f"cells {cell:.2f} px wide; {256 - wrong} of 256 cells in their colours")


def main():
    if len(sys.argv) != 3:
        print(__doc__.split("\n\n")[1])
        return 2
    viewer, root = sys.argv[1], pathlib.Path(sys.argv[2])
    if shutil.which("chromium") is None:
        print("SKIP: chromium is not installed; tools/install_deps.sh installs it")
        return SKIPPED
    with tempfile.TemporaryDirectory() as name:
        work = pathlib.Path(name)
        check_worked_example(render(viewer, root / "tests/golden/worked_example.txt",
                                    [], (800, 420), work, "worked_example"))
        check_all_colours(render(viewer, root / "tests/data/all_colours/bulletin.bbs",
                                 [], (700, 340), work, "all_colours"))
    if failures:
        print(f"{len(failures)} check(s) of the pages in the browser failed")
        return 1
    print("browser: both pages drawn as they should be")
    return 0


if __name__ == "__main__":
    sys.exit(main())
