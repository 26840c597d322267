"""The real programs in a real window: the playfield prompt, the playfield each answer opens,
the window title, Escape, the close button, and a machine without any display."""

import os
import subprocess
import unittest

import xsession as xs

# A 4:3 desktop that holds every playfield at least twice over, so that every game pixel has
# a screen pixel of its own colour beside the mixed seams of the scaled picture.
SCREEN = (2560, 1920)
START_SIZE = (640, 480)
PLAYFIELD_PROMPT = "Spielfeld 1 - 4 ? "
DEMO_PROMPT = "0 = Demo, 1 = Spiel ? "
LOGO_RECT = (120, 20, 400, 96)

# program, answer, playfield size, text cell height, row of the demo/game question
PLAYFIELDS = [
    ("Tablo2", "1", (640, 480), 14, 25),
    ("Tablo2", "2", (800, 600), 14, 25),
    ("Tablo2", "3", (1024, 768), 16, 25),
    ("Tablo2", "4", (1280, 1024), 16, 25),
    ("Tablo2", "0", (1024, 768), 16, 25),
    ("Tablo2", "-1", (1024, 768), 16, 25),
    ("Tablo", "0", (640, 480), 16, 20),
    ("Tablo", "2", (800, 600), 16, 20),
    ("Tablo", "4", (1280, 1024), 16, 20),
]


def outside(rect, x, y):
    left, top, w, h = rect
    return not (left <= x < left + w and top <= y < top + h)


def start_prompt_pixels(font, with_logo):
    """The whole 640 x 480 start screen: green, the prompt at row 10, column 20 in the
    8x16 cells, and the input cursor after it. The logo's rectangle is left out."""
    expected = {(x, y): xs.GREEN for y in range(480) for x in range(640)}
    expected.update(xs.text_pixels(font, 16, 10, 20, PLAYFIELD_PROMPT))
    expected.update(xs.cursor_pixels(16, 10, 20 + len(PLAYFIELD_PROMPT)))
    if with_logo:
        expected = {p: c for p, c in expected.items() if outside(LOGO_RECT, *p)}
    return expected


def demo_prompt_pixels(font, size, cell_height, row):
    column = size[0] // 2 // 8 - 10
    expected = xs.text_pixels(font, cell_height, row, column, DEMO_PROMPT)
    expected.update(xs.cursor_pixels(cell_height, row, column + len(DEMO_PROMPT)))
    return expected


def wait_playfield_prompt(session, proc):
    """Focuses the program's window and waits for the playfield prompt's input cursor."""
    session.focus(session.wait_window(proc))
    cursor = xs.cursor_pixels(16, 10, 20 + len(PLAYFIELD_PROMPT))
    session.wait_screen(lambda shot: not xs.mismatches(shot, cursor, limit=1),
                        what="the playfield prompt")


def choose_playfield_1(session, font, cell_height, row, mode):
    """At the playfield prompt, answers 1, waits for the demo/game question (in `font`, of
    `cell_height`, at `row`) and answers it with `mode`."""
    session.type("1")
    session.key("Return")
    question = demo_prompt_pixels(font, START_SIZE, cell_height, row)
    session.wait_screen(lambda shot: not xs.mismatches(shot, question, limit=1),
                        what=f"the demo/game question {DEMO_PROMPT!r}")
    session.type(mode)
    session.key("Return")


class StartTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fonts = {h: xs.load_font(h) for h in (14, 16)}

    def session(self, size=SCREEN):
        session = xs.XSession(*size)
        self.addCleanup(session.close)
        return session

    def start(self, session, program, **env):
        proc = session.start(program, **env)
        window = session.wait_window(proc)
        session.focus(window)
        return proc, window

    def test_start_screen_shows_the_playfield_prompt(self):
        def shows_prompt(program):
            session = self.session()
            proc, _ = self.start(session, program)
            expected = start_prompt_pixels(self.fonts[16], program == "Tablo2")
            session.wait_picture(START_SIZE, expected, "the playfield prompt")
            self.assertIsNone(proc.poll())
        xs.each_case_at_once(self, [{"program": p} for p in ("Tablo2", "Tablo")],
                             shows_prompt)

    def test_each_answer_opens_its_playfield(self):
        def opens(program, answer, size):
            session = self.session()
            proc, _ = self.start(session, program)
            window = self.answer_playfield(session, proc, program, answer)
            # In a window the inside has exactly the playfield's size.
            session.key("alt+Return")
            xs.wait_for(lambda: session.geometry(window) == size,
                        what=f"a {size[0]} x {size[1]} window after Alt+Enter")
        xs.each_case_at_once(self, [{"program": program, "answer": answer, "size": size}
                                    for program, answer, size, _, _ in PLAYFIELDS], opens)

    def test_full_screen_comes_back_by_alt_enter_and_by_maximising(self):
        session = self.session()
        proc, _ = self.start(session, "Tablo2")
        window = self.answer_playfield(session, proc, "Tablo2", "2")
        for back_to_full_screen in (["key", "alt+Return"],
                                    ["wmctrl", "-i", "-r", str(window), "-b",
                                     "add,maximized_vert,maximized_horz"]):
            with self.subTest(how=back_to_full_screen[0]):
                session.key("alt+Return")
                xs.wait_for(lambda: session.geometry(window) == (800, 600),
                            what="the 800 x 600 window")
                if back_to_full_screen[0] == "key":
                    session.key(back_to_full_screen[1])
                else:
                    subprocess.run(back_to_full_screen, env=session.env(), check=True)
                xs.wait_for(lambda: session.geometry(window) == SCREEN,
                            what="full screen again")
                # Every row is shown again: the question is still there, scaled up.
                expected = demo_prompt_pixels(self.fonts[14], (800, 600), 14, 25)
                session.wait_picture((800, 600), expected,
                                     "the demo/game question in full screen")
                session.focus(window)

    def answer_playfield(self, session, proc, program, answer):
        """Types the playfield answer and waits for the demo/game question."""
        _, _, size, cell_height, row = next(
            p for p in PLAYFIELDS if p[0] == program and p[1] == answer)
        session.wait_picture(START_SIZE,
                             xs.cursor_pixels(16, 10, 20 + len(PLAYFIELD_PROMPT)),
                             "the playfield prompt")
        session.type(answer)
        session.key("Return")
        expected = demo_prompt_pixels(self.fonts[cell_height], size, cell_height, row)
        session.wait_picture(size, expected, "the demo/game question")
        window = session.wait_window(proc)
        session.focus(window)
        return window

    def test_window_title(self):
        def titled(program, title):
            session = self.session()
            proc, _ = self.start(session, program)
            window = self.answer_playfield(session, proc, program, "2")
            self.assertEqual(session.title(window), title)
        xs.each_case_at_once(self, [{"program": "Tablo2", "title": "Kesto's Tablo"},
                                    {"program": "Tablo", "title": "Tablo"}], titled)

    def test_escape_ends_the_run_with_status_0(self):
        def ends(program):
            session = self.session()
            proc, _ = self.start(session, program)
            self.answer_playfield(session, proc, program, "2")
            session.type("0")
            session.key("Return")
            session.key("Escape")
            self.assertEqual(xs.wait_exit(proc, timeout=90), 0)
        xs.each_case_at_once(self, [{"program": p} for p in ("Tablo2", "Tablo")], ends)

    def test_close_button_does_not_end_the_game(self):
        session = self.session()
        proc, window = self.start(session, "Tablo2")
        subprocess.run(["wmctrl", "-i", "-c", str(window)], env=session.env(), check=True)
        # The window manager takes its requests in order: once it has shown a later one, it has
        # passed the close on to the program, ahead of the keys typed below; so the answered
        # question means the program read the close and went on.
        subprocess.run(["wmctrl", "-i", "-r", str(window), "-b", "add,above"],
                       env=session.env(), check=True)
        def answered():
            self.assertIsNone(proc.poll(), "the close button ended the program")
            return "_NET_WM_STATE_ABOVE" in self.window_state(session, window)
        xs.wait_for(answered, what="the window manager's answer to a request after the close")
        self.answer_playfield(session, proc, "Tablo2", "1")
        self.assertIsNone(proc.poll(), "the close button ended the program")
        self.assertIn(window, session.windows_of(proc))

    @staticmethod
    def window_state(session, window):
        return subprocess.run(["xprop", "-id", str(window), "_NET_WM_STATE"],
                              env=session.env(), capture_output=True, text=True).stdout

    def test_without_any_display_the_program_says_so_and_ends_with_status_2(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY",
                                                                "SDL_VIDEODRIVER")}
        for program in ("Tablo2", "Tablo"):
            with self.subTest(program=program):
                result = subprocess.run([os.path.join(xs.RUN_DIR, program)], cwd=xs.RUN_DIR,
                                        env=env, capture_output=True, text=True, timeout=60)
                self.assertEqual(result.returncode, 2)
                self.assertIn("kein Bildschirm", result.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
