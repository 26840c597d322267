"""The programs under a window manager that loses map requests. When the first map request of
each window goes unanswered, the window is asked for again and shown, and the game goes on to
its end as under any other. When none is answered, the program does not wait for the map for
good: a windowed replay runs to its end with the recorded run's summary; and a window that the
window manager maps only after the program has stopped waiting is shown and plays."""

import os
import subprocess
import tempfile
import unittest

import xsession as xs
from test_replay import summary
from test_start import START_SIZE, choose_playfield_1, wait_playfield_prompt

FORGETFUL_WINDOW_MANAGER = os.environ.get("TABLO_FORGETFUL_WM", "")
# Longer than a program waits for its window's map.
LATE_MAP_SECONDS = 10
# Longer than a whole test: never, for the test.
NEVER_SECONDS = 3600
RECORDING = os.path.join(xs.SOURCE_DIR, "tests", "fuzz-corpus", "fuzz_replay",
                         "tablo2-game.rec")

# program, cell height of the text, row of the demo/game question
PROGRAMS = [("Tablo2", 14, 25), ("Tablo", 16, 20)]


@unittest.skipUnless(FORGETFUL_WINDOW_MANAGER, "the forgetful window manager is not built")
class WindowManagerTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fonts = {h: xs.load_font(h) for h in (14, 16)}

    def session(self, *options):
        session = xs.XSession(*START_SIZE,
                              window_manager=[FORGETFUL_WINDOW_MANAGER, *options])
        self.addCleanup(session.close)
        return session

    def plays_to_escape(self, session, proc, program):
        """Playfield 1 and the demo from the prompt on, then Escape ends with status 0."""
        _, cell_height, row = next(p for p in PROGRAMS if p[0] == program)
        wait_playfield_prompt(session, proc)
        choose_playfield_1(session, self.fonts[cell_height], cell_height, row, "0")
        session.key("Escape")
        self.assertEqual(xs.wait_exit(proc, 90), 0)

    def test_window_is_shown_when_its_first_map_request_goes_unanswered(self):
        def shown(program):
            session = self.session()
            proc = session.start(program)
            window = session.wait_window(proc)
            told = session.window_manager_log().splitlines()
            self.assertEqual(told[:2], [f"ignored {window:#x}", f"mapped {window:#x}"])
            self.plays_to_escape(session, proc, program)
        xs.each_case_at_once(self, [{"program": p[0]} for p in PROGRAMS], shown)

    def test_a_window_never_mapped_holds_up_no_windowed_replay(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(SDL_VIDEODRIVER="nonexistent", ALSOFT_DRIVERS="nonexistent")
        headless = subprocess.run([os.path.join(xs.RUN_DIR, "Tablo2"), "--replay", RECORDING,
                                   "--headless"], cwd=xs.RUN_DIR, env=env,
                                  capture_output=True, text=True, timeout=60)
        self.assertEqual(headless.returncode, 0, headless.stderr)

        session = self.session("--late", str(NEVER_SECONDS))
        with tempfile.TemporaryFile("w+") as out:
            proc = subprocess.Popen([os.path.join(xs.RUN_DIR, "Tablo2"), "--replay", RECORDING],
                                    cwd=xs.RUN_DIR, env=session.env(), stdout=out,
                                    stderr=subprocess.DEVNULL, start_new_session=True)
            session.processes.append(proc)
            self.assertEqual(xs.wait_exit(proc, 120), 0)
            out.seek(0)
            windowed = out.read()
        told = session.window_manager_log().splitlines()
        self.assertTrue(told, "the program asked for no map")
        self.assertTrue(all(line.startswith("ignored ") for line in told), told)
        self.assertEqual(summary(windowed, "seconds"), summary(headless.stdout, "speed"))

    def test_a_window_mapped_after_the_wait_is_shown_and_plays(self):
        def shown_late(program):
            session = self.session("--late", str(LATE_MAP_SECONDS))
            proc = session.start(program)
            window = session.wait_window(proc, timeout=LATE_MAP_SECONDS + xs.DEFAULT_TIMEOUT)
            self.assertIn(f"mapped late {window:#x}", session.window_manager_log().splitlines())
            self.plays_to_escape(session, proc, program)
        xs.each_case_at_once(self, [{"program": p[0]} for p in PROGRAMS], shown_late)


if __name__ == "__main__":
    unittest.main(verbosity=2)
