"""The logo of Tablo2 in a real window: above the playfield prompt at (120, 20), its magenta
background transparent; centred above the demo/game question; absent without its file, or
when a FIFO stands under its name."""

import os
import shutil
import subprocess
import tempfile
import unittest

import xsession as xs
from test_start import (PLAYFIELD_PROMPT, SCREEN, START_SIZE, demo_prompt_pixels,
                        start_prompt_pixels)

LOGO_SIZE = (400, 96)
MAGENTA = (0xFF, 0x00, 0xFF)


def logo_pixels(left, top):
    """{(x, y): colour} the logo should leave on the green screen, read from the run
    folder's tblogo.bmp by ImageMagick."""
    ppm = subprocess.run([xs.CONVERT, os.path.join(xs.RUN_DIR, "tblogo.bmp"), "-depth", "8",
                          "ppm:-"], capture_output=True, check=True).stdout
    logo = xs.parse_ppm(ppm)
    assert (logo.width, logo.height) == LOGO_SIZE
    return {(left + x, top + y): xs.GREEN if logo.pixel(x, y) == MAGENTA else logo.pixel(x, y)
            for y in range(logo.height) for x in range(logo.width)}


class LogoTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.font16 = xs.load_font(16)
        cls.font14 = xs.load_font(14)

    def session(self, size):
        session = xs.XSession(*size)
        self.addCleanup(session.close)
        return session

    def test_logo_over_the_start_screen(self):
        session = self.session(START_SIZE)
        proc = session.start("Tablo2")
        session.wait_window(proc)
        logo = logo_pixels(120, 20)
        self.assertTrue(any(colour != xs.GREEN for colour in logo.values()),
                        "the logo file shows nothing")
        expected = start_prompt_pixels(self.font16, with_logo=True)
        expected.update(logo)
        self.assertEqual(len(expected), 640 * 480)
        session.wait_picture(START_SIZE, expected, "the logo above the prompt")

    def test_logo_centred_above_the_demo_question(self):
        def centred(answer, size, cell_height):
            session = self.session(SCREEN)
            proc = session.start("Tablo2")
            session.focus(session.wait_window(proc))
            session.wait_picture(START_SIZE,
                                 xs.cursor_pixels(16, 10, 20 + len(PLAYFIELD_PROMPT)),
                                 "the playfield prompt")
            session.type(answer)
            session.key("Return")
            expected = demo_prompt_pixels(self.font14 if cell_height == 14
                                          else self.font16, size, cell_height, 25)
            expected.update(logo_pixels(size[0] // 2 - 200, 20))
            session.wait_picture(size, expected, "the logo above the demo question")
        xs.each_case_at_once(self, [{"answer": "1", "size": (640, 480), "cell_height": 14},
                                    {"answer": "4", "size": (1280, 1024), "cell_height": 16}],
                             centred)

    def test_without_a_readable_logo_file_the_game_goes_on_without_it(self):
        # The program is copied beside the sound effects, so that no folder it looks in holds
        # a logo; a FIFO under the logo's name must count as missing, not stall the start.
        for logo in ("missing", "a FIFO"):
            with self.subTest(logo=logo):
                run_dir = tempfile.mkdtemp(prefix="tablo-nologo-")
                self.addCleanup(shutil.rmtree, run_dir, True)
                for name in os.listdir(xs.RUN_DIR):
                    if name.endswith(".wav") or name == "Tablo2":
                        shutil.copy(os.path.join(xs.RUN_DIR, name), run_dir)
                if logo == "a FIFO":
                    os.mkfifo(os.path.join(run_dir, "tblogo.bmp"))
                session = self.session(START_SIZE)
                proc = session.start(os.path.join(run_dir, "Tablo2"), run_dir=run_dir)
                session.focus(session.wait_window(proc))
                session.wait_picture(START_SIZE,
                                     start_prompt_pixels(self.font16, with_logo=False),
                                     "the prompt on a screen without logo")
                session.type("1")
                session.key("Return")
                expected = {(x, y): xs.GREEN for y in range(480) for x in range(640)}
                expected.update(demo_prompt_pixels(self.font14, START_SIZE, 14, 25))
                session.wait_picture(START_SIZE, expected, "the demo/game question without logo")
                session.type("0")
                session.key("Return")
                session.key("Escape")
                self.assertEqual(xs.wait_exit(proc, timeout=90), 0)

if __name__ == "__main__":
    unittest.main(verbosity=2)
