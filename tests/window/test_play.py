"""A short real run of each program on a 640 x 480 desktop, where the picture is shown 1:1:
the bats walk home, the score and the dashed centre line are shown, Escape ends on an all
black screen with status 0; in game mode the up arrow lifts the left bat to its limit, and P
pauses the game with its picture held until P again."""

import time
import unittest

import xsession as xs
from test_start import START_SIZE, choose_playfield_1, wait_playfield_prompt

BAT = (11, 81)  # a bat covers its 10 x 80 box with both edges
CENTRE_X = 320

# program, cell height of the text, row of the demo/game question, vertical bat margin
PROGRAMS = [("Tablo2", 14, 25, 10), ("Tablo", 16, 20, 5)]


def bat_at(picture, left, top):
    """The bat's box is all red and the rows just above and below it are not."""
    w, h = BAT
    return (picture.count(xs.RED, left, top, w, h) == w * h and
            picture.count(xs.RED, left, top - 1, w, 1) == 0 and
            picture.count(xs.RED, left, top + h, w, 1) == 0)


def centre_line_pixels(height):
    return {(CENTRE_X, y): xs.WHITE if y % 16 < 8 else xs.GREEN for y in range(height)}


class PlayTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fonts = {h: xs.load_font(h) for h in (14, 16)}

    def start_play(self, program, cell_height, row, mode):
        """Starts the program on playfield 1 and answers the demo/game question."""
        session = xs.XSession(*START_SIZE)
        self.addCleanup(session.close)
        proc = session.start(program)
        wait_playfield_prompt(session, proc)
        choose_playfield_1(session, self.fonts[cell_height], cell_height, row, mode)
        return session, proc

    def test_demo_run_shows_bats_score_and_centre_line_then_ends_black(self):
        def demo(program):
            _, cell_height, row, _ = next(p for p in PROGRAMS if p[0] == program)
            session, proc = self.start_play(program, cell_height, row, "0")
            score = xs.text_pixels(self.fonts[cell_height], cell_height, 1,
                                   CENTRE_X // 8 - 2, "0    0")
            del score[(CENTRE_X, 0)]  # the centre line crosses the score's blanks
            expected = {**score, **centre_line_pixels(480)}
            # Both bats stand at home during the second before the serve.
            shot = session.wait_screen(
                lambda s: bat_at(s, 10, 200) and bat_at(s, 620, 200),
                what="both bats at home")
            self.assertEqual(xs.mismatches(shot, expected), [])
            self.assertEqual(shot.count(xs.RED), 2 * BAT[0] * BAT[1])

            session.key("Escape")
            session.wait_screen(lambda s: s.count(xs.BLACK) == 640 * 480, timeout=60,
                                what="the closing sequence's black screen")
            self.assertEqual(xs.wait_exit(proc, 30), 0)
        xs.each_case_at_once(self, [{"program": p[0]} for p in PROGRAMS], demo)

    def test_up_arrow_lifts_the_left_bat_to_its_margin(self):
        def lifts(program):
            _, cell_height, row, margin = next(p for p in PROGRAMS if p[0] == program)
            session, proc = self.start_play(program, cell_height, row, "1")
            session.wait_screen(lambda s: bat_at(s, 10, 200), what="the left bat at home")
            with session.holding("Up"):
                session.wait_screen(lambda s: bat_at(s, 10, margin),
                                    what=f"the left bat at y = {margin}")
            session.key("Escape")
            self.assertEqual(xs.wait_exit(proc, 60), 0)
        xs.each_case_at_once(self, [{"program": p[0]} for p in PROGRAMS], lifts)

    def test_p_holds_the_game_picture_until_p_again(self):
        def pauses(program):
            _, cell_height, row, _ = next(p for p in PROGRAMS if p[0] == program)
            session, proc = self.start_play(program, cell_height, row, "1")
            home = session.wait_screen(lambda s: bat_at(s, 10, 200) and bat_at(s, 620, 200),
                                       what="both bats at home")
            # After the second before the serve the ball is in play and the picture changes.
            session.wait_screen(lambda s: s.data != home.data, what="the ball in play")
            session.key("p")
            last = [None]

            def alike_twice(shot):
                alike = last[0] is not None and shot.data == last[0].data
                last[0] = shot
                return alike
            held = session.wait_screen(alike_twice, what="a picture that stays")
            # The ball in play would have moved a long way by now.
            for _ in range(10):
                time.sleep(0.2)
                self.assertEqual(session.screenshot().data, held.data, "the paused picture")
            session.key("p")
            session.wait_screen(lambda s: s.data != held.data, what="play going on again")
            session.key("Escape")
            self.assertEqual(xs.wait_exit(proc, 60), 0)
        xs.each_case_at_once(self, [{"program": p[0]} for p in PROGRAMS], pauses)


if __name__ == "__main__":
    unittest.main(verbosity=2)
