"""The picture at fractional scales in a real full-screen window: on a 1920 x 1080 desktop a
640 x 480 playfield is shown 2.25 times, and each 11-pixel bat stays 23 or 24 screen columns
of its own colour in every row, with at most one mixed column on each side; on 1366 x 768 a
1280 x 1024 playfield is shrunk to 0.8 x 0.75 and its one-pixel centre line stays visible.
With --integer-scale the picture is the largest whole multiple, inside black borders. Without a
window manager every playfield is shown whole, on a 1024 x 768 and a 1920 x 1080 screen."""

import math
import unittest

import xsession as xs
from test_start import DEMO_PROMPT, PLAYFIELD_PROMPT, PLAYFIELDS, START_SIZE

BAT_WIDTH = 11
BAT_HEIGHT = 81
HOME_TOP = 200
LEFT_BAT = 10
CENTRE_LINE_X = 640  # of the 1280 x 1024 playfield
DASH = 16            # the centre line is white for the first half of every 16 rows
MIX_TOLERANCE = 1    # levels per channel: the copy rounds to within 3/4 of one


def footprint(index, mode_size, picture_size):
    """The part of the frame buffer axis that picture pixel `index` covers, as (start, end)."""
    return index * mode_size / picture_size, (index + 1) * mode_size / picture_size


def area_mix(expected, x0, x1, y0, y1):
    """The area-weighted mix of the known frame buffer pixels under [x0, x1) x [y0, y1), or
    None where a pixel under it is not known."""
    total = [0.0, 0.0, 0.0]
    for sy in range(int(y0), math.ceil(y1)):
        dy = min(y1, sy + 1) - max(y0, sy)
        if dy <= 0:
            continue
        for sx in range(int(x0), math.ceil(x1)):
            dx = min(x1, sx + 1) - max(x0, sx)
            colour = expected.get((sx, sy))
            if colour is None:
                return None
            for c in range(3):
                total[c] += dx * dy * colour[c]
    area = (x1 - x0) * (y1 - y0)
    return [t / area for t in total]


def mix_mismatches(shot, mode_size, expected, limit=1):
    """The first screen pixels of the picture, among those that cover only pixels named in
    `expected`, whose colour is not the area-weighted mix of them."""
    left, top, w, h = xs.picture_rect(shot.width, shot.height, *mode_size)
    xs_known = sorted({x for x, _ in expected})
    ys_known = sorted({y for _, y in expected})
    columns = range(int(xs_known[0] * w / mode_size[0]), -(-(xs_known[-1] + 1) * w // mode_size[0]))
    rows = range(int(ys_known[0] * h / mode_size[1]), -(-(ys_known[-1] + 1) * h // mode_size[1]))
    wrong = []
    for py in rows:
        y0, y1 = footprint(py, mode_size[1], h)
        for px in columns:
            x0, x1 = footprint(px, mode_size[0], w)
            mix = area_mix(expected, x0, x1, y0, y1)
            if mix is None:
                continue
            seen = shot.pixel(left + px, top + py)
            if any(abs(s - m) > MIX_TOLERANCE for s, m in zip(seen, mix)):
                wrong.append(((px, py), seen, tuple(round(m, 1) for m in mix)))
                if len(wrong) >= limit:
                    return wrong
    return wrong


def bat_row_problem(shot, y, first, end):
    """What is wrong with screen row y between columns first and end, which should hold the
    background, at most one mixed column, 23 or 24 columns of bat colour, at most one mixed
    column and the background again; None when nothing is."""
    colours = [shot.pixel(x, y) for x in range(first, end)]
    kinds = "".join("r" if c == xs.RED else "g" if c == xs.GREEN else "m" for c in colours)
    core = kinds.strip("g")
    full = core.strip("m")
    if set(full) != {"r"} or not 23 <= len(full) <= 24:
        return f"row {y}: {kinds}"
    if len(core) - len(full) > 2 or core.startswith("mm") or core.endswith("mm"):
        return f"row {y}: {kinds}"
    return None


class ScalingTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fonts = {h: xs.load_font(h) for h in (14, 16)}

    def text_line(self, cell_height, row, column, text):
        """{(x, y): colour} of a line of text cells on the background, with the input cursor
        after the text and one blank cell on either side."""
        font = self.fonts[cell_height]
        top = (row - 1) * cell_height
        expected = {(x, y): xs.GREEN for y in range(top, top + cell_height)
                    for x in range((column - 2) * 8, (column + len(text) + 1) * 8)}
        expected.update(xs.text_pixels(font, cell_height, row, column, text))
        expected.update(xs.cursor_pixels(cell_height, row, column + len(text)))
        return expected

    def wait_text(self, session, mode_size, expected, what):
        try:
            session.wait_screen(lambda s: not mix_mismatches(s, mode_size, expected), what=what)
        except xs.TimeoutError_:
            wrong = mix_mismatches(session.screenshot(), mode_size, expected, limit=5)
            raise AssertionError(f"{what}: (where, seen, wanted) {wrong}") from None

    def start(self, size, program, playfield, cell_height, row, playfield_size):
        """Starts the program on a desktop of `size`, answers the playfield question and waits
        for the demo/game question, each text checked as the area mix it should show."""
        session = xs.XSession(*size)
        self.addCleanup(session.close)
        proc = session.start(program)
        session.focus(session.wait_window(proc))
        self.wait_text(session, START_SIZE, self.text_line(16, 10, 20, PLAYFIELD_PROMPT),
                       "the playfield prompt")
        session.type(playfield)
        session.key("Return")
        column = playfield_size[0] // 2 // 8 - 10
        self.wait_text(session, playfield_size,
                       self.text_line(cell_height, row, column, DEMO_PROMPT),
                       "the demo/game question")
        session.focus(session.wait_window(proc))
        return session, proc

    def test_bats_keep_one_width_at_2_25(self):
        session, proc = self.start((1920, 1080), "Tablo2", "1", 14, 25, START_SIZE)
        session.type("1")
        session.key("Return")
        left, top, w, h = xs.picture_rect(1920, 1080, *START_SIZE)
        scale = w / START_SIZE[0]
        first = left + int(LEFT_BAT * scale) - 3
        end = left + int((LEFT_BAT + BAT_WIDTH) * scale) + 4
        # Rows wholly inside the bat at home, and the mixed rows above and below them.
        inside = range(top + math.ceil(HOME_TOP * scale),
                       top + math.floor((HOME_TOP + BAT_HEIGHT) * scale))

        def problems(shot):
            found = [p for y in inside for p in [bat_row_problem(shot, y, first, end)] if p]
            for y in (inside.start - 2, inside.stop + 1):
                if shot.count(xs.GREEN, first, y, end - first, 1) != end - first:
                    found.append(f"row {y} is not background alone")
            return found

        try:
            session.wait_screen(lambda s: not problems(s),
                                what="the left bat at home, 23 or 24 columns wide")
        except xs.TimeoutError_:
            raise AssertionError(f"the bat: {problems(session.screenshot())[:5]}") from None
        session.key("Escape")
        self.assertEqual(xs.wait_exit(proc, 60), 0)

    def test_shrunk_playfield_keeps_its_centre_line(self):
        session, proc = self.start((1366, 768), "Tablo", "4", 16, 20, (1280, 1024))
        session.type("0")
        session.key("Return")
        left, top, w, h = xs.picture_rect(1366, 768, 1280, 1024)
        column = left + CENTRE_LINE_X * w // 1280
        dash_rows = [top + y for y in range(h)
                     if any((sy % DASH) < DASH // 2
                            for sy in range(int(y * 1024 / h), -(-(y + 1) * 1024 // h)))]

        def lost_rows(shot):
            # A quarter of white over the green at least, in one of the line's columns.
            def visible(x, y):
                return shot.pixel(x, y)[2] >= xs.GREEN[2] + (255 - xs.GREEN[2]) // 4 - 2
            return [y for y in dash_rows
                    if not any(visible(x, y) for x in (column - 1, column, column + 1))]

        try:
            session.wait_screen(lambda s: not lost_rows(s) and s.pixel(column, top + 1) != xs.BLACK,
                                what="the centre line in every row it crosses")
        except xs.TimeoutError_:
            raise AssertionError(f"centre line lost in rows {lost_rows(session.screenshot())[:10]}")
        session.key("Escape")
        self.assertEqual(xs.wait_exit(proc, 60), 0)

    def test_without_a_window_manager_each_playfield_is_shown_whole(self):
        """On a bare X server nothing makes the full-screen window the screen's size but the
        program: the demo/game question of every playfield stands where the whole picture,
        fitted to the screen, puts it, inside black borders."""
        def shows(size, answer, playfield_size, cell_height, row):
            session = xs.XSession(*size, window_manager=False)
            self.addCleanup(session.close)
            proc = session.start("Tablo2", "--playfield", answer)
            session.wait_window(proc)
            column = playfield_size[0] // 2 // 8 - 10
            self.wait_text(session, playfield_size,
                           self.text_line(cell_height, row, column, DEMO_PROMPT),
                           f"the demo/game question of {playfield_size} on {size}")
            left, top, w, h = xs.picture_rect(*size, *playfield_size)
            shot = session.screenshot()
            for x, y, bw, bh in [(0, 0, left, size[1]), (left + w, 0, size[0] - left - w, size[1]),
                                 (0, 0, size[0], top), (0, top + h, size[0], size[1] - top - h)]:
                self.assertEqual(shot.count(xs.BLACK, x, y, bw, bh), bw * bh,
                                 f"border {x, y, bw, bh} on {size}")
            self.assertEqual(shot.pixel(left, top + h - 1), xs.GREEN, "the picture's corner")
            self.assertEqual(shot.pixel(left + w - 1, top), xs.GREEN, "the picture's corner")
        xs.each_case_at_once(self, [
            {"size": size, "answer": answer, "playfield_size": playfield_size,
             "cell_height": cell_height, "row": row}
            for size in ((1024, 768), (1920, 1080))
            for program, answer, playfield_size, cell_height, row in PLAYFIELDS
            if program == "Tablo2" and answer in ("1", "2", "3", "4")], shows)

    def test_integer_scale_shows_a_whole_multiple_inside_black_borders(self):
        session = xs.XSession(1920, 1080)
        self.addCleanup(session.close)
        proc = session.start("Tablo", "--integer-scale")
        session.focus(session.wait_window(proc))
        left, top, times = 320, 60, 2  # 640 x 480 twice over, centred
        width, height = START_SIZE[0] * times, START_SIZE[1] * times
        prompt = self.text_line(16, 10, 20, PLAYFIELD_PROMPT)

        def wrong(shot):
            found = [((x, y), colour) for (x, y), colour in prompt.items()
                     for dx in range(times) for dy in range(times)
                     if shot.pixel(left + x * times + dx, top + y * times + dy) != colour]
            borders = [(0, 0, 1920, top), (0, top + height, 1920, 1080 - top - height),
                       (0, top, left, height), (left + width, top, 1920 - left - width, height)]
            for x, y, w, h in borders:
                if shot.count(xs.BLACK, x, y, w, h) != w * h:
                    found.append(("border", x, y, w, h))
            return found[:5]

        try:
            session.wait_screen(lambda s: not wrong(s), what="the prompt at twice its size")
        except xs.TimeoutError_:
            raise AssertionError(f"whole multiple: {wrong(session.screenshot())}") from None
        self.assertIsNone(proc.poll())


if __name__ == "__main__":
    unittest.main(verbosity=2)
